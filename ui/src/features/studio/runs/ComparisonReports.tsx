// The comparison part of the evaluation batches: load a persisted report, or run revisions on
// a batch and show the report it gives. The newest request decides what is shown.
import { useMutation } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { fetchComparison, runComparison, type ComparisonReport } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { TextField } from "../../../components/Field";
import { VirtualTable } from "../../../components/VirtualRows";
import { BATCH_TEXTS } from "./batchTexts";
import { LineView, type Line } from "./LineView";
import { phaseTiming, reportSummary, reportTime, resultOutcome } from "./runRules";
import { useLatestRequest } from "./useLatest";

interface ComparisonRequest {
  batchId: string;
  revisionIds: string[];
  reservationId: string;
  current: () => boolean;
}

export function ComparisonReports({ onReviewRun }: { onReviewRun: (runId: string) => void }) {
  const [reportId, setReportId] = useState("");
  const [batchId, setBatchId] = useState("");
  const [revisionIds, setRevisionIds] = useState("");
  const [reservationId, setReservationId] = useState("");
  const [report, setReport] = useState<ComparisonReport | null>(null);
  const [line, setLine] = useState<Line | null>(null);
  const beginReport = useLatestRequest();

  const comparison = useMutation({
    mutationFn: (request: ComparisonRequest) => runComparison(request.batchId, request.revisionIds, request.reservationId),
    onSuccess: (finished, { current }) => {
      if (!current()) return;
      setReport(finished);
      setLine({ tone: "status", text: BATCH_TEXTS.comparisonFinished });
    },
    onError: (error, { current }) => {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonRunFailed) });
    },
  });

  async function loadReport() {
    const id = reportId.trim();
    if (id === "") return;
    const current = beginReport();
    setLine(null);
    try {
      const loaded = await fetchComparison(id);
      if (current()) setReport(loaded);
    } catch (error) {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonLoadFailed) });
    }
  }

  function compare() {
    const ids = revisionIds
      .split(",")
      .map((id) => id.trim())
      .filter((id) => id !== "");
    const current = beginReport();
    setLine(null);
    comparison.mutate({ batchId: batchId.trim(), revisionIds: ids, reservationId: reservationId.trim(), current });
  }

  return (
    <>
      <h3 className="studio-runs__subtitle">Comparison report</h3>
      <div className="studio-runs__row">
        <input
          className="field__input"
          aria-label="Comparison report ID"
          placeholder="cmp-…"
          value={reportId}
          onChange={(event) => setReportId(event.target.value)}
        />
        <button type="button" className="button" disabled={reportId.trim() === ""} onClick={() => void loadReport()}>
          Load report
        </button>
      </div>
      <p className="studio-runs__note">Running a comparison may execute model-backed workflow nodes.</p>
      <TextField label="Batch ID" value={batchId} onChange={(event) => setBatchId(event.target.value)} />
      <TextField label="Revision IDs (comma-separated)" value={revisionIds} onChange={(event) => setRevisionIds(event.target.value)} />
      <TextField label="Reservation ID (optional)" value={reservationId} onChange={(event) => setReservationId(event.target.value)} />
      <button type="button" className="button button--primary" disabled={comparison.isPending} onClick={compare}>
        Run comparison
      </button>
      <LineView line={line} />
      {report !== null && <ReportView report={report} onReviewRun={onReviewRun} />}
    </>
  );
}

function ReportView({ report, onReviewRun }: { report: ComparisonReport; onReviewRun: (runId: string) => void }) {
  // One row per revision and task, in the report's order.
  const rows = useMemo(
    () =>
      report.revisions.flatMap((revision, r) =>
        revision.results.map((result, t) => ({ key: `${r}:${t}`, revisionId: revision.revisionId, result })),
      ),
    [report],
  );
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
