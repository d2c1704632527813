// The latency-by-case section: a bar chart whose bars drill down into their cases, over its table.
import { type AnalysisResult, type LatencyRow } from "../../../api/experimentAnalysis";
import { contextLine, latencyDrill, numericOrZero, dash } from "./analysisRules";
import { AnalysisTable, Section } from "./analysisSectionParts";
import { drillProps, type DrillHandler } from "./drillProps";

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
