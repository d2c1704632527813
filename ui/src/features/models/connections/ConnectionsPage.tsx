import { useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus, RefreshCw, Settings2 } from "lucide-react";
import { useState } from "react";
import {
  connectionsKeys,
  connectionsQueries,
  type AllowanceView,
  type Connection,
  type CredentialStatus,
  type LocalCoderView,
} from "../../../api/connections";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { ConnectionDrawer } from "./ConnectionDrawer";
import type { DrawerTarget } from "./useConnectionDrawer";
import { PROVIDER_PRESETS, cardStatus, coderEntry, connectionFor, keyLine, type ProviderPreset } from "./connectionRules";
import { PricesBlock } from "./PricesBlock";
import { AllowanceBlock } from "./AllowanceBlock";
import { DelegatedCodingBlock } from "./DelegatedCodingBlock";
import { messageOf } from "../../../lib/readers";

export function ConnectionsPage() {
  const queryClient = useQueryClient();
  const connections = useQuery(connectionsQueries.list);
  const credentialQueries = useQueries({
    queries: PROVIDER_PRESETS.map((preset) => connectionsQueries.credential(preset.kind)),
  });
  const coder = useQuery(connectionsQueries.localCoder);
  const allowances = useQuery(connectionsQueries.allowances);
  const prices = useQuery(connectionsQueries.prices);

  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [drawer, setDrawer] = useState<DrawerTarget | null>(null);
  const [restartPending, setRestartPending] = useState(false);

  // A status that failed to load is left out: the page treats it as unknown.
  const statuses: Record<string, CredentialStatus | undefined> = {};
  PROVIDER_PRESETS.forEach((preset, index) => {
    statuses[preset.kind] = credentialQueries[index]?.data;
  });

  function reload() {
    void queryClient.invalidateQueries({ queryKey: connectionsKeys.all });
  }

  function showMessage(text: string) {
    setMessage(text);
  }

  const list = connections.data;
  const loadError = connections.isError ? messageOf(connections.error, "Failed to load connections") : null;
  const editedConnection =
    drawer?.connectionId === undefined ? undefined : list?.find((connection) => (connection.id ?? "") === drawer.connectionId);

  return (
    <div className="page connections">
      <header className="page__header models__header">
        <div className="models__heading">
          <h1 className="page__title"> Connections</h1>
          <p className="models__lede">Add cloud providers, discover models, and store your API keys in OS-protected credential storage.</p>
        </div>
        <div className="models__actions">
          <button type="button" className="button" onClick={reload}>
            <RefreshCw size={14} aria-hidden="true" /> Refresh
          </button>
        </div>
      </header>

      {message !== null && (
        <Alert tone="success" className="connections__message">
          <span>{message}</span>
          <button type="button" className="icon-button connections__dismiss" title="Dismiss" onClick={() => setMessage(null)}>
            ×
          </button>
        </Alert>
      )}
      {loadError !== null && <Alert tone="error">{loadError}</Alert>}
      {error !== null && <Alert tone="error">{error}</Alert>}

      {list === undefined ? (
        connections.isError ? null : (
          <Busy />
        )
      ) : (
        <>
          {allowances.data != null && (
            <section className="models__section">
              <AllowanceBlock scope="all" title="All cloud providers (default)" view={allowances.data} onError={setError} />
            </section>
          )}
          {prices.data !== undefined ? (
            <PricesBlock rows={prices.data} onError={setError} />
          ) : prices.isError ? (
            <Alert tone="error">Could not read the prices</Alert>
          ) : null}
          <ul className="connection-cards" aria-label="Providers">
            {PROVIDER_PRESETS.map((preset) => (
              <ProviderCard
                key={preset.kind}
                preset={preset}
                connection={connectionFor(list, preset.kind)}
                status={statuses[preset.kind]}
                coder={coder.data ?? null}
                allowances={allowances.data ?? null}
                onError={setError}
                onOpen={(target) => {
                  setError(null);
                  setDrawer(target);
                }}
              />
            ))}
          </ul>
        </>
      )}

      {drawer !== null && (
        <ConnectionDrawer
          key={drawer.kind + "\u0000" + (drawer.connectionId ?? "")}
          target={drawer}
          connection={editedConnection}
          statuses={statuses}
          error={error}
          restartPending={restartPending}
          onRestartPending={setRestartPending}
          onError={setError}
          onMessage={showMessage}
          onClose={() => setDrawer(null)}
          reload={reload}
        />
      )}
    </div>
  );
}

function ProviderCard({
  preset,
  connection,
  status,
  coder,
  allowances,
  onError,
  onOpen,
}: {
  preset: ProviderPreset;
  connection: Connection | undefined;
  status: CredentialStatus | undefined;
  coder: LocalCoderView | null;
  allowances: AllowanceView | null;
  onError: (text: string | null) => void;
  onOpen: (target: DrawerTarget) => void;
}) {
  const pill = cardStatus(connection);
  const key = keyLine(connection, status);
  const entry = coderEntry(coder, preset.kind);
  const connectionId = connection === undefined ? undefined : (connection.id ?? "");
  return (
    <li className="connection-card" aria-label={preset.label}>
      <div className="connection-card__head">
        <h2 className="connection-card__title">{preset.label}</h2>
        <span className={"pill pill--" + pill.tone}>{pill.text}</span>
      </div>
      <p className="models__muted">{preset.description}</p>
      {key !== null && <p className="connection-card__key">{key}</p>}
      {entry !== undefined && entry.capable === true && allowances !== null && (
        <AllowanceBlock scope={preset.kind} title="Spend allowance" view={allowances} onError={onError} />
      )}
      {entry !== undefined && coder !== null && (
        <DelegatedCodingBlock
          kind={preset.kind}
          label={preset.label}
          entry={entry}
          view={coder}
          keyStored={status?.configured === true}
          onError={onError}
        />
      )}
      <div className="connection-card__actions">
        {connection !== undefined && connectionId !== undefined && connectionId !== "" ? (
          <>
            <button type="button" className="button" onClick={() => onOpen({ kind: preset.kind, connectionId })}>
              <Settings2 size={14} aria-hidden="true" /> Configure
            </button>
            <span className={"connection-card__enabled" + (connection.enabled === true ? " connection-card__enabled--on" : "")}>
              {connection.enabled === true ? " Enabled" : " Disabled"}
            </span>
          </>
        ) : (
          <button type="button" className="button button--primary" onClick={() => onOpen({ kind: preset.kind })}>
            <Plus size={14} aria-hidden="true" /> Set Up
          </button>
        )}
      </div>
    </li>
  );
}
