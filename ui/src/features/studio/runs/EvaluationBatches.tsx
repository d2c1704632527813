// Evaluation batches: a fixed task set, and comparisons of workflow revisions on it.
import { ComparisonReports } from "./ComparisonReports";
import { TaskBatches } from "./TaskBatches";

export function EvaluationBatches({ onReviewRun }: { onReviewRun: (runId: string) => void }) {
  return (
    <details className="studio-runs__section">
      <summary>Evaluation batches</summary>
      <p className="studio-runs__note">Compare workflow revisions on a fixed task set</p>
      <TaskBatches />
      <ComparisonReports onReviewRun={onReviewRun} />
    </details>
  );
}
