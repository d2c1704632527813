// The analysis results shown as tables: the cohort scorecard, matched arms, quality against
// efficiency and the completeness audit.
import {
  type AnalysisResult,
  type CompletenessRow,
  type MatchedArmRow,
  type QualityRow,
  type ScorecardRow,
} from "../../../api/experimentAnalysis";
import { numericOrNull, percentText, shortContext, dash } from "./analysisRules";

import { Section, SimpleTable } from "./analysisSectionParts";
import { present } from "../../../lib/present";

export function Scorecard({ result }: { result: AnalysisResult<ScorecardRow> }) {
  const first = present(result.rows[0], "the scorecard's first row").cells;
  return (
    <Section
      title="Cohort scorecard"
      result={result}
      context={`Denominator: ${result.denominator ?? ""} · Exclusions: ${result.exclusions ?? ""} · Query ${result.queryId} v${result.version ?? ""}`}
    >
      <dl className="analysis__grid">
        {Object.keys(first).map((key) => (
          <div key={key} className="analysis__grid-cell">
            <dt>{key}</dt>
            <dd>{first[key] ?? "0"}</dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}

export function MatchedArms({ result }: { result: AnalysisResult<MatchedArmRow> }) {
  return (
    <Section title="Matched arm results" result={result} context={shortContext(result)}>
      <SimpleTable
        empty="No paired cases match these filters."
        headers={["Pair", "Case", "Control", "Comparison", "Result"]}
        rows={result.rows.map((row) => [
          row.pair_id ?? "",
          row.case_id ?? "",
          row.control_outcome || "missing",
          row.comparison_outcome || "missing",
          row.result ?? "",
        ])}
      />
    </Section>
  );
}

export function Quality({ result }: { result: AnalysisResult<QualityRow> }) {
  return (
    <Section title="Quality and resource use" result={result} context={shortContext(result)}>
      <SimpleTable
        empty="No resource summary matches these filters."
        headers={["Arm", "Accuracy", "Mean cost USD", "Mean tokens", "Mean duration ms"]}
        rows={result.rows.map((row) => [
          row.arm_id || "unassigned",
          percentText(row.accuracy),
          dash(row.mean_cost_usd),
          dash(row.mean_total_tokens),
          dash(row.mean_duration_ms),
        ])}
      />
    </Section>
  );
}

export function Completeness({ result }: { result: AnalysisResult<CompletenessRow> }) {
  return (
    <Section title="Run completeness audit" result={result} context={shortContext(result, "Runs checked")}>
      <SimpleTable
        empty="No runs match these filters."
        headers={["Run", "Items", "Expected", "Acceptance", "Status"]}
        rows={result.rows.map((row) => [
          row.run_id ?? "",
          row.item_count ?? "",
          row.expected_item_count || "unknown",
          numericOrNull(row.acceptance_present) === 1 ? "present" : "missing",
          numericOrNull(row.incomplete) === 1 ? "incomplete" : "complete",
        ])}
      />
    </Section>
  );
}
