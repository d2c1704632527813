// The analysis results drawn as charts, each element a drill-down into its items: outcomes,
// the failure pareto, latency by case and version trends.
import { useMemo } from "react";
import { type AnalysisResult, type AnalysisRow } from "../../../api/experimentAnalysis";
import { fittingLabels, textWidth } from "../../../lib/chartLabels";
import { toText } from "../../../lib/text";
import { VirtualRows, VirtualTable } from "../../../components/VirtualRows";
import { contextLine, failureDrill, latencyDrill, matchShare, numericOrZero, outcomeDrill, percentText, versionDrill } from "./analysisRules";

import { clamp01, dash, drillProps, Section, type DrillHandler } from "./analysisSectionParts";

export function Outcomes({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
  const max = Math.max(1, ...result.rows.map((row) => numericOrZero(row.count)));
  return (
    <Section title="Pipeline outcomes" result={result} context={contextLine(result)}>
      {result.rows.length === 0 ? (
        <p className="analysis__empty">No outcome records match these filters.</p>
      ) : (
        <VirtualRows
          count={result.rows.length}
          label="Outcomes"
          className="analysis__outcomes"
          rowClassName="analysis__outcome"
          rowHeight={26}
          render={(index) => {
            const row = result.rows[index]!;
            return (
              <>
                <button type="button" className="analysis__link" onClick={() => onDrill(outcomeDrill(row))}>
                  {toText(row.label)}
                </button>
                <span className="analysis__bar-track">
                  <span className="analysis__bar" style={{ width: (numericOrZero(row.count) / max) * 100 + "%" }} />
                </span>
                <span>{numericOrZero(row.count)}</span>
                <span>{matchShare(row.successes, row.count)}</span>
              </>
            );
          }}
        />
      )}
    </Section>
  );
}

export function Pareto({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
  const rows = result.rows;
  const max = Math.max(1, ...rows.map((row) => numericOrZero(row.count)));
  const slot = rows.length === 0 ? 0 : 580 / rows.length;
  const points = rows.map((row, i) => ({ x: 60 + slot * i + slot / 2, y: 190 - numericOrZero(row.cumulative_share) * 150 }));
  // With many bars, only the counts and labels that fit are written; the table has them all.
  const written = useMemo(() => {
    const width = (text: string) => textWidth(text, 10);
    const placed = (text: (row: AnalysisRow) => string) =>
      new Set(
        fittingLabels(
          rows.map((row, i) => ({ x: 60 + slot * i + 4, text: text(row) })),
          width,
          640,
          4,
        ).map((label) => label.index),
      );
    return { counts: placed((row) => String(numericOrZero(row.count))), labels: placed((row) => toText(row.label).slice(0, 12)) };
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
              const label = toText(row.label);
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
              <circle key={i} cx={p.x} cy={p.y} r={4} fill="#2563eb" {...drillProps(`Failure point: ${toText(rows[i]!.label)}`, () => onDrill(failureDrill(rows[i]!)))} />
            ))}
          </svg>
          <p className="analysis__caption">Select a bar or point to inspect contributing records</p>
          <VirtualTable
            className="analysis__table"
            count={rows.length}
            rowHeight={28}
            head={
              <tr>
                <th>Failure category</th>
                <th>Count</th>
                <th>Cumulative share</th>
              </tr>
            }
            render={(i) => {
              const row = rows[i]!;
              return (
                <>
                  <td>
                    <button type="button" className="analysis__link" onClick={() => onDrill(failureDrill(row))}>
                      {toText(row.label)}
                    </button>
                  </td>
                  <td>{numericOrZero(row.count)}</td>
                  <td>{(numericOrZero(row.cumulative_share) * 100).toFixed(1)}%</td>
                </>
              );
            }}
          />
        </>
      )}
    </Section>
  );
}

export function Latency({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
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
              const label = toText(row.label);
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
      <VirtualTable
        className="analysis__table"
        count={rows.length}
        rowHeight={28}
        head={
          <tr>
            <th>Case</th>
            <th>Arm</th>
            <th>Samples</th>
            <th>Candidate median / p95 ms</th>
            <th>Reference median / p95 ms</th>
          </tr>
        }
        render={(i) => {
          const row = rows[i]!;
          return (
            <>
              <td>{toText(row.label)}</td>
              <td>{dash(row.arm_id)}</td>
              <td>{dash(row.sample_count)}</td>
              <td>{`${dash(row.candidate_median_ms)} / ${dash(row.candidate_p95_ms)}`}</td>
              <td>{`${dash(row.reference_median_ms)} / ${dash(row.reference_p95_ms)}`}</td>
            </>
          );
        }}
      />
    </Section>
  );
}

export function Versions({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
  const rows = result.rows;
  const width = Math.max(640, rows.length * 90);
  return (
    <Section title="Accuracy and compilation by compatible version" result={result} context={contextLine(result)}>
      <p className="analysis__note">Each bar pair is isolated by dataset, arm, exact model, prompt, evaluator, verifier, and evidence class.</p>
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
                      {`${toText(row.dataset_version) || "unknown"}/${toText(row.arm_id) || "—"}`.slice(0, 12)}
                    </text>
                  </g>
                );
              })}
            </svg>
          </div>
          <p className="analysis__caption">Blue: compilation success · Green: denotation accuracy</p>
          <div className="analysis__scroll">
            <VirtualTable
              className="analysis__table"
              count={rows.length}
              rowHeight={28}
              head={
                <tr>
                  {["Dataset version", "Arm", "Model identity", "Profile", "Prompt", "Evaluator", "Verifier", "Evidence class", "Denominator", "Compilation", "Accuracy"].map((name) => (
                    <th key={name}>{name}</th>
                  ))}
                </tr>
              }
              render={(i) => {
                const row = rows[i]!;
                return (
                  <>
                    <td>{dash(row.dataset_version)}</td>
                    <td>{toText(row.arm_id) || "unassigned"}</td>
                    <td>{dash(row.model_identity_hash)}</td>
                    <td>{dash(row.profile_id)}</td>
                    <td>{dash(row.prompt_hash)}</td>
                    <td>{`${dash(row.evaluator_id)} v${dash(row.evaluator_version)}`}</td>
                    <td>{`${dash(row.verifier_id)} · ${dash(row.verifier_hash)}`}</td>
                    <td>{dash(row.evidence_class)}</td>
                    <td>{dash(row.denominator)}</td>
                    <td>{percentText(row.compilation_success_rate)}</td>
                    <td>{percentText(row.denotation_accuracy)}</td>
                  </>
                );
              }}
            />
          </div>
        </>
      )}
    </Section>
  );
}

