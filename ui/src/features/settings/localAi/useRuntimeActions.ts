import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { planInstall, PlanRefusal } from "../../../api/localAi";
import { messageOf } from "../../../lib/readers";

/** A runtime action and the line shown once it succeeded ("" for none). */
export type RuntimeAction = { run: () => Promise<void>; success: string };

/**
 * The runtime block's two kinds of action: planning an install (its plan or its refusal) and
 * every other runtime action. A successful action closes the plan and any removal being
 * confirmed; each action, done or not, reads the status again.
 */
export function useRuntimeActions(readStatusAgain: () => void) {
  const [notice, setNotice] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const planning = useMutation({
    mutationFn: planInstall,
    onMutate: () => {
      setNotice(null);
      action.reset();
    },
  });
  const action = useMutation({
    mutationFn: (next: RuntimeAction) => next.run(),
    onMutate: () => setNotice(null),
    onSuccess: (_done, next) => {
      setNotice(next.success === "" ? null : next.success);
      planning.reset();
      setRemoving(null);
    },
    onSettled: readStatusAgain,
  });

  const refusal = planning.error;
  return {
    notice,
    removing,
    setRemoving,
    plan: planning.data ?? null,
    planError:
      refusal === null
        ? null
        : {
            text: messageOf(refusal, "Could not plan the install."),
            existingPath: refusal instanceof PlanRefusal ? refusal.existingPath : "",
          },
    planningNow: planning.isPending,
    actionError: action.isError ? messageOf(action.error, "Something went wrong.") : null,
    idle: !planning.isPending && !action.isPending,
    planInstall: () => planning.mutate(),
    run: (run: () => Promise<void>, success: string) => action.mutate({ run, success }),
    closePlan: () => {
      planning.reset();
      action.reset();
    },
  };
}

export type RuntimeActions = ReturnType<typeof useRuntimeActions>;
