// The comparison part of the evaluation batches: load a persisted report, or run revisions on
// a batch and show the report it gives (useComparisonReport.ts).
import { useMemo, useState } from "react";
import type { ComparisonReport } from "../../../api/studioRuns";
import { TextField } from "../../../components/Field";
import { VirtualTable } from "../../../components/VirtualRows";
import { IdLoadRow } from "./IdLoadRow";
import { LineView } from "./LineView";
import { phaseTiming, reportSummary, reportTime, resultOutcome } from "./runRules";
import { useComparisonReport, type ComparisonForm } from "./useComparisonReport";

const FORM_FIELDS: { key: keyof ComparisonForm; label: string }[] = [
  { key: "batchId", label: "Batch ID" },
  { key: "revisionIds", label: "Revision IDs (comma-separated)" },
  { key: "reservationId", label: "Reservation ID (optional)" },
];

export function ComparisonReports({ onReviewRun }: { onReviewRun: (runId: string) => void }) {
  const [reportId, setReportId] = useState("");
  const [form, setForm] = useState<ComparisonForm>({ batchId: "", revisionIds: "", reservationId: "" });
  const { report, line, comparing, load, compare } = useComparisonReport();

  return (
    <>
      <h3 className="studio-runs__subtitle">Comparison report</h3>
      <IdLoadRow
        value={reportId}
        onChange={setReportId}
        label="Comparison report ID"
        placeholder="cmp-…"
        button="Load report"
        onLoad={(id) => void load(id)}
      />
      <p className="studio-runs__note">Running a comparison may execute model-backed workflow nodes.</p>
      {FORM_FIELDS.map(({ key, label }) => (
        <TextField
          key={key}
          label={label}
          value={form[key]}
          onChange={(event) => {
            const value = event.target.value;
            setForm((old) => ({ ...old, [key]: value }));
          }}
        />
      ))}
      <button type="button" className="button button--primary" disabled={comparing} onClick={() => compare(form)}>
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
        items={rows}
        rowHeight={44}
        rowKey={(row) => row.key}
        head={
          <tr>
            <th scope="col">Revision</th>
            <th scope="col">Task</th>
            <th scope="col">Outcome</th>
            <th scope="col">Duration</th>
            <th scope="col">Run</th>
          </tr>
        }
        render={(row) => {
          const { revisionId, result } = row;
          const { runId } = result;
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
                {runId !== undefined && (
                  <button type="button" className="button button--link" onClick={() => onReviewRun(runId)}>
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
