// Removing a model from Ollama: the confirmation, the request as a mutation that holds the lab's
// one busy action, and the line that reports what happened.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { removeOllamaModel } from "../../../api/modelSources";
import { messageOf } from "../../../lib/readers";
import type { LabActions } from "./labActions";

type Target = { endpoint: string; model: string };

export function useOllamaRemoval(actions: LabActions) {
  const [confirming, setConfirming] = useState(false);
  const [report, setReport] = useState<string | null>(null);
  const removal = useMutation({
    mutationFn: ({ endpoint, model }: Target) => removeOllamaModel(endpoint, model),
    onMutate: () => actions.setBusy("ollama-remove"),
    onSuccess: (outcome, { model }) =>
      setReport(
        outcome.removed
          ? "Removed " + model + " from Ollama" + (outcome.digest ? " (" + outcome.digest + ")" : "") + "."
          : model + " was not removed: " + (outcome.reason ?? "unknown reason"),
      ),
    onError: (reason) => setReport(messageOf(reason, "Could not remove the Ollama model.")),
    onSettled: () => {
      actions.setBusy(null);
      setConfirming(false);
    },
  });
  return {
    confirming,
    report,
    ask: () => setConfirming(true),
    cancel: () => setConfirming(false),
    remove: (endpoint: string, model: string) => removal.mutate({ endpoint, model }),
  };
}
