import { useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useState } from "react";
import { setLifecycle, type LifecycleKind } from "../../api/profiles";
import { toText } from "../../lib/text";
import { lifecycleActions, lifecycleState } from "./profileRules";
import { messageOf } from "../../lib/readers";

/** A panel's one error: its action error, else its load error. */
export function useActionError() {
  const [actionError, setActionError] = useState<string | null>(null);
  return { actionError, setActionError };
}

/** A record's state with its lifecycle buttons; each action reloads the list. */
export function LifecycleButtons({
  kind,
  record,
  listKey,
  onError,
}: {
  kind: LifecycleKind;
  record: { id?: unknown; enabled?: unknown; archived?: unknown };
  listKey: QueryKey;
  onError: (text: string | null) => void;
}) {
  const queryClient = useQueryClient();
  const [busy, setBusy] = useState(false);
  const id = toText(record.id);
  async function act(action: Parameters<typeof setLifecycle>[2]) {
    setBusy(true);
    onError(null);
    try {
      await setLifecycle(kind, id, action);
      await queryClient.invalidateQueries({ queryKey: listKey });
    } catch (failure) {
      onError(messageOf(failure, "Request failed"));
    } finally {
      setBusy(false);
    }
  }
  return (
    <span className="lifecycle">
      <span className={"lifecycle__state lifecycle__state--" + lifecycleState(record)}>{lifecycleState(record)}</span>
      {lifecycleActions(record).map(([label, action]) => (
        <button key={action} type="button" className="button button--small" disabled={busy} onClick={() => void act(action)}>
          {label}
        </button>
      ))}
    </span>
  );
}
