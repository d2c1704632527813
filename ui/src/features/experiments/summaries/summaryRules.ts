// How the summaries screen names an experiment's button.
import type { SummaryExperiment } from "../../../api/experimentEvidence";
import { toText } from "../../../lib/text";

/** "{cohortId} ({accepted}/{items}, baseline, {n} flagged)", the last two only when they hold. */
export function experimentLabel(experiment: SummaryExperiment): string {
  let label = `${experiment.cohortId} (${toText(experiment.accepted, "0")}/${toText(experiment.items, "0")}`;
  if (experiment.isBaseline === true) label += ", baseline";
  const flagged = experiment.contaminated;
  if (typeof flagged === "number" && Number.isFinite(flagged) && flagged > 0) label += `, ${flagged} flagged`;
  return label + ")";
}
