import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { refreshProfile, repointProfile, retireProfile, type CatalogModel, type RefreshPreview } from "../../../api/modelCatalog";
import { ActionFailure, Warnings } from "./ActionFailure";
import { changeValue } from "./catalogRules";

type Panel = "refresh" | "repoint" | "retire";

/** A profile's own actions, one panel open at a time: refresh from its file, repoint, retire. */
export function RowActions({ model, onChanged }: { model: CatalogModel; onChanged: () => void }) {
  const id = model.id ?? "";
  const hasFile = (model.artifactPath ?? "") !== "";
  const [panel, setPanel] = useState<Panel | null>(null);
  const [verifyHash, setVerifyHash] = useState(false);
  const [preview, setPreview] = useState<RefreshPreview | null>(null);
  const [path, setPath] = useState("");
  const [warnings, setWarnings] = useState<string[]>([]);

  const refresh = useMutation({
    mutationFn: (apply: boolean) => refreshProfile(id, apply, verifyHash),
    onSuccess: (answer, apply) => {
      setPreview(apply ? { ...answer, applied: true } : answer);
      setWarnings(answer.warnings);
      if (apply) onChanged();
    },
  });
  const repoint = useMutation({
    mutationFn: (to: string) => repointProfile(id, to),
    onSuccess: (answer) => {
      setWarnings(answer);
      onChanged();
    },
  });
  const retire = useMutation({
    mutationFn: () => retireProfile(id),
    onSuccess: () => {
      setPanel(null);
      onChanged();
    },
  });
  const actions = [refresh, repoint, retire];
  const busy = actions.some((action) => action.isPending);
  // One failure shows at a time: starting an action clears the others'.
  const startOnly = (started: (typeof actions)[number]) => actions.forEach((action) => action !== started && action.reset());

  function open(next: Panel) {
    setPanel(panel === next ? null : next);
    actions.forEach((action) => action.reset());
    setWarnings([]);
    setPreview(null);
  }
  const name = model.displayName || id;

  return (
    <div className="catalog-actions">
      <div className="button-row">
        {hasFile && (
          <button type="button" className="button button--ghost" aria-pressed={panel === "refresh"} onClick={() => open("refresh")}>
            Refresh from file
          </button>
        )}
        {hasFile && (
          <button type="button" className="button button--ghost" aria-pressed={panel === "repoint"} onClick={() => open("repoint")}>
            Repoint…
          </button>
        )}
        <button type="button" className="button button--ghost" aria-pressed={panel === "retire"} onClick={() => open("retire")}>
          Retire…
        </button>
      </div>
      {panel === "refresh" && (
        <RefreshPanel
          verifyHash={verifyHash}
          onVerifyHash={setVerifyHash}
          preview={preview}
          busy={busy}
          onRefresh={(apply) => {
            startOnly(refresh);
            refresh.mutate(apply);
          }}
        />
      )}
      {panel === "repoint" && (
        <div className="catalog-panel">
          <p className="muted small">
            Use this when the same file was renamed or moved. A different file is refused: register it as a new model instead.
          </p>
          <label>
            <span>New path to the same file</span>
            <input type="text" value={path} onChange={(event) => setPath(event.target.value)} />
          </label>
          <button
            type="button"
            className="button"
            disabled={busy || path.trim() === ""}
            onClick={() => {
              startOnly(repoint);
              repoint.mutate(path.trim());
            }}
          >
            Check and repoint
          </button>
        </div>
      )}
      {panel === "retire" && (
        <div className="catalog-panel">
          <p>{name + " will be hidden from pickers and the catalog. It stays in the database with its history and can be restored."}</p>
          <button
            type="button"
            className="button button--danger"
            disabled={busy}
            onClick={() => {
              startOnly(retire);
              retire.mutate();
            }}
          >
            Retire model
          </button>
          <button type="button" className="button button--ghost" onClick={() => setPanel(null)}>
            Cancel
          </button>
        </div>
      )}
      <ActionFailure error={refresh.error ?? repoint.error ?? retire.error} />
      <Warnings warnings={warnings} />
    </div>
  );
}

/** Refreshing a profile from its file: a preview of what differs first, then the refresh itself. */
function RefreshPanel({
  verifyHash,
  onVerifyHash,
  preview,
  busy,
  onRefresh,
}: {
  verifyHash: boolean;
  onVerifyHash: (verify: boolean) => void;
  preview: RefreshPreview | null;
  busy: boolean;
  onRefresh: (apply: boolean) => void;
}) {
  const changes = preview?.changes ?? [];
  return (
    <div className="catalog-panel">
      <label className="checkbox">
        <input type="checkbox" checked={verifyHash} onChange={(event) => onVerifyHash(event.target.checked)} />
        <span> Verify the file hash when refreshing (slow for large files)</span>
      </label>
      {preview === null ? (
        <button type="button" className="button" disabled={busy} onClick={() => onRefresh(false)}>
          Refresh from file
        </button>
      ) : changes.length === 0 ? (
        <p>This profile already matches the file.</p>
      ) : (
        <>
          <p>The file says this differs from the profile:</p>
          <ul>
            {changes.map((change, index) => (
              <li key={index}>{(change.field ?? "") + ": " + changeValue(change.from) + " → " + changeValue(change.to)}</li>
            ))}
          </ul>
          <p className="muted small">Your tuned options, context choice and display name are kept. The profile hash changes.</p>
          {preview.applied === true ? (
            <p>Applied.</p>
          ) : (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => onRefresh(true)}>
              Apply refresh
            </button>
          )}
        </>
      )}
    </div>
  );
}
