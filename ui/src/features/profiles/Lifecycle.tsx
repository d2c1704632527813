import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useState } from "react";
import { setLifecycle, type LifecycleAction, type LifecycleKind } from "../../api/profiles";
import { lifecycleActions, lifecycleState } from "./profileRules";
import { messageOf } from "../../lib/readers";

/** A panel's one error: its action error, else its load error. */
export function usePanelError(loadError: unknown) {
  const [actionError, setActionError] = useState<string | null>(null);
  const error = actionError ?? (loadError ? messageOf(loadError, "Request failed") : null);
  return { error, setActionError };
}

/** A record's state with its lifecycle buttons; each action reloads the list. */
export function LifecycleButtons({
  kind,
  record,
  listKey,
  onError,
}: {
  kind: LifecycleKind;
  record: { id?: string; enabled?: boolean; archived?: boolean };
  listKey: QueryKey;
  onError: (text: string | null) => void;
}) {
  const queryClient = useQueryClient();
  const act = useMutation({
    mutationFn: async (action: LifecycleAction) => {
      await setLifecycle(kind, record.id ?? "", action);
      await queryClient.invalidateQueries({ queryKey: listKey });
    },
    onMutate: () => onError(null),
    onError: (failure) => onError(messageOf(failure, "Request failed")),
  });
  return (
    <span className="lifecycle">
      <span className={"lifecycle__state lifecycle__state--" + lifecycleState(record)}>{lifecycleState(record)}</span>
      {lifecycleActions(record).map(([label, action]) => (
        <button key={action} type="button" className="button button--small" disabled={act.isPending} onClick={() => act.mutate(action)}>
          {label}
        </button>
      ))}
    </span>
  );
}

/** A panel's save: clears the panel's error, reloads `listKey` after it, and shows its failure there. */
export function useProfileSave<T>(
  save: (value: T) => Promise<void>,
  listKey: QueryKey,
  onError: (text: string | null) => void,
  onSaved: () => void,
) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: save,
    onMutate: () => onError(null),
    onSuccess: async () => {
      onSaved();
      await queryClient.invalidateQueries({ queryKey: listKey });
    },
    onError: (failure) => onError(messageOf(failure, "Request failed")),
  });
}
