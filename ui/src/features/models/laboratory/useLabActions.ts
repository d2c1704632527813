// The laboratory's one way to run an action: a mutation named by its action, whose text becomes
// the success banner and whose failure the error banner. A long pull stream marks itself busy
// by name instead, since it is no single request.
import { useMutation } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { messageOf } from "../../../lib/readers";
import type { LabActions } from "../sources/labActions";

type Run = { name: string; work: () => Promise<string | void>; options: { reload?: boolean; fallback?: string } };

export type LabActionState = LabActions & { error: string | null; message: string | null };

export function useLabActions(reload: () => void): LabActionState {
  const [streaming, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const action = useMutation({
    mutationFn: ({ work }: Run) => work(),
    onMutate: () => {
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
  const busy = action.isPending ? (action.variables?.name ?? null) : streaming;
  return useMemo(
    () => ({
      busy,
      run: (name, work, options = {}) =>
        mutateAsync({ name, work, options }).then(
          () => true,
          () => false,
        ),
      setBusy,
      setError,
      setMessage,
      reload,
      error,
      message,
    }),
    [busy, mutateAsync, reload, error, message],
  );
}
