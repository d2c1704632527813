// The provider cards' one running action, shared by the lifecycle section and its cards.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";

export type Action = "start" | "stop" | "reset" | "load" | "unload";
export type Message = { tone: "info" | "success" | "error"; text: string };

/** One action at a time across every provider card: while one runs, all their buttons wait. */
export function useOneAction() {
  const [running, setRunning] = useState(false);
  const mutation = useMutation({ mutationFn: (call: () => Promise<unknown>) => call() });
  async function run<T>(call: () => Promise<T>): Promise<T> {
    setRunning(true);
    try {
      return (await mutation.mutateAsync(call)) as T;
    } finally {
      setRunning(false);
    }
  }
  return { running, run };
}
export type OneAction = ReturnType<typeof useOneAction>;
