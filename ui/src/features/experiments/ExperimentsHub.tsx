import { FlaskConical } from "lucide-react";
import { WorkspaceHub, type HubDefinition } from "../../components/WorkspaceHub";

export const EXPERIMENTS_HUB: HubDefinition = {
  title: "Experiments",
  description: "Evaluate workflows and models, inspect evidence, and compare results from one workspace.",
  icon: FlaskConical,
  groups: [
    {
      title: "Evaluate",
      description: "Run repeatable checks and understand where model capability is strong or missing.",
      links: [
        { label: "Evaluations", to: "/eval" },
        { label: "SQL analysis", to: "/experiments/analysis" },
        { label: "Author cohorts", to: "/experiments/cohorts" },
        { label: "Schedule experiments", to: "/experiments/schedule" },
        { label: "Daily and experiment summaries", to: "/experiments/summaries" },
        { label: "Experiment reports", to: "/experiments/reports" },
        { label: "Benchmarks", to: "/benchmark" },
        { label: "Coverage", to: "/coverage" },
        { label: "Capability map", to: "/capability-map" },
      ],
    },
    {
      title: "Review results",
      description: "Trace results to their supporting evidence and compare measured outcomes.",
      links: [
        { label: "Evidence", to: "/evidence" },
        { label: "Leaderboard", to: "/leaderboard" },
        { label: "Community board", to: "/board" },
      ],
    },
  ],
};

/** The landing page of the Experiments sidebar item. */
export default function ExperimentsHub() {
  return <WorkspaceHub hub={EXPERIMENTS_HUB} />;
}
