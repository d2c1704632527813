// Restarting REZ so it picks up a stored key: the one drawer action that may ask first.
import { useMutation } from "@tanstack/react-query";
import { resetProviderServices, type CredentialStatus } from "../../../api/connections";
import { messageOf } from "../../../lib/readers";
import { restartOutcome, servicesToReset } from "./connectionRules";

interface RestartHooks {
  restartPending: boolean;
  status: CredentialStatus | undefined;
  onRestartPending: (pending: boolean) => void;
  onError: (text: string | null) => void;
  onMessage: (text: string) => void;
  reload: () => void;
}

export function useRezRestart({ restartPending, status, onRestartPending, onError, onMessage, reload }: RestartHooks) {
  const restart = useMutation({
    mutationFn: async (force: boolean) => restartOutcome(await resetProviderServices(servicesToReset(restartPending, status), force)),
    onMutate: () => onError(null),
    onSuccess: (outcome) => {
      if (outcome.kind === "done") {
        onRestartPending(false);
        onMessage("REZ restarted with the saved key.");
        reload();
      } else if (outcome.kind === "error") onError(outcome.message);
    },
    onError: (failure) => onError(messageOf(failure, "Failed to restart REZ")),
  });
  const restartQuestion = restart.data?.kind === "confirm" ? restart.data.question : null;
  return { restart, restartQuestion };
}
