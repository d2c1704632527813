import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { failureText, fetchStorageLocations, localAiKeys, runtimeRequest } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { formatByteSize } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { AmberError } from "./AmberError";
import { copyState, movePhase, moveTargets } from "./localAiRules";
import { finiteOrNull, messageOf, recordOf, stringOf } from "../../../lib/readers";

type Check = { ok: true; sizeBytes: number; targetLabel: string; text: string } | { ok: false; text: string };

function moveLine(job: Record<string, unknown>): { text: string; amber: boolean } | null {
  const runtime = toText(job.id);
  const target = toText(job.targetDir);
  switch (job.state) {
    case "running": {
      const progress = recordOf(job.progress);
      const sizes =
        Object.keys(progress).length > 0
          ? " · " + formatByteSize(finiteOrNull(progress.copiedBytes) ?? 0) + " of " + formatByteSize(finiteOrNull(progress.totalBytes) ?? 0)
          : "";
      return { text: movePhase(progress.phase) + sizes + " (" + runtime + " → " + target + ")", amber: false };
    }
    case "succeeded":
      return {
        text:
          "Moved " +
          runtime +
          " to " +
          target +
          "." +
          (job.switched === true ? " Corvane now uses the new copy." : "") +
          (stringOf(job.fromDir) !== "" ? " The old copy is still at " + stringOf(job.fromDir) + "; delete it below once you have checked." : ""),
        amber: false,
      };
    case "failed":
      return { text: "The move did not finish: " + toText(job.error) + ". Nothing was changed.", amber: true };
    case "cancelled":
      return { text: "The move was cancelled. Nothing was changed.", amber: false };
    default:
      return null;
  }
}

/**
 * The runtime's folders on one or more drives: each can be checked and moved to a storage
 * location, and one that nothing uses can be deleted once the user retypes its folder.
 */
export function RuntimeCopies({
  copies,
  moveJob,
  moving,
  onChanged,
}: {
  copies: Record<string, unknown>[];
  moveJob: Record<string, unknown>;
  moving: boolean;
  /** Reads the runtime status again. */
  onChanged: () => void;
}) {
  const locations = useQuery({ queryKey: localAiKeys.storageLocations, queryFn: fetchStorageLocations, staleTime: Infinity });
  const [targets, setTargets] = useState<Record<string, string>>({});
  const [checks, setChecks] = useState<Record<string, Check>>({});
  const [deleting, setDeleting] = useState<string | null>(null);
  const [typedFolder, setTypedFolder] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const off = moving || busy;
  const line = moveLine(moveJob);

  async function run(operation: string, body: Record<string, unknown>, fallback: string): Promise<Record<string, unknown> | null> {
    setBusy(true);
    setError(null);
    setNotice(null);
    const reply = await runtimeRequest(operation, body);
    setBusy(false);
    if (!reply.ok) {
      setError(failureText(reply, fallback));
      return null;
    }
    return reply.data;
  }

  async function check(copy: Record<string, unknown>, toLocationId: string): Promise<void> {
    const dir = stringOf(copy.dir);
    setBusy(true);
    setError(null);
    const reply = await runtimeRequest("move/plan", { id: stringOf(copy.id), fromDir: dir, toLocationId });
    setBusy(false);
    let result: Check;
    if (!reply.ok) result = { ok: false, text: failureText(reply, "Could not check that move.") };
    else if (reply.data.ok !== true) result = { ok: false, text: toText(reply.data.reason, "The move is not possible.") };
    else {
      const size = finiteOrNull(reply.data.sizeBytes) ?? 0;
      const free = finiteOrNull(reply.data.freeBytes);
      result = {
        ok: true,
        sizeBytes: size,
        targetLabel: toText(reply.data.targetLabel),
        text:
          "Copies " +
          formatByteSize(size) +
          " to " +
          toText(reply.data.targetDir) +
          (free !== null ? " (" + formatByteSize(free) + " free there)" : "") +
          ". The original stays until you delete it.",
      };
    }
    setChecks((current) => ({ ...current, [dir]: result }));
  }

  async function move(copy: Record<string, unknown>, toLocationId: string): Promise<void> {
    const started = await run("move", { id: stringOf(copy.id), fromDir: stringOf(copy.dir), toLocationId }, "Could not start the move.");
    if (started !== null) setChecks({});
    onChanged();
  }

  async function remove(dir: string): Promise<void> {
    const removed = await run("copies/remove", { dir, confirm: typedFolder }, "Could not delete that copy.");
    if (removed !== null) {
      setDeleting(null);
      setNotice("Deleted " + dir + ".");
    }
    onChanged();
  }

  const storage = locations.data ?? [];
  return (
    <div className="local-ai__copies">
      {line !== null &&
        (line.amber ? (
          <div className="alert alert--warning" role="status">
            {line.text}
          </div>
        ) : (
          <p className="local-ai__move-line" role="status">
            {line.text}
          </p>
        ))}
      {moving && (
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() => void run("move/cancel", {}, "Could not cancel the move.").then(onChanged)}
        >
          Cancel move
        </button>
      )}
      {locations.isError && <AmberError>{messageOf(locations.error, "Could not load the storage locations.")}</AmberError>}
      {error !== null && <AmberError>{error}</AmberError>}
      {notice !== null && <Alert tone="success">{notice}</Alert>}
      <ul className="local-ai__copy-list" aria-label="Runtime copies">
        {copies.map((copy) => {
          const id = stringOf(copy.id);
          const dir = stringOf(copy.dir);
          const state = copyState(copy);
          const offered = moveTargets(storage, dir);
          const target = targets[dir] ?? "";
          const checked = checks[dir];
          return (
            <li key={dir} aria-label={id + " " + dir} className="local-ai__copy">
              <div>
                <span className="local-ai__id">{id}</span> <span className={state.amber ? "local-ai__state local-ai__state--amber" : "local-ai__state"}>{state.text}</span>
                {copy.origin === "external" && <span className="local-ai__state">your own llama-server</span>}
              </div>
              <div className="local-ai__path">{dir}</div>
              {copy.origin !== "external" && (
                <div className="local-ai__move">
                  <select
                    aria-label="Move to…"
                    value={target}
                    disabled={off}
                    onChange={(event) => {
                      const value = event.target.value;
                      setTargets((current) => ({ ...current, [dir]: value }));
                      setChecks(({ [dir]: _forgotten, ...rest }) => rest);
                    }}
                  >
                    <option value="">Move to…</option>
                    {offered.map((location) => (
                      <option key={stringOf(location.id)} value={stringOf(location.id)}>
                        {toText(location.label, stringOf(location.path))}
                      </option>
                    ))}
                  </select>
                  <button type="button" className="button" disabled={off || target === ""} onClick={() => void check(copy, target)}>
                    Check move
                  </button>
                  {checked !== undefined && <p className={checked.ok ? "local-ai__small" : "local-ai__small local-ai__warning"}>{checked.text}</p>}
                  {checked?.ok === true && (
                    <button type="button" className="button button--primary" disabled={off} onClick={() => void move(copy, target)}>
                      {"Move " + formatByteSize(checked.sizeBytes) + " to " + checked.targetLabel}
                    </button>
                  )}
                </div>
              )}
              {copy.active !== true &&
                copy.previous !== true &&
                (deleting === dir ? (
                  <div className="local-ai__confirm">
                    <label className="field">
                      <span className="field__label">{"Type the folder to confirm deleting " + id}</span>
                      <input className="field__input" placeholder={dir} value={typedFolder} disabled={off} onChange={(event) => setTypedFolder(event.target.value)} />
                    </label>
                    <button type="button" className="button button--danger" disabled={off || typedFolder !== dir} onClick={() => void remove(dir)}>
                      Delete this copy
                    </button>
                    <button type="button" className="button button--ghost" disabled={off} onClick={() => setDeleting(null)}>
                      Keep it
                    </button>
                  </div>
                ) : (
                  <button
                    type="button"
                    className="button button--ghost"
                    disabled={off}
                    onClick={() => {
                      setDeleting(dir);
                      setTypedFolder("");
                    }}
                  >
                    Delete this copy…
                  </button>
                ))}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
