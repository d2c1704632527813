// The laboratory's sections in page order; each section is its own file beside this one.
import { type ReactNode } from "react";
import type { LabActions } from "../sources/labActions";
import { promotionsOf, type LabView } from "./labRules";
import { isRecord, recordsOf } from "../../../lib/readers";
import { rate, Section } from "./labParts";
import { Schedule } from "./LabSchedule";
import { Console, Activity, Campaigns } from "./LabActivity";
import { Roadmap } from "./LabRoadmap";
import { Evidence, PromotionEvidence } from "./LabEvidence";
import { Launchers } from "./LabLaunchers";
import { LoopSmoke } from "./LabLoopSmoke";
import { Inventory } from "./LabInventory";

const STEPS: [string, string][] = [
  ["1. Add source", "Connect Ollama or LM Studio."],
  ["2. Scan", "Discover local inventory."],
  ["3. Triage", "Run fast smoke benchmarks."],
  ["4. Torture", "Prove the model under stress."],
  ["5. Promote", "Use only strict local winners."],
];

export function LabSections({ view, runs, actions, sources }: { view: LabView; runs: unknown[]; actions: LabActions; sources: ReactNode }) {
  const raw = view.raw;
  const now = Date.now();
  const promotions = promotionsOf(raw);
  const progress = isRecord(raw.matrixProgress) ? raw.matrixProgress : {};
  return (
    <>
      <Section title="Walkthrough" note="local model path">
        <ol className="lab-stats">
          {STEPS.map(([step, text]) => (
            <li key={step} className="lab-stat">
              <strong>{step}</strong> <span className="lab-muted">{text}</span>
            </li>
          ))}
        </ol>
      </Section>
      <dl className="lab-stats" aria-label="Lab figures">
        {(
          [
            ["local models", String(recordsOf(raw.inventory).length)],
            ["promoted", String(promotions.filter((p) => p.state === "promoted").length)],
            ["candidates", String(promotions.filter((p) => p.state === "candidate").length)],
            ["local matrix", rate(progress.localCompletionRate)],
          ] as const
        ).map(([label, value]) => (
          <div key={label} className="lab-stat">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <Roadmap raw={raw} actions={actions} />
      <Schedule view={view} actions={actions} />
      <Activity raw={view.scheduler.raw} runs={runs} now={now} />
      <Console raw={view.scheduler.raw} />
      <Campaigns raw={view.scheduler.raw} />
      <Evidence raw={raw} promotions={promotions} now={now} actions={actions} />
      <Launchers raw={raw} actions={actions} />
      {sources}
      <PromotionEvidence promotions={promotions} />
      <LoopSmoke raw={raw} actions={actions} />
      <Inventory raw={raw} />
    </>
  );
}
