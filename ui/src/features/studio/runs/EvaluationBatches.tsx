// Evaluation batches: a fixed task set, and comparisons of workflow revisions on it.
import { useMemo, useState } from "react";
import {
  createBatch,
  createCodingStarterBatch,
  fetchComparison,
  runComparison,
  type BatchTask,
  type ComparisonReport,
} from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { Alert } from "../../../components/Alert";
import { VirtualTable } from "../../../components/VirtualRows";
import { phaseTiming, plural, reportSummary, reportTime, resultOutcome } from "./runRules";
import { useLatestRequest } from "./useLatest";

export const BATCH_TEXTS = {
  starterCreated: "Created the coding starter batch. Its reset script remains an explicit operator action.",
  starterFailed: "Could not create starter batch",
  batchFailed: "Could not create task batch",
  comparisonLoadFailed: "Could not load comparison",
  comparisonRunFailed: "Could not run comparison",
  comparisonFinished: "Comparison finished. Review the persisted report below.",
} as const;

export const INITIAL_TASKS = JSON.stringify([{ taskId: "task-1", initialInputs: { in: { task: "Describe the task" } } }], null, 2);

/** The tasks text as the batch request sends it; a text thrown is shown as the section's error. */
export function parseTasks(text: string): BatchTask[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error(BATCH_TEXTS.batchFailed);
  return parsed.map((value) => {
    const task = typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
    if (task === null || typeof task.taskId !== "string") throw new Error(BATCH_TEXTS.batchFailed);
    const inputs = task.initialInputs;
    const initialInputs = typeof inputs === "object" && inputs !== null && !Array.isArray(inputs) ? (inputs as Record<string, unknown>) : {};
    return { taskId: task.taskId, initialInputs };
  });
}

interface Line {
  tone: "error" | "status";
  text: string;
}

function LineView({ line }: { line: Line | null }) {
  if (line === null) return null;
  if (line.tone === "error") return <Alert tone="error">{line.text}</Alert>;
  return (
    <p className="studio-runs__status" role="status">
      {line.text}
    </p>
  );
}

export function EvaluationBatches({ onReviewRun }: { onReviewRun: (runId: string) => void }) {
  const [name, setName] = useState("");
  const [tasks, setTasks] = useState(INITIAL_TASKS);
  const [saving, setSaving] = useState(false);
  const [starting, setStarting] = useState(false);
  const [batchLine, setBatchLine] = useState<Line | null>(null);
  const [lastBatch, setLastBatch] = useState<{ name: string; taskCount: number; resetScript?: string } | null>(null);

  const [reportId, setReportId] = useState("");
  const [batchId, setBatchId] = useState("");
  const [revisionIds, setRevisionIds] = useState("");
  const [reservationId, setReservationId] = useState("");
  const [comparing, setComparing] = useState(false);
  const [report, setReport] = useState<ComparisonReport | null>(null);
  const [reportLine, setReportLine] = useState<Line | null>(null);
  const beginReport = useLatestRequest();

  async function createStarter() {
    setStarting(true);
    setBatchLine(null);
    try {
      const { batch, resetScript } = await createCodingStarterBatch();
      setLastBatch(resetScript === undefined ? { name: batch.name, taskCount: batch.taskCount } : { name: batch.name, taskCount: batch.taskCount, resetScript });
      setBatchLine({ tone: "status", text: BATCH_TEXTS.starterCreated });
    } catch (error) {
      setBatchLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.starterFailed) });
    } finally {
      setStarting(false);
    }
  }

  async function saveBatch() {
    const batchName = name.trim();
    if (batchName === "") return;
    setBatchLine(null);
    let parsed: BatchTask[];
    try {
      parsed = parseTasks(tasks);
    } catch (error) {
      setBatchLine({ tone: "error", text: error instanceof Error && error.message !== "" ? error.message : BATCH_TEXTS.batchFailed });
      return;
    }
    setSaving(true);
    try {
      const batch = await createBatch(batchName, parsed);
      setLastBatch({ name: batch.name, taskCount: batch.taskCount });
      setBatchLine({ tone: "status", text: `Created batch ${batch.name} with ${batch.taskCount} task${plural(batch.taskCount)}.` });
    } catch (error) {
      setBatchLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.batchFailed) });
    } finally {
      setSaving(false);
    }
  }

  async function loadReport() {
    const id = reportId.trim();
    if (id === "") return;
    const current = beginReport();
    setReportLine(null);
    try {
      const loaded = await fetchComparison(id);
      if (current()) setReport(loaded);
    } catch (error) {
      if (current()) setReportLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonLoadFailed) });
    }
  }

  async function compare() {
    const ids = revisionIds.split(",").map((id) => id.trim()).filter((id) => id !== "");
    const current = beginReport();
    setComparing(true);
    setReportLine(null);
    try {
      const finished = await runComparison(batchId.trim(), ids, reservationId.trim());
      if (!current()) return;
      setReport(finished);
      setReportLine({ tone: "status", text: BATCH_TEXTS.comparisonFinished });
    } catch (error) {
      if (current()) setReportLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonRunFailed) });
    } finally {
      if (current()) setComparing(false);
    }
  }

  return (
    <details className="studio-runs__section">
      <summary>Evaluation batches</summary>
      <p className="studio-runs__note">Compare workflow revisions on a fixed task set</p>
      <label className="field">
        <span className="field__label">Batch name</span>
        <input className="field__input" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Tasks (JSON)</span>
        <textarea className="field__input studio-runs__code" rows={6} value={tasks} onChange={(event) => setTasks(event.target.value)} />
      </label>
      <div className="studio-runs__row">
        <button type="button" className="button" disabled={starting} onClick={() => void createStarter()}>
          Use coding starter
        </button>
        <button type="button" className="button button--primary" disabled={saving || name.trim() === ""} onClick={() => void saveBatch()}>
          {saving ? "Saving…" : "Save batch"}
        </button>
      </div>
      <LineView line={batchLine} />
      {lastBatch !== null && (
        <p className="studio-runs__fact">
          {lastBatch.name} · {lastBatch.taskCount} task(s)
          {lastBatch.resetScript !== undefined && ` · reset: ${lastBatch.resetScript}`}
        </p>
      )}

      <h3 className="studio-runs__subtitle">Comparison report</h3>
      <div className="studio-runs__row">
        <input className="field__input" aria-label="Comparison report ID" placeholder="cmp-…" value={reportId} onChange={(event) => setReportId(event.target.value)} />
        <button type="button" className="button" disabled={reportId.trim() === ""} onClick={() => void loadReport()}>
          Load report
        </button>
      </div>
      <p className="studio-runs__note">Running a comparison may execute model-backed workflow nodes.</p>
      <label className="field">
        <span className="field__label">Batch ID</span>
        <input className="field__input" value={batchId} onChange={(event) => setBatchId(event.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Revision IDs (comma-separated)</span>
        <input className="field__input" value={revisionIds} onChange={(event) => setRevisionIds(event.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Reservation ID (optional)</span>
        <input className="field__input" value={reservationId} onChange={(event) => setReservationId(event.target.value)} />
      </label>
      <button type="button" className="button button--primary" disabled={comparing} onClick={() => void compare()}>
        Run comparison
      </button>
      <LineView line={reportLine} />
      {report !== null && <ReportView report={report} onReviewRun={onReviewRun} />}
    </details>
  );
}

function ReportView({ report, onReviewRun }: { report: ComparisonReport; onReviewRun: (runId: string) => void }) {
  // One row per revision and task, in the report's order.
  const rows = useMemo(() => report.revisions.flatMap((revision, r) => revision.results.map((result, t) => ({ key: `${r}:${t}`, revisionId: revision.revisionId, result }))), [report]);
  return (
    <div className="studio-runs__report">
      <p className="studio-runs__summary">{reportSummary(report)}</p>
      <VirtualTable
        className="studio-runs__table"
        count={rows.length}
        rowHeight={44}
        rowKey={(index) => rows[index]!.key}
        head={
          <tr>
            <th scope="col">Revision</th>
            <th scope="col">Task</th>
            <th scope="col">Outcome</th>
            <th scope="col">Duration</th>
            <th scope="col">Run</th>
          </tr>
        }
        render={(index) => {
          const { revisionId, result } = rows[index]!;
          return (
            <>
              <td>{revisionId}</td>
              <td>{result.taskId}</td>
              <td>{resultOutcome(result)}</td>
              <td>
                <div>{reportTime(result.durationMs)} wall</div>
                <div className="studio-runs__note">{phaseTiming(result.waitingDurationMs, result.providerTiming)}</div>
              </td>
              <td>
                {result.runId !== undefined && (
                  <button type="button" className="button button--link" onClick={() => onReviewRun(result.runId!)}>
                    Review run
                  </button>
                )}
              </td>
            </>
          );
        }}
      />
    </div>
  );
}
