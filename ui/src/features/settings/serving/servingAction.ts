// The provider cards' actions: one at a time across the lifecycle section and every card, so
// while one runs all their buttons wait.
import { useIsMutating } from "@tanstack/react-query";

export type Action = "start" | "stop" | "reset" | "load" | "unload";
export type Message = { tone: "info" | "success" | "error"; text: string };

/** The mutation key every provider action runs under. */
export const SERVING_ACTION = ["serving", "action"] as const;

/** True while any provider action runs. */
export function useServingBusy(): boolean {
  return useIsMutating({ mutationKey: SERVING_ACTION }) > 0;
}
