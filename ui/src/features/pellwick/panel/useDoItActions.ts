// Do It's two requests: parameters generated from a description, and a plan for a command
// with its parameters. Both run through the panel's action runner.
import { useState } from "react";
import { isRecord } from "../../../lib/readers";
import type { CommandParameters, Plan, PellwickRuntime } from "../runtime/runtimeClient";
import type { Notice, PellwickCommandOption, RunAction } from "./types";

/** The parameters box as an object, or the text that says why not. */
export function parseParameters(text: string): { parameters: CommandParameters } | { error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { error: "Parameters must be valid JSON." };
  }
  if (!isRecord(parsed)) return { error: "Parameters must be a JSON object." };
  return { parameters: parsed };
}

export function useDoItActions({
  runtime,
  providerId,
  model,
  run,
  say,
}: {
  runtime: PellwickRuntime;
  providerId: string;
  model?: string;
  run: RunAction;
  say: (notice: Notice) => void;
}) {
  const [parametersText, setParametersText] = useState("{}");
  const [plan, setPlan] = useState<Plan | undefined>(undefined);
  const asking = { providerId, ...(model !== undefined ? { model } : {}) };

  const generate = (chosen: PellwickCommandOption | undefined, brief: string) =>
    run(async () => {
      if (chosen === undefined) throw new Error("No command selected.");
      if (brief.trim() === "") throw new Error("Describe what you want before generating.");
      const reply = await runtime.generate({ commandId: chosen.id, brief: brief.trim(), ...asking });
      setParametersText(JSON.stringify(reply.parameters ?? {}, null, 2));
      say({
        text:
          reply.injectionDetected === true
            ? "Generated — reference content looked untrustworthy and was ignored."
            : "Generated. Review the parameters below before creating a plan.",
        tone: "info",
      });
    });

  // A plan without a command would be refused by the engine or, worse, run something else.
  const review = (chosen: PellwickCommandOption | undefined) =>
    run(async () => {
      if (chosen === undefined) throw new Error("No command selected.");
      const parsed = parseParameters(parametersText);
      if ("error" in parsed) throw new Error(parsed.error);
      setPlan(await runtime.createPlan({ commandId: chosen.id, parameters: parsed.parameters, ...asking }));
    });

  return { parametersText, setParametersText, plan, setPlan, generate, review };
}
