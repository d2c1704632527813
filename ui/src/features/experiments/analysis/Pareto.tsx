// The failure pareto section: its bars and cumulative share, each a drill-down into its items.
import { useMemo } from "react";
import { type AnalysisResult, type FailureRow } from "../../../api/experimentAnalysis";
import { fittingLabels, textWidth } from "../../../lib/chartLabels";
import { contextLine, failureDrill, numericOrZero } from "./analysisRules";
import { AnalysisTable, Section } from "./analysisSectionParts";
import { drillProps, type DrillHandler } from "./drillProps";

export function Pareto({ result, onDrill }: { result: AnalysisResult<FailureRow>; onDrill: DrillHandler }) {
  const rows = result.rows;
  const max = Math.max(1, ...rows.map((row) => numericOrZero(row.count)));
  const slot = rows.length === 0 ? 0 : 580 / rows.length;
  const points = rows.map((row, i) => ({ row, x: 60 + slot * i + slot / 2, y: 190 - numericOrZero(row.cumulative_share) * 150 }));
  // With many bars, only the counts and labels that fit are written; the table has them all.
  const written = useMemo(() => {
    const width = (text: string) => textWidth(text, 10);
    const placed = (text: (row: FailureRow) => string) =>
      new Set(
        fittingLabels(
          rows.map((row, i) => ({ x: 60 + slot * i + 4, text: text(row) })),
          width,
          640,
          4,
        ).map((label) => label.index),
      );
    return { counts: placed((row) => String(numericOrZero(row.count))), labels: placed((row) => (row.label ?? "").slice(0, 12)) };
  }, [rows, slot]);
  return (
    <Section title="Failure Pareto" result={result} context={contextLine(result)}>
      <p className="analysis__note">80% guide is descriptive only.</p>
      {rows.length === 0 ? (
        <p className="analysis__empty">No failures match these filters.</p>
      ) : (
        <>
          <svg className="analysis__chart" viewBox="0 0 640 230" width={640} height={230} role="img" aria-label="Failure Pareto chart">
            {rows.map((row, i) => {
              const height = (numericOrZero(row.count) / max) * 140;
              const x = 60 + slot * i + 4;
              const label = row.label ?? "";
              return (
                <g key={i} {...drillProps(`Failure bar: ${label}`, () => onDrill(failureDrill(row)))}>
                  <rect x={x} y={180 - height} width={Math.max(8, slot - 8)} height={height} fill="#dc2626" />
                  {written.counts.has(i) && (
                    <text x={x} y={176 - height} fontSize={10}>
                      {numericOrZero(row.count)}
                    </text>
                  )}
                  {written.labels.has(i) && (
                    <text x={x} y={202} fontSize={10}>
                      {label.slice(0, 12)}
                    </text>
                  )}
                </g>
              );
            })}
            <polyline points={points.map((p) => `${p.x},${p.y}`).join(" ")} fill="none" stroke="#2563eb" strokeWidth={3} />
            {points.map((p, i) => (
              <circle
                key={i}
                cx={p.x}
                cy={p.y}
                r={4}
                fill="#2563eb"
                {...drillProps(`Failure point: ${p.row.label ?? ""}`, () => onDrill(failureDrill(p.row)))}
              />
            ))}
          </svg>
          <p className="analysis__caption">Select a bar or point to inspect contributing records</p>
          <AnalysisTable
            rows={rows}
            columns={[
              {
                header: "Failure category",
                cell: (row) => (
                  <button type="button" className="analysis__link" onClick={() => onDrill(failureDrill(row))}>
                    {row.label ?? ""}
                  </button>
                ),
              },
              { header: "Count", cell: (row) => numericOrZero(row.count) },
              { header: "Cumulative share", cell: (row) => `${(numericOrZero(row.cumulative_share) * 100).toFixed(1)}%` },
            ]}
          />
        </>
      )}
    </Section>
  );
}
