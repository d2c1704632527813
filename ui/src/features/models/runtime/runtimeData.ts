// The one way the runtime page's actions run: a mutation whose text is the notice, after which
// the page reads again.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { modelRuntimeKeys } from "../../../api/modelRuntime";
import { messageOf } from "../../../lib/readers";

export type Notice = { tone: "success" | "error"; text: string };

/** Runs one action: its text (or null for none) becomes the notice, a failure the error notice; the page reads again after either. */
export type Act = (action: () => Promise<string | null>) => Promise<void>;

export function useRuntimeActions() {
  const queryClient = useQueryClient();
  const [notice, setNotice] = useState<Notice | null>(null);
  const reload = () => queryClient.refetchQueries({ queryKey: modelRuntimeKeys.page, exact: true });
  const action = useMutation({
    mutationFn: (work: () => Promise<string | null>) => work(),
    onMutate: () => setNotice(null),
    onSuccess: (text) => {
      if (text !== null) setNotice({ tone: "success", text });
    },
    onError: (error) => setNotice({ tone: "error", text: messageOf(error, "The request failed.") }),
  });
  const act: Act = async (work) => {
    await action.mutateAsync(work).catch(() => undefined);
    await reload();
  };
  return { notice, setNotice, act, acting: action.isPending, reload };
}
