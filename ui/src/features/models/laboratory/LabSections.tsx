// The laboratory's sections in page order; each section is its own file beside this one.
import { type ReactNode } from "react";
import type { AgentRun, LabReply } from "../../../api/modelLaboratory";
import type { LabActions } from "../sources/labActions";
import { promotionsOf } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";
import { LabSchedule } from "./LabSchedule";
import { LabActivity } from "./LabActivity";
import { LabCampaigns } from "./LabCampaigns";
import { LabConsole } from "./LabConsole";
import { LabRoadmap } from "./LabRoadmap";
import { LabEvidence } from "./LabEvidence";
import { LabPromotionEvidence } from "./LabPromotionEvidence";
import { LabLaunchers } from "./LabLaunchers";
import { LabLoopSmoke } from "./LabLoopSmoke";
import { LabInventory } from "./LabInventory";

const STEPS: [string, string][] = [
  ["1. Add source", "Connect Ollama or LM Studio."],
  ["2. Scan", "Discover local inventory."],
  ["3. Triage", "Run fast smoke benchmarks."],
  ["4. Torture", "Prove the model under stress."],
  ["5. Promote", "Use only strict local winners."],
];

export function LabSections({ lab, runs, actions, sources }: { lab: LabReply; runs: AgentRun[]; actions: LabActions; sources: ReactNode }) {
  const now = Date.now();
  const promotions = promotionsOf(lab);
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
            ["local models", String(lab.inventory.length)],
            ["promoted", String(promotions.filter((p) => p.state === "promoted").length)],
            ["candidates", String(promotions.filter((p) => p.state === "candidate").length)],
            ["local matrix", rate(lab.matrixProgress.localCompletionRate)],
          ] as const
        ).map(([label, value]) => (
          <div key={label} className="lab-stat">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <LabRoadmap lab={lab} actions={actions} />
      <LabSchedule scheduler={lab.scheduler} actions={actions} />
      <LabActivity scheduler={lab.scheduler} runs={runs} now={now} />
      <LabConsole scheduler={lab.scheduler} />
      <LabCampaigns campaigns={lab.scheduler.campaigns} />
      <LabEvidence lab={lab} promotions={promotions} now={now} actions={actions} />
      <LabLaunchers lab={lab} promotions={promotions} actions={actions} />
      {sources}
      <LabPromotionEvidence promotions={promotions} />
      <LabLoopSmoke promotions={promotions} actions={actions} />
      <LabInventory lab={lab} />
    </>
  );
}
