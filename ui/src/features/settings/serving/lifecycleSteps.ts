// One lifecycle step of a local provider (start, stop, reset, load, unload): what it says while
// it runs, the request it sends, and the line it answers once it went through.
import { modelAction, serviceAction, type ServiceReply } from "../../../api/serving";
import { providerLabel } from "../../models";
import type { Action } from "./servingAction";
import { SERVICE_OF } from "./servingRules";
import { present } from "../../../lib/present";

export type LifecycleStep = { provider: string; kind: Action; modelId: string };

const VERBS: Record<Action, string> = {
  start: "Starting",
  stop: "Stopping",
  reset: "Resetting",
  load: "Loading a model on",
  unload: "Unloading the model on",
};
const NOTES: Partial<Record<Action, string>> = { start: " this can take up to a minute and a half", load: " large models take a while" };
const ENDPOINTS = { start: "ensure", stop: "stop", reset: "reset" } as const;

/** The line shown while the step runs. */
export function runningText({ provider, kind }: LifecycleStep): string {
  return VERBS[kind] + " " + providerLabel(provider) + "…" + (NOTES[kind] ?? "");
}

/** The step's own sentence for a failure the reply does not explain. */
export function failedText({ provider, kind }: LifecycleStep): string {
  return "Could not " + kind + " " + providerLabel(provider) + ".";
}

/** Whether a stop reply says this service was left running (not started by Corvane). */
function leftRunning(reply: ServiceReply, service: string): boolean {
  const entries = reply.stopped;
  const entry =
    entries.find((candidate) => candidate.service === service || candidate.id === service) ??
    (entries.length === 1 ? entries[0] : undefined);
  return entry?.stopped === false;
}

/** Sends the step; answers the line to show once it went through. */
export async function runStep(step: LifecycleStep): Promise<string> {
  const { provider, kind, modelId } = step;
  const label = providerLabel(provider);
  if (kind === "load" || kind === "unload") {
    if (modelId === "") throw new Error("Choose a " + label + " model first.");
    await modelAction(modelId, kind, failedText(step));
    return label + (kind === "load" ? " model loaded." : " model unloaded.");
  }
  const service = present(SERVICE_OF[provider], provider + "'s service");
  const reply = await serviceAction(ENDPOINTS[kind], service, failedText(step));
  return kind === "stop" && leftRunning(reply, service)
    ? label + " is not owned by Corvane, so it was left running."
    : label + " " + kind + " completed.";
}
