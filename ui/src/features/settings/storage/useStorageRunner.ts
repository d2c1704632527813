import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { STORAGE_FALLBACK, StorageActionError, storageKeys } from "../../../api/storage";
import { messageOf } from "../../../lib/readers";

export type RunOptions = {
  /** Shown once the action went through. */
  notice?: string;
  onSuccess?: () => void;
  /** The same action with `create` true, offered as "Create the folder" when the server says it can make the folder. */
  createInstead?: () => Promise<unknown>;
};

export type StorageRunner = {
  busy: string | null;
  notice: string | null;
  error: string | null;
  createOffer: (() => void) | null;
  run: (key: string, call: () => Promise<unknown>, options?: RunOptions) => Promise<boolean>;
  /** Shows a refusal that needed no request. */
  refuse: (message: string) => void;
};

/** One storage action: `key` names it (the busy one), `call` sends it. */
type StorageAction = { key: string; call: () => Promise<unknown>; options: RunOptions };

type Outcome = { notice: string | null; error: string | null; createOffer: (() => void) | null };
const NO_OUTCOME: Outcome = { notice: null, error: null, createOffer: null };

/**
 * One action at a time: it marks that action busy and clears the last notice; success clears
 * the error, shows the notice and reloads every storage read; failure shows the error.
 */
export function useStorageRunner(): StorageRunner {
  const queryClient = useQueryClient();
  const [outcome, setOutcome] = useState<Outcome>(NO_OUTCOME);
  const mutation = useMutation({
    mutationFn: (action: StorageAction) => action.call(),
    onSuccess: async (_reply, { options }) => {
      setOutcome({ ...NO_OUTCOME, notice: options.notice ?? null });
      options.onSuccess?.();
      // The action stays busy until the storage reads have reloaded.
      await queryClient.invalidateQueries({ queryKey: storageKeys.all });
    },
    onError: (failure, { key, options }) => {
      const createInstead = options.createInstead;
      const offered = failure instanceof StorageActionError && failure.canCreate && createInstead !== undefined;
      setOutcome({
        notice: null,
        error: messageOf(failure, STORAGE_FALLBACK),
        createOffer: offered ? () => void run(key, createInstead, { notice: options.notice, onSuccess: options.onSuccess }) : null,
      });
    },
  });

  function run(key: string, call: () => Promise<unknown>, options: RunOptions = {}): Promise<boolean> {
    setOutcome((before) => ({ ...before, notice: null, createOffer: null }));
    return mutation.mutateAsync({ key, call, options }).then(
      () => true,
      () => false,
    );
  }

  function refuse(message: string) {
    setOutcome({ ...NO_OUTCOME, error: message });
  }

  const busy = mutation.isPending ? mutation.variables.key : null;
  return { ...outcome, busy, run, refuse };
}
