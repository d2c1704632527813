// The worker + judge loop smoke test.
import { useState } from "react";
import { LongSelectField } from "../../../components/LongSelect";
import { runLoopSmoke, type LoopSmokeResult } from "../../../api/modelLaboratory";
import { formatDuration } from "../../../lib/format";
import type { LabActions } from "../sources/labActions";
import type { Promotion } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";

export function LabLoopSmoke({ promotions, actions }: { promotions: Promotion[]; actions: LabActions }) {
  const open = promotions.filter((p) => p.state !== "excluded");
  const modelChoices = open.map((p) => ({ value: p.modelId, label: p.modelId }));
  const busy = actions.busy !== null;
  const [loop, setLoop] = useState({ workerId: "", judgeId: "" });
  const [smoke, setSmoke] = useState<LoopSmokeResult | null>(null);
  const workerId = loop.workerId || (open.find((p) => p.roles.includes("worker")) ?? open[0])?.modelId || "";
  const judgeId = loop.judgeId || (open.find((p) => p.roles.includes("reasoning")) ?? open[0])?.modelId || "";
  return (
    <Section title="Worker + Judge Loop" note="local autonomy smoke gate">
      <div className="lab-row">
        <LongSelectField
          label="Worker"
          value={workerId}
          options={modelChoices}
          onChange={(event) => setLoop({ ...loop, workerId: event.target.value })}
        />
        <LongSelectField
          label="Judge"
          value={judgeId}
          options={modelChoices}
          onChange={(event) => setLoop({ ...loop, judgeId: event.target.value })}
        />
        <button
          type="button"
          className="button"
          disabled={busy || workerId === "" || judgeId === ""}
          onClick={() =>
            void actions.run(
              "loop",
              async () => {
                const reply = await runLoopSmoke(workerId, judgeId);
                setSmoke(reply);
                return reply.readyForLoopPromotion === true
                  ? "Worker + judge loop smoke gate passed."
                  : "Loop smoke gate finished; review the judge evidence before promotion.";
              },
              { fallback: "Loop smoke failed" },
            )
          }
        >
          Run Loop Smoke
        </button>
      </div>
      {smoke !== null && (
        <p aria-label="Loop smoke result">
          {smoke.readyForLoopPromotion === true ? "ready for loop trials" : "not ready for promotion"}
          {smoke.judge !== undefined && (
            <>
              {" · judge accuracy " +
                rate(smoke.judge.accuracy) +
                " · " +
                (smoke.judge.passed ?? "0") +
                "/" +
                (smoke.judge.total ?? "0") +
                " cases · " +
                formatDuration(smoke.judge.avgDurationMs)}
            </>
          )}
          {" · " + (smoke.reasons[0] ?? "No loop note returned.")}
        </p>
      )}
    </Section>
  );
}
