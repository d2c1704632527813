// How the summaries screen names an experiment's button.
import type { SummaryExperiment } from "../../../api/experimentEvidence";

/** "{cohortId} ({accepted}/{items}, baseline, {n} flagged)", the last two only when they hold. */
export function experimentLabel(experiment: SummaryExperiment): string {
  let label = `${experiment.cohortId} (${experiment.accepted ?? "0"}/${experiment.items ?? "0"}`;
  if (experiment.isBaseline === true) label += ", baseline";
  const flagged = experiment.contaminated;
  if (flagged !== undefined && flagged > 0) label += `, ${flagged} flagged`;
  return label + ")";
}
