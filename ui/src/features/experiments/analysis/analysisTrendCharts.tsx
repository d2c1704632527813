// The analysis results of latency by case and of version trends, drawn as charts whose
// elements drill down into their items, each with its table below.
import { type AnalysisResult, type LatencyRow, type VersionRow } from "../../../api/experimentAnalysis";
import { type Column } from "../../../components/DataTable";
import { contextLine, latencyDrill, numericOrZero, percentText, versionDrill, clamp01, dash } from "./analysisRules";
import { AnalysisTable, Section } from "./analysisSectionParts";
import { drillProps, type DrillHandler } from "./drillProps";

const VERSION_COLUMNS: Column<VersionRow>[] = [
  { header: "Dataset version", cell: (row) => dash(row.dataset_version) },
  { header: "Arm", cell: (row) => row.arm_id || "unassigned" },
  { header: "Model identity", cell: (row) => dash(row.model_identity_hash) },
  { header: "Profile", cell: (row) => dash(row.profile_id) },
  { header: "Prompt", cell: (row) => dash(row.prompt_hash) },
  { header: "Evaluator", cell: (row) => `${dash(row.evaluator_id)} v${dash(row.evaluator_version)}` },
  { header: "Verifier", cell: (row) => `${dash(row.verifier_id)} · ${dash(row.verifier_hash)}` },
  { header: "Evidence class", cell: (row) => dash(row.evidence_class) },
  { header: "Denominator", cell: (row) => dash(row.denominator) },
  { header: "Compilation", cell: (row) => percentText(row.compilation_success_rate) },
  { header: "Accuracy", cell: (row) => percentText(row.denotation_accuracy) },
];

export function Latency({ result, onDrill }: { result: AnalysisResult<LatencyRow>; onDrill: DrillHandler }) {
  const rows = result.rows;
  const max = Math.max(1, ...rows.flatMap((row) => [numericOrZero(row.candidate_median_ms), numericOrZero(row.reference_median_ms)]));
  const height = Math.max(100, rows.length * 42 + 30);
  const bar = (value: number, y: number, color: string) => (
    <>
      <rect x={130} y={y} width={(value / max) * 420} height={12} fill={color} />
      <text x={130 + (value / max) * 420 + 4} y={y + 10} fontSize={10}>
        {value === 0 ? "—" : value}
      </text>
    </>
  );
  return (
    <Section title="Candidate and reference query latency" result={result} context={contextLine(result)}>
      <p className="analysis__note">Shows median and p95 across stored repetitions.</p>
      {rows.length === 0 ? (
        <p className="analysis__empty">No measured candidate/reference latency matches these filters.</p>
      ) : (
        <>
          <svg className="analysis__chart" viewBox={`0 0 640 ${height}`} width={640} height={height} role="img" aria-label="Latency chart">
            {rows.map((row, i) => {
              const y = 24 + 42 * i;
              const label = row.label ?? "";
              return (
                <g key={i} {...drillProps(`Latency case: ${label}`, () => onDrill(latencyDrill(row)))}>
                  <text x={4} y={y + 10} fontSize={10}>
                    {label.slice(0, 15)}
                  </text>
                  {bar(numericOrZero(row.candidate_median_ms), y, "#2563eb")}
                  {bar(numericOrZero(row.reference_median_ms), y + 15, "#16a34a")}
                </g>
              );
            })}
          </svg>
          <p className="analysis__caption">Blue: candidate median ms · Green: reference median ms</p>
        </>
      )}
      <AnalysisTable
        rows={rows}
        columns={[
          { header: "Case", cell: (row) => row.label ?? "" },
          { header: "Arm", cell: (row) => dash(row.arm_id) },
          { header: "Samples", cell: (row) => dash(row.sample_count) },
          { header: "Candidate median / p95 ms", cell: (row) => `${dash(row.candidate_median_ms)} / ${dash(row.candidate_p95_ms)}` },
          { header: "Reference median / p95 ms", cell: (row) => `${dash(row.reference_median_ms)} / ${dash(row.reference_p95_ms)}` },
        ]}
      />
    </Section>
  );
}

export function Versions({ result, onDrill }: { result: AnalysisResult<VersionRow>; onDrill: DrillHandler }) {
  const rows = result.rows;
  const width = Math.max(640, rows.length * 90);
  return (
    <Section title="Accuracy and compilation by compatible version" result={result} context={contextLine(result)}>
      <p className="analysis__note">
        Each bar pair is isolated by dataset, arm, exact model, prompt, evaluator, verifier, and evidence class.
      </p>
      {rows.length === 0 ? (
        <p className="analysis__empty">No compatible version groups match these filters.</p>
      ) : (
        <>
          <div className="analysis__scroll">
            <svg className="analysis__chart" viewBox={`0 0 ${width} 230`} width={width} height={230} role="img" aria-label="Version chart">
              {rows.map((row, i) => {
                const x = 50 + 90 * i;
                const compilation = clamp01(numericOrZero(row.compilation_success_rate)) * 140;
                const accuracy = clamp01(numericOrZero(row.denotation_accuracy)) * 140;
                const drill = versionDrill(row);
                return (
                  <g key={i} {...drillProps(drill.label, () => onDrill(drill))}>
                    <rect x={x} y={180 - compilation} width={25} height={compilation} fill="#2563eb" />
                    <rect x={x + 28} y={180 - accuracy} width={25} height={accuracy} fill="#16a34a" />
                    <text x={x} y={202} fontSize={10}>
                      {`${row.dataset_version || "unknown"}/${row.arm_id || "—"}`.slice(0, 12)}
                    </text>
                  </g>
                );
              })}
            </svg>
          </div>
          <p className="analysis__caption">Blue: compilation success · Green: denotation accuracy</p>
          <div className="analysis__scroll">
            <AnalysisTable rows={rows} columns={VERSION_COLUMNS} />
          </div>
        </>
      )}
    </Section>
  );
}
