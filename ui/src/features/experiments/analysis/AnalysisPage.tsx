// The SQL analysis screen: the identity and date filters, one run of the catalogue queries
// over them, and the drill-down a chart element opens. Each result's section is drawn in
// analysisCharts.tsx or analysisTables.tsx.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import {
  ANALYSIS_FILTERS,
  INITIAL_FILTERS,
  analysisQueries,
  drilldownParameters,
  type AnalysisFilters,
} from "../../../api/experimentAnalysis";
import { Collapsible, ErrorBox, PageHeader } from "../parts";
import { type Drill } from "./analysisRules";
import { TextField } from "../../../components/Field";
import "./analysis.css";
import { messageOf } from "../../../lib/readers";

import { DrillSection, type DrillState } from "./analysisSectionParts";
import { Completeness, MatchedArms, Quality, Scorecard } from "./analysisTables";
import { Latency } from "./Latency";
import { Outcomes } from "./Outcomes";
import { Pareto } from "./Pareto";
import { Versions } from "./Versions";

export default function AnalysisPage() {
  const queryClient = useQueryClient();
  const [filters, setFilters] = useState<AnalysisFilters>(INITIAL_FILTERS);
  const run = useQuery(analysisQueries.run(filters));

  const [drill, setDrill] = useState<DrillState>({ label: "", rows: [], error: null });
  const drillSequence = useRef(0);

  async function openDrill({ label, keys }: Drill) {
    const sequence = ++drillSequence.current;
    setDrill((current) => ({ ...current, label, error: null }));
    const parameters = drilldownParameters(filters, keys);
    try {
      const rows = await queryClient.fetchQuery(analysisQueries.drilldown(parameters));
      if (sequence === drillSequence.current) setDrill({ label, rows, error: null });
    } catch (error) {
      if (sequence === drillSequence.current) setDrill((current) => ({ ...current, error: messageOf(error, "Drill-down failed") }));
    }
  }

  const onDrill = (target: Drill) => void openDrill(target);

  const data = run.isSuccess && run.data.outcome_counts !== undefined ? run.data : null;
  const outcomes = data?.outcome_counts;

  return (
    <div className="page experiments analysis">
      <PageHeader title="SQL analysis" subtitle="Versioned catalog queries over reconciled experiment records." />
      <Collapsible title="Identity and date filters">
        <div className="analysis__filters">
          {ANALYSIS_FILTERS.map(({ key, label }) => (
            <TextField
              key={key}
              label={label}
              value={filters[key] ?? ""}
              onChange={(event) => setFilters({ ...filters, [key]: event.target.value })}
            />
          ))}
        </div>
      </Collapsible>
      {run.isPending && <p role="status">Loading analysis…</p>}
      <ErrorBox messages={[run.isError ? messageOf(run.error, "Analysis failed") : null]} />
      {data !== null && outcomes !== undefined && (
        <>
          {data.cohort_scorecard !== undefined && data.cohort_scorecard.rows.length > 0 && <Scorecard result={data.cohort_scorecard} />}
          <Outcomes result={outcomes} onDrill={onDrill} />
          {drill.label !== "" && <DrillSection drill={drill} onClose={() => setDrill({ label: "", rows: [], error: null })} />}
          {data.failure_pareto !== undefined && <Pareto result={data.failure_pareto} onDrill={onDrill} />}
          {data.latency_by_case !== undefined && <Latency result={data.latency_by_case} onDrill={onDrill} />}
          {data.version_trends !== undefined && <Versions result={data.version_trends} onDrill={onDrill} />}
          {data.matched_arm_cases !== undefined && <MatchedArms result={data.matched_arm_cases} />}
          {data.quality_efficiency !== undefined && <Quality result={data.quality_efficiency} />}
          {data.completeness_audit !== undefined && <Completeness result={data.completeness_audit} />}
        </>
      )}
    </div>
  );
}
