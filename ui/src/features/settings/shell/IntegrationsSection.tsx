import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { useState } from "react";
import {
  changeIntegrations,
  settingsShellKeys,
  settingsShellQueries,
  type IntegrationAction,
  type Integrations,
} from "../../../api/settingsShell";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualTable } from "../../../components/VirtualRows";
import { SettingsSection } from "../SettingsSection";
import {
  anyFoundConnected,
  APPS,
  CELL_TEXT,
  CLIENTS,
  cellState,
  cliLine,
  clientLabel,
  everyFoundConnected,
  foundClients,
  resultLines,
  runningText,
  sidesOf,
} from "./integrationRules";
import { messageOf } from "../../../lib/readers";

function ConnectionsTable({ integrations }: { integrations: Integrations }) {
  const columns = sidesOf(integrations.status).flatMap((side) =>
    CLIENTS.map((client) => ({ side, client: client.id, label: client.label + (side === "wsl" ? " (WSL)" : "") })),
  );
  return (
    <VirtualTable
      className="settings-shell__table"
      label="Agent connections"
      items={APPS}
      rowKey={(app) => app.id}
      head={
        <tr>
          <th scope="col">App</th>
          <th scope="col">Running</th>
          {columns.map((column) => (
            <th scope="col" key={column.side + column.client}>
              {column.label}
            </th>
          ))}
        </tr>
      }
      render={(app) => (
        <>
          <th scope="row">{app.label}</th>
          <td>{runningText(integrations.health, app.id)}</td>
          {columns.map((column) => {
            const state = cellState(integrations.status, app.id, column.client, column.side);
            return (
              <td key={column.side + column.client} className={"settings-shell__cell settings-shell__cell--" + state.replace(" ", "-")}>
                {CELL_TEXT[state]}
              </td>
            );
          })}
        </>
      )}
    />
  );
}

function CliCommands({ integrations, found, bothSides }: { integrations: Integrations; found: string[]; bothSides: boolean }) {
  const cli = integrations.cli;
  if (cli === null) return null;
  const lines = [
    { label: "Connect or repair", line: cliLine(cli, "configure", found, { bothSides }) },
    { label: "Preview first", line: cliLine(cli, "configure", found, { bothSides, dryRun: true }) },
    { label: "Disconnect", line: cliLine(cli, "disconnect", found, { bothSides }) },
  ];
  return (
    <details className="settings-shell__details">
      <summary>CLI commands</summary>
      <p className="settings-section__description">
        Uses the installed app's bundled helper and runtime; no Git checkout or system Node is needed.
      </p>
      {lines.map(({ label, line }) => (
        <div key={label} className="settings-shell__cli">
          <span className="field__label">{label}</span>
          <code>{line}</code>
        </div>
      ))}
    </details>
  );
}

export function IntegrationsSection() {
  const queryClient = useQueryClient();
  const integrations = useQuery(settingsShellQueries.integrations);
  const [wsl, setWsl] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const change = useMutation({
    mutationFn: ({ action, clients, wsl: alsoWsl }: { action: IntegrationAction; clients: string[]; wsl: boolean }) =>
      changeIntegrations(action, clients, alsoWsl),
    onMutate: () => setLines([]),
    onSuccess: (result, { action }) => setLines(resultLines(action, result)),
    // The panel reloads after either action, whatever it answered.
    onSettled: () => queryClient.invalidateQueries({ queryKey: settingsShellKeys.integrations }),
  });

  const data = integrations.data;
  const found = data === undefined ? [] : foundClients(data);
  const distribution = data?.wslDistributions[0];
  const bothSides = distribution !== undefined && wsl;
  const running = integrations.isFetching || change.isPending;
  const post = (action: IntegrationAction) => change.mutate({ action, clients: found, wsl: bothSides });

  return (
    <SettingsSection title="Integrations">
      <div className="settings-shell__panel-head">
        <h3 className="settings-shell__panel-title">Connect Claude Code and Codex</h3>
        <button type="button" className="button" onClick={() => void integrations.refetch()}>
          <RefreshCw aria-hidden="true" size={14} className={integrations.isFetching ? "spin" : undefined} />
          Refresh
        </button>
      </div>
      <p className="settings-section__description">
        Connect Seldane, Corvane, and Brevanth to Claude Code and Codex. Existing client settings are backed up before changes. Brevanth
        also installs session context, file-edit, and session-end memory hooks. Use Repair / update to refresh the setup, or Disconnect
        agents to remove it later.
      </p>
      {data === undefined && integrations.isPending && <Busy />}
      {integrations.isError && <Alert tone="error">{messageOf(integrations.error, "Could not load the agent connections.")}</Alert>}
      {data !== undefined && (
        <>
          <ConnectionsTable integrations={data} />
          {found.length === 0 ? (
            <p>Neither Claude Code nor Codex was found for this user. Install one, run it once, then refresh.</p>
          ) : (
            <>
              <p>Found: {found.map(clientLabel).join(" and ")}</p>
              {distribution !== undefined && (
                <details className="settings-shell__details">
                  <summary>Advanced</summary>
                  <label className="check">
                    <input type="checkbox" checked={wsl} onChange={(event) => setWsl(event.target.checked)} />
                    Also connect WSL ({distribution})
                  </label>
                </details>
              )}
              <div className="settings-shell__buttons">
                <button type="button" className="button button--primary" disabled={running} onClick={() => post("apply")}>
                  {everyFoundConnected(data, found) ? "Repair / update" : "Connect agents"}
                </button>
                {anyFoundConnected(data, found) && (
                  <button type="button" className="button" disabled={running} onClick={() => post("disconnect")}>
                    Disconnect agents
                  </button>
                )}
              </div>
              <CliCommands integrations={data} found={found} bothSides={bothSides} />
            </>
          )}
        </>
      )}
      {lines.length > 0 && (
        <div className="settings-shell__lines" role="status">
          {lines.map((line, index) => (
            <p key={index}>{line}</p>
          ))}
        </div>
      )}
      {change.isError && <Alert tone="error">{messageOf(change.error, "Could not change the agent connections.")}</Alert>}
    </SettingsSection>
  );
}
