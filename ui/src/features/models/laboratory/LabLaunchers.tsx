// The launchers: the agentic and frontier gates, the single benchmark and the campaign planner.
import type { LabReply } from "../../../api/modelLaboratory";
import type { LabActions } from "../sources/labActions";
import { LabBenchmark } from "./LabBenchmark";
import { LabCampaignPlanner } from "./LabCampaignPlanner";
import { LabGates } from "./LabGates";
import { suitesOf, type Promotion } from "./labRules";

export function LabLaunchers({ lab, promotions, actions }: { lab: LabReply; promotions: Promotion[]; actions: LabActions }) {
  const suites = suitesOf(lab);
  const profiles = lab.promptProfiles.map((p) => ({ id: p.id ?? "", label: p.label ?? p.id ?? "" }));
  return (
    <>
      <LabGates promotions={promotions} suites={suites} actions={actions} />
      <LabBenchmark promotions={promotions} suites={suites} actions={actions} />
      <LabCampaignPlanner promotions={promotions} suites={suites} profiles={profiles} actions={actions} />
    </>
  );
}
