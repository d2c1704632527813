// The panel's one action runner: Explain, Show Me and Do It each run their action through it,
// so one action at a time holds the busy flag and its failure becomes the panel's notice.
import { useMutation } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import type { Notice, RunAction } from "./types";

const FALLBACK_FAILURE = "Could not complete that request.";

function failureText(error: unknown): string {
  return error instanceof Error && error.message.trim() !== "" ? error.message : FALLBACK_FAILURE;
}

/** How an action ended: undefined when it succeeded. */
type Outcome = { failed: unknown } | undefined;

export interface PanelAction {
  busy: boolean;
  run: RunAction;
  notice: Notice | undefined;
  say: (notice: Notice | undefined) => void;
}

export function usePanelAction(): PanelAction {
  const [notice, say] = useState<Notice | undefined>(undefined);
  // A second press in the same moment finds the first still running before React has drawn it.
  const running = useRef(false);
  const { mutateAsync, isPending } = useMutation({
    mutationFn: async (outcome: Promise<Outcome>) => {
      const ended = await outcome;
      if (ended !== undefined) throw ended.failed;
    },
    onError: (error) => say({ text: failureText(error), tone: "error" }),
  });

  const run = useCallback<RunAction>(
    (action) => {
      if (running.current) return Promise.resolve();
      running.current = true;
      say(undefined);
      // The action starts in the press itself, not when the mutation calls its function (after
      // awaits of its own): what the action starts, such as the conversation's write clock,
      // counts from the question.
      const outcome = new Promise<void>((resolve) => resolve(action())).then(
        (): Outcome => undefined,
        (failed: unknown): Outcome => ({ failed }),
      );
      return mutateAsync(outcome)
        .catch(() => undefined)
        .finally(() => {
          running.current = false;
        });
    },
    [mutateAsync],
  );

  return { busy: isPending, run, notice, say };
}
