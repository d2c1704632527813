// The laboratory's one way to run an action: a mutation named by its action, whose text becomes
// the success banner and whose failure the error banner. A pull stream runs as one action that
// lasts until the stream ends.
import { useMutation } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { messageOf } from "../../../lib/readers";
import type { LabActions, LabRunOptions } from "../sources/labActions";

type Run = { name: string; work: () => Promise<string | void>; options: LabRunOptions };

export type LabActionState = LabActions & { error: string | null; message: string | null };

export function useLabActions(reload: () => void): LabActionState {
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const action = useMutation({
    mutationFn: ({ work }: Run) => work(),
    onMutate: ({ options }) => {
      if (options.quiet) return;
      setError(null);
      setMessage(null);
    },
    onSuccess: (text, { options }) => {
      if (typeof text === "string") setMessage(text);
      if (options.reload) reload();
    },
    onError: (reason, { options }) => setError(messageOf(reason, options.fallback ?? "Request failed")),
  });
  const { mutateAsync } = action;
  const busy = action.isPending ? (action.variables?.name ?? null) : null;
  return useMemo(
    () => ({
      busy,
      run: (name, work, options = {}) =>
        mutateAsync({ name, work, options }).then(
          () => true,
          () => false,
        ),
      setError,
      setMessage,
      reload,
      error,
      message,
    }),
    [busy, mutateAsync, reload, error, message],
  );
}
