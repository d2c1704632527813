// The launchers: the agentic and frontier gates, the single benchmark and the campaign planner.
import type { LabReply } from "../../../api/modelLaboratory";
import type { LabActions } from "../sources/labActions";
import { BenchmarkLauncher } from "./LabBenchmark";
import { CampaignPlanner } from "./LabCampaignPlanner";
import { Gates } from "./LabGates";
import { suitesOf, type Promotion } from "./labRules";

export function Launchers({ lab, promotions, actions }: { lab: LabReply; promotions: Promotion[]; actions: LabActions }) {
  const suites = suitesOf(lab);
  const profiles = lab.promptProfiles.map((p) => ({ id: p.id ?? "", label: p.label ?? p.id ?? "" }));
  return (
    <>
      <Gates promotions={promotions} suites={suites} actions={actions} />
      <BenchmarkLauncher promotions={promotions} suites={suites} actions={actions} />
      <CampaignPlanner promotions={promotions} suites={suites} profiles={profiles} actions={actions} />
    </>
  );
}
