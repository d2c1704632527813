// The provider cards' one running action, shared by the lifecycle section and its cards.
import { useMutation } from "@tanstack/react-query";

export type Action = "start" | "stop" | "reset" | "load" | "unload";
export type Message = { tone: "info" | "success" | "error"; text: string };

/** One action at a time across every provider card: while one runs, all their buttons wait. */
export function useOneAction() {
  const mutation = useMutation({ mutationFn: (call: () => Promise<unknown>) => call() });
  function run<T>(call: () => Promise<T>): Promise<T> {
    return mutation.mutateAsync(call) as Promise<T>;
  }
  return { running: mutation.isPending, run };
}
export type OneAction = ReturnType<typeof useOneAction>;
