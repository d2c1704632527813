import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import {
  cancelRuntimeMove,
  localAiQueries,
  moveRuntime,
  removeRuntimeCopy,
  type MoveJob,
  type MoveRequest,
  type RuntimeCopy,
  type StorageLocation,
} from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { TextField } from "../../../components/Field";
import { formatByteSize } from "../../../lib/format";
import { AmberError } from "./AmberError";
import { copyState, moveTargets } from "./localAiRules";
import { checkMove, moveLine, type Check } from "./runtimeMoves";
import { messageOf } from "../../../lib/readers";

type CopyAction = { run: () => Promise<void>; done?: () => void };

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
  copies: RuntimeCopy[];
  moveJob: MoveJob;
  moving: boolean;
  /** Reads the runtime status again. */
  onChanged: () => void;
}) {
  const locations = useQuery(localAiQueries.storageLocations);
  const [targets, setTargets] = useState<Record<string, string>>({});
  const [checks, setChecks] = useState<Record<string, Check>>({});
  const [deleting, setDeleting] = useState<string | null>(null);
  const [typedFolder, setTypedFolder] = useState("");
  const [notice, setNotice] = useState<string | null>(null);
  const action = useMutation({
    mutationFn: (next: CopyAction) => next.run(),
    onMutate: () => setNotice(null),
    onSuccess: (_done, next) => next.done?.(),
    onSettled: onChanged,
  });
  const check = useMutation({
    mutationFn: ({ request }: { request: MoveRequest; dir: string }) => checkMove(request),
    onMutate: () => action.reset(),
    onSuccess: (result, { dir }) => setChecks((current) => ({ ...current, [dir]: result })),
  });
  const off = moving || action.isPending || check.isPending;
  const line = moveLine(moveJob);
  const request = (copy: RuntimeCopy, toLocationId: string): MoveRequest => ({ id: copy.id ?? "", fromDir: copy.dir ?? "", toLocationId });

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
          disabled={action.isPending || check.isPending}
          onClick={() => action.mutate({ run: cancelRuntimeMove })}
        >
          Cancel move
        </button>
      )}
      {locations.isError && <AmberError>{messageOf(locations.error, "Could not load the storage locations.")}</AmberError>}
      {action.isError && <AmberError>{messageOf(action.error, "Something went wrong.")}</AmberError>}
      {notice !== null && <Alert tone="success">{notice}</Alert>}
      <ul className="local-ai__copy-list" aria-label="Runtime copies">
        {copies.map((copy) => {
          const id = copy.id ?? "";
          const dir = copy.dir ?? "";
          const state = copyState(copy);
          const offered = moveTargets(storage, dir);
          const target = targets[dir] ?? "";
          const checked = checks[dir];
          return (
            <li key={dir} aria-label={id + " " + dir} className="local-ai__copy">
              <div>
                <span className="local-ai__id">{id}</span>{" "}
                <span className={state.amber ? "local-ai__state local-ai__state--amber" : "local-ai__state"}>{state.text}</span>
                {copy.origin === "external" && <span className="local-ai__state">your own llama-server</span>}
              </div>
              <div className="local-ai__path">{dir}</div>
              {copy.origin !== "external" && (
                <MoveControls
                  offered={offered}
                  target={target}
                  checked={checked}
                  off={off}
                  onTarget={(value) => {
                    setTargets((current) => ({ ...current, [dir]: value }));
                    setChecks(({ [dir]: _forgotten, ...rest }) => rest);
                  }}
                  onCheck={() => check.mutate({ request: request(copy, target), dir })}
                  onMove={() => action.mutate({ run: () => moveRuntime(request(copy, target)), done: () => setChecks({}) })}
                />
              )}
              {copy.active !== true && copy.previous !== true && (
                <DeleteControls
                  id={id}
                  dir={dir}
                  confirming={deleting === dir}
                  typedFolder={typedFolder}
                  off={off}
                  onTyped={setTypedFolder}
                  onAsk={() => {
                    setDeleting(dir);
                    setTypedFolder("");
                  }}
                  onKeep={() => setDeleting(null)}
                  onDelete={() =>
                    action.mutate({
                      run: () => removeRuntimeCopy(dir, typedFolder),
                      done: () => {
                        setDeleting(null);
                        setNotice("Deleted " + dir + ".");
                      },
                    })
                  }
                />
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** A copy's move: the target drive, the check, and the move the check allows. */
function MoveControls({
  offered,
  target,
  checked,
  off,
  onTarget,
  onCheck,
  onMove,
}: {
  offered: StorageLocation[];
  target: string;
  checked: Check | undefined;
  off: boolean;
  onTarget: (locationId: string) => void;
  onCheck: () => void;
  onMove: () => void;
}) {
  return (
    <div className="local-ai__move">
      <select aria-label="Move to…" value={target} disabled={off} onChange={(event) => onTarget(event.target.value)}>
        <option value="">Move to…</option>
        {offered.map((location) => (
          <option key={location.id} value={location.id}>
            {location.label ?? location.path ?? ""}
          </option>
        ))}
      </select>
      <button type="button" className="button" disabled={off || target === ""} onClick={onCheck}>
        Check move
      </button>
      {checked !== undefined && <p className={checked.ok ? "local-ai__small" : "local-ai__small local-ai__warning"}>{checked.text}</p>}
      {checked?.ok === true && (
        <button type="button" className="button button--primary" disabled={off} onClick={onMove}>
          {"Move " + formatByteSize(checked.sizeBytes) + " to " + checked.targetLabel}
        </button>
      )}
    </div>
  );
}

/** Deleting an unused copy: asked for, then confirmed by retyping its folder. */
function DeleteControls({
  id,
  dir,
  confirming,
  typedFolder,
  off,
  onTyped,
  onAsk,
  onKeep,
  onDelete,
}: {
  id: string;
  dir: string;
  confirming: boolean;
  typedFolder: string;
  off: boolean;
  onTyped: (folder: string) => void;
  onAsk: () => void;
  onKeep: () => void;
  onDelete: () => void;
}) {
  if (!confirming) {
    return (
      <button type="button" className="button button--ghost" disabled={off} onClick={onAsk}>
        Delete this copy…
      </button>
    );
  }
  return (
    <div className="local-ai__confirm">
      <TextField
        label={"Type the folder to confirm deleting " + id}
        placeholder={dir}
        value={typedFolder}
        disabled={off}
        onChange={(event) => onTyped(event.target.value)}
      />
      <button type="button" className="button button--danger" disabled={off || typedFolder !== dir} onClick={onDelete}>
        Delete this copy
      </button>
      <button type="button" className="button button--ghost" disabled={off} onClick={onKeep}>
        Keep it
      </button>
    </div>
  );
}
