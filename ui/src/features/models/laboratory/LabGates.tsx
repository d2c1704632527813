// The two campaign gates: the local-only agentic qualification and the opt-in frontier check.
import { queueAgenticGate, queueFrontierCheck } from "../../../api/modelLaboratory";
import type { LabActions } from "../sources/labActions";
import { frontierModels, isAgenticSuite, jobsWord, localModels, type Promotion, type Suite } from "./labRules";
import { Section } from "./Section";
import { present } from "../../../lib/present";

export function LabGates({ promotions, suites, actions }: { promotions: Promotion[]; suites: Suite[]; actions: LabActions }) {
  const local = localModels(promotions);
  const frontier = frontierModels(promotions);
  const agentic = suites.find(isAgenticSuite) ?? null;
  const busy = actions.busy !== null;
  return (
    <Section title="Agentic Qualification" note="local-only loop gate">
      <p>
        {agentic?.suiteId ?? "agentic-loop"} · {agentic?.taskCount ?? 0} tasks · {local.length} local models · {frontier.length} frontier
        overseers · test-first prompt
      </p>
      <p className="lab-muted">
        Queues role-mode runs only for Ollama and LM Studio models. Paid frontier models stay out of this qualification path.
      </p>
      <div className="lab-row">
        <button
          type="button"
          className="button"
          disabled={busy || agentic === null || local.length === 0}
          title={
            agentic === null
              ? "agentic-loop suite is not configured"
              : local.length === 0
                ? "No local models available"
                : "Queue local-only agentic qualification"
          }
          onClick={() =>
            void actions.run(
              "agentic",
              async () => {
                const { n } = await queueAgenticGate(present(agentic, "the agentic-loop suite").suiteId, local.length);
                return "Agentic qualification queued " + jobsWord(n, "local benchmark job", "local benchmark jobs") + ".";
              },
              { reload: true, fallback: "Agentic qualification queue failed" },
            )
          }
        >
          Queue Agentic Gate
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || frontier.length === 0}
          title={frontier.length === 0 ? "No paid frontier overseer models configured" : "Queue opt-in frontier oversight comparison"}
          onClick={() =>
            void actions.run(
              "frontier",
              async () => {
                const { n } = await queueFrontierCheck();
                return "Frontier oversight queued " + jobsWord(n, "comparison job", "comparison jobs") + ".";
              },
              { reload: true, fallback: "Frontier oversight queue failed" },
            )
          }
        >
          Queue Frontier Check
        </button>
      </div>
    </Section>
  );
}
