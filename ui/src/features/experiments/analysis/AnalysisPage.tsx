import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Download } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import {
  ANALYSIS_FILTERS,
  INITIAL_FILTERS,
  analysisKeys,
  drilldownParameters,
  fetchAnalysisRun,
  fetchDrilldown,
  type AnalysisFilters,
  type AnalysisResult,
  type AnalysisRow,
} from "../../../api/experimentAnalysis";
import { fittingLabels, textWidth } from "../../../lib/chartLabels";
import { saveTextFile } from "../../../lib/download";
import { toText } from "../../../lib/text";
import { VirtualRows, VirtualTable } from "../../../components/VirtualRows";
import { Collapsible, ErrorBox, PageHeader } from "../parts";
import {
  contextLine,
  csvFileName,
  failureDrill,
  numericOrNull,
  latencyDrill,
  matchShare,
  numericOrZero,
  outcomeDrill,
  percentText,
  resultCsv,
  shortContext,
  versionDrill,
  type Drill,
} from "./analysisRules";
import "./analysis.css";
import { messageOf } from "../../../lib/readers";

interface DrillState {
  label: string;
  rows: AnalysisRow[];
  error: string | null;
}

export default function AnalysisPage() {
  const queryClient = useQueryClient();
  const [filters, setFilters] = useState<AnalysisFilters>(INITIAL_FILTERS);
  const run = useQuery({ queryKey: analysisKeys.run(filters), queryFn: ({ signal }) => fetchAnalysisRun(filters, signal) });

  const [drill, setDrill] = useState<DrillState>({ label: "", rows: [], error: null });
  const drillSequence = useRef(0);

  async function openDrill({ label, keys }: Drill) {
    const sequence = ++drillSequence.current;
    setDrill((current) => ({ ...current, label, error: null }));
    const parameters = drilldownParameters(filters, keys);
    try {
      const rows = await queryClient.fetchQuery({
        queryKey: analysisKeys.drilldown(parameters.toString()),
        queryFn: ({ signal }) => fetchDrilldown(parameters, signal),
        staleTime: 0,
      });
      if (sequence === drillSequence.current) setDrill({ label, rows, error: null });
    } catch (error) {
      if (sequence === drillSequence.current) setDrill((current) => ({ ...current, error: messageOf(error, "Drill-down failed") }));
    }
  }

  const data = run.isSuccess && run.data.outcome_counts !== undefined ? run.data : null;

  return (
    <div className="page experiments analysis">
      <PageHeader title="SQL analysis" subtitle="Versioned catalog queries over reconciled experiment records." />
      <Collapsible title="Identity and date filters">
        <div className="analysis__filters">
          {ANALYSIS_FILTERS.map(({ key, label }) => (
            <label key={key} className="field">
              <span className="field__label">{label}</span>
              <input className="field__input" value={filters[key] ?? ""} onChange={(event) => setFilters({ ...filters, [key]: event.target.value })} />
            </label>
          ))}
        </div>
      </Collapsible>
      {run.isPending && <p role="status">Loading analysis…</p>}
      <ErrorBox messages={[run.isError ? messageOf(run.error, "Analysis failed") : null]} />
      {data !== null && (
        <>
          {data.cohort_scorecard !== undefined && data.cohort_scorecard.rows.length > 0 && <Scorecard result={data.cohort_scorecard} />}
          <Outcomes result={data.outcome_counts!} onDrill={openDrill} />
          {drill.label !== "" && <DrillSection drill={drill} onClose={() => setDrill({ label: "", rows: [], error: null })} />}
          {data.failure_pareto !== undefined && <Pareto result={data.failure_pareto} onDrill={openDrill} />}
          {data.latency_by_case !== undefined && <Latency result={data.latency_by_case} onDrill={openDrill} />}
          {data.version_trends !== undefined && <Versions result={data.version_trends} onDrill={openDrill} />}
          {data.matched_arm_cases !== undefined && <MatchedArms result={data.matched_arm_cases} />}
          {data.quality_efficiency !== undefined && <Quality result={data.quality_efficiency} />}
          {data.completeness_audit !== undefined && <Completeness result={data.completeness_audit} />}
        </>
      )}
    </div>
  );
}

function Section({ title, result, context, children }: { title: string; result: AnalysisResult; context: string; children: ReactNode }) {
  const id = "analysis-" + result.queryId;
  return (
    <section className="experiments__panel analysis__section" aria-labelledby={id}>
      <div className="analysis__section-head">
        <h2 id={id} className="experiments__section-title">
          {title}
        </h2>
        <button type="button" className="button" aria-label={`Export CSV: ${title}`} onClick={() => saveTextFile(csvFileName(result), resultCsv(result), "text/csv")}>
          <Download size={14} aria-hidden="true" />
          Export CSV
        </button>
      </div>
      <p className="analysis__context">{context}</p>
      {children}
    </section>
  );
}

/** A chart element that drills: a button to the keyboard as well as the pointer. */
function drillProps(label: string, onActivate: () => void) {
  return {
    role: "button",
    tabIndex: 0,
    "aria-label": label,
    className: "analysis__drill",
    onClick: onActivate,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        onActivate();
      }
    },
  };
}

function Scorecard({ result }: { result: AnalysisResult }) {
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

type DrillHandler = (drill: Drill) => void;

function Outcomes({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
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

function DrillSection({ drill, onClose }: { drill: DrillState; onClose: () => void }) {
  return (
    <section className="experiments__panel analysis__section" aria-label="Drill-down">
      <div className="analysis__section-head">
        <h2 className="experiments__section-title">Records: {drill.label}</h2>
        <button type="button" className="button" onClick={onClose}>
          Close
        </button>
      </div>
      <ErrorBox messages={[drill.error]} />
      {drill.rows.length === 0 ? (
        <p className="analysis__empty">No contributing item records.</p>
      ) : (
        <VirtualRows
          count={drill.rows.length}
          label="Records"
          className="analysis__records"
          rowHeight={22}
          render={(index) => {
            const row = drill.rows[index]!;
            return `${toText(row.case_id)} · run ${toText(row.run_id)} · ${toText(row.outcome)} · ${toText(row.content_hash).slice(0, 12)}`;
          }}
        />
      )}
    </section>
  );
}

function Pareto({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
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

const dash = (value: unknown) => toText(value, "—") || "—";

function Latency({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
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

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

function Versions({ result, onDrill }: { result: AnalysisResult; onDrill: DrillHandler }) {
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

function SimpleTable({ empty, headers, rows }: { empty: string; headers: string[]; rows: string[][] }) {
  if (rows.length === 0) return <p className="analysis__empty">{empty}</p>;
  return (
    <div className="analysis__scroll">
      <VirtualTable
        className="analysis__table"
        count={rows.length}
        rowHeight={28}
        head={
          <tr>
            {headers.map((name) => (
              <th key={name}>{name}</th>
            ))}
          </tr>
        }
        render={(i) => rows[i]!.map((cell, j) => <td key={j}>{cell}</td>)}
      />
    </div>
  );
}

function MatchedArms({ result }: { result: AnalysisResult }) {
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

function Quality({ result }: { result: AnalysisResult }) {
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

function Completeness({ result }: { result: AnalysisResult }) {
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
