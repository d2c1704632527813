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

/**
 * One action at a time: it marks that action busy and clears the last notice; success clears
 * the error, shows the notice and reloads every storage read; failure shows the error.
 */
export function useStorageRunner(): StorageRunner {
  const queryClient = useQueryClient();
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [createOffer, setCreateOffer] = useState<{ retry: () => void } | null>(null);
  const mutation = useMutation({ mutationFn: (call: () => Promise<unknown>) => call() });

  async function run(key: string, call: () => Promise<unknown>, options: RunOptions = {}): Promise<boolean> {
    setBusy(key);
    setNotice(null);
    setCreateOffer(null);
    try {
      await mutation.mutateAsync(call);
      setError(null);
      if (options.notice !== undefined) setNotice(options.notice);
      options.onSuccess?.();
      await queryClient.invalidateQueries({ queryKey: storageKeys.all });
      return true;
    } catch (failure) {
      setError(messageOf(failure, STORAGE_FALLBACK));
      const createInstead = options.createInstead;
      if (failure instanceof StorageActionError && failure.canCreate && createInstead !== undefined) {
        setCreateOffer({ retry: () => void run(key, createInstead, { notice: options.notice, onSuccess: options.onSuccess }) });
      }
      return false;
    } finally {
      setBusy(null);
    }
  }

  function refuse(message: string) {
    setNotice(null);
    setCreateOffer(null);
    setError(message);
  }

  return { busy, notice, error, createOffer: createOffer?.retry ?? null, run, refuse };
}
