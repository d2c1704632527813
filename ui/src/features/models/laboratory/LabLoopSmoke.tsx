// The worker + judge loop smoke test.
import { useState } from "react";
import { runLoopSmoke } from "../../../api/modelLaboratory";
import { formatDuration } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { LongSelect } from "../../../components/LongSelect";
import type { LabActions } from "../sources/labActions";
import { promotionsOf, textsOf } from "./labRules";
import { finiteOrNull, isRecord } from "../../../lib/readers";
import { rate, Section } from "./labParts";

export function LoopSmoke({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const open = promotionsOf(raw).filter((p) => p.state !== "excluded");
  const modelChoices = open.map((p) => ({ value: p.modelId, label: p.modelId }));
  const busy = actions.busy !== null;
  const [loop, setLoop] = useState({ workerId: "", judgeId: "" });
  const [smoke, setSmoke] = useState<Record<string, unknown> | null>(null);
  const workerId = loop.workerId || (open.find((p) => p.roles.includes("worker")) ?? open[0])?.modelId || "";
  const judgeId = loop.judgeId || (open.find((p) => p.roles.includes("reasoning")) ?? open[0])?.modelId || "";
  return (
      <Section title="Worker + Judge Loop" note="local autonomy smoke gate">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Worker</span>
            <LongSelect className="field__input" value={workerId} options={modelChoices} onChange={(event) => setLoop({ ...loop, workerId: event.target.value })} />
          </label>
          <label className="field">
            <span className="field__label">Judge</span>
            <LongSelect className="field__input" value={judgeId} options={modelChoices} onChange={(event) => setLoop({ ...loop, judgeId: event.target.value })} />
          </label>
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
                  return reply.readyForLoopPromotion === true ? "Worker + judge loop smoke gate passed." : "Loop smoke gate finished; review the judge evidence before promotion.";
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
            {isRecord(smoke.judge) && (
              <>
                {" · judge accuracy " + rate(smoke.judge.accuracy) + " · " + toText(smoke.judge.passed, "0") + "/" + toText(smoke.judge.total, "0") + " cases · " + formatDuration(finiteOrNull(smoke.judge.avgDurationMs))}
              </>
            )}
            {" · " + (textsOf(smoke.reasons)[0] ?? "No loop note returned.")}
          </p>
        )}
      </Section>
  );
}
