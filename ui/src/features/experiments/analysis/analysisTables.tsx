// The analysis results shown as tables: the cohort scorecard, matched arms, quality against
// efficiency and the completeness audit.
import { type AnalysisResult } from "../../../api/experimentAnalysis";
import { toText } from "../../../lib/text";
import { numericOrNull, percentText, shortContext } from "./analysisRules";

import { dash, Section, SimpleTable } from "./analysisSectionParts";

export function Scorecard({ result }: { result: AnalysisResult }) {
  const first = result.rows[0]!;
  return (
    <Section title="Cohort scorecard" result={result} context={`Denominator: ${toText(result.denominator)} · Exclusions: ${toText(result.exclusions)} · Query ${result.queryId} v${toText(result.version)}`}>
      <dl className="analysis__grid">
        {Object.keys(first).map((key) => (
          <div key={key} className="analysis__grid-cell">
            <dt>{key}</dt>
            <dd>{toText(first[key], "0")}</dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}

export function MatchedArms({ result }: { result: AnalysisResult }) {
  return (
    <Section title="Matched arm results" result={result} context={shortContext(result)}>
      <SimpleTable
        empty="No paired cases match these filters."
        headers={["Pair", "Case", "Control", "Comparison", "Result"]}
        rows={result.rows.map((row) => [toText(row.pair_id), toText(row.case_id), toText(row.control_outcome) || "missing", toText(row.comparison_outcome) || "missing", toText(row.result)])}
      />
    </Section>
  );
}

export function Quality({ result }: { result: AnalysisResult }) {
  return (
    <Section title="Quality and resource use" result={result} context={shortContext(result)}>
      <SimpleTable
        empty="No resource summary matches these filters."
        headers={["Arm", "Accuracy", "Mean cost USD", "Mean tokens", "Mean duration ms"]}
        rows={result.rows.map((row) => [toText(row.arm_id) || "unassigned", percentText(row.accuracy), dash(row.mean_cost_usd), dash(row.mean_total_tokens), dash(row.mean_duration_ms)])}
      />
    </Section>
  );
}

export function Completeness({ result }: { result: AnalysisResult }) {
  return (
    <Section title="Run completeness audit" result={result} context={shortContext(result, "Runs checked")}>
      <SimpleTable
        empty="No runs match these filters."
        headers={["Run", "Items", "Expected", "Acceptance", "Status"]}
        rows={result.rows.map((row) => [
          toText(row.run_id),
          toText(row.item_count),
          toText(row.expected_item_count) || "unknown",
          numericOrNull(row.acceptance_present) === 1 ? "present" : "missing",
          numericOrNull(row.incomplete) === 1 ? "incomplete" : "complete",
        ])}
      />
    </Section>
  );
}

