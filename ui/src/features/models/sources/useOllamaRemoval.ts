// Removing a model from Ollama: the confirmation, the request run as the lab's one busy action,
// and the line that reports what happened.
import { useState } from "react";
import { removeOllamaModel } from "../../../api/modelSources";
import { messageOf } from "../../../lib/readers";
import type { LabActions } from "./labActions";

export function useOllamaRemoval(actions: LabActions) {
  const [confirming, setConfirming] = useState(false);
  const [report, setReport] = useState<string | null>(null);
  /** Runs as the lab's busy action but reports on its own line, so it leaves the banners alone. */
  async function removeModel(endpoint: string, model: string) {
    try {
      const outcome = await removeOllamaModel(endpoint, model);
      setReport(
        outcome.removed
          ? "Removed " + model + " from Ollama" + (outcome.digest ? " (" + outcome.digest + ")" : "") + "."
          : model + " was not removed: " + (outcome.reason ?? "unknown reason"),
      );
    } catch (reason) {
      setReport(messageOf(reason, "Could not remove the Ollama model."));
    }
  }
  return {
    confirming,
    report,
    ask: () => setConfirming(true),
    cancel: () => setConfirming(false),
    remove: (endpoint: string, model: string) =>
      void actions.run("ollama-remove", () => removeModel(endpoint, model), { quiet: true }).then(() => setConfirming(false)),
  };
}
