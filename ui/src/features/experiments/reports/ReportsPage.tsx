import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { experimentEvidenceQueries, reportPdfPath, REPORTS_PAGE_SIZE, type ExperimentReport } from "../../../api/experimentEvidence";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualRows } from "../../../components/VirtualRows";
import { Collapsible, PageHeader } from "../parts";
import { PdfDownload } from "../PdfDownload";
import { ReportChart } from "./ReportChart";
import { caseList, chartsOf, contextLine, pagerText, reconciliation } from "./reportRules";
import "./reports.css";
import { messageOf } from "../../../lib/readers";
import { localDateTime } from "../../../lib/localFormat";
import { useDrawnInSlices } from "../../../lib/drawnInSlices";

// Reports drawn in one task. Fifty drawn at once held the page for most of a second, a tab
// clicked meanwhile waiting for them all; a few at a time fill the first screen at once.
const REPORTS_PER_SLICE = 4;

export default function ReportsPage() {
  const [offset, setOffset] = useState(0);
  const page = useQuery(experimentEvidenceQueries.reports(offset));

  let body;
  if (page.isPending) body = <Busy label="Loading experiment reports…" />;
  else if (page.isError) {
    body = (
      <Alert tone="error" className="experiments__error">
        {messageOf(page.error, "Could not load reports")}
      </Alert>
    );
  } else {
    const { reports, hasMore } = page.data;
    const pager = (
      <Pager
        offset={offset}
        shown={reports.length}
        hasMore={hasMore}
        onPrevious={() => setOffset(Math.max(0, offset - REPORTS_PAGE_SIZE))}
        onNext={() => setOffset(offset + REPORTS_PAGE_SIZE)}
      />
    );
    body = (
      <>
        {pager}
        {reports.length === 0 ? (
          <p className="reports__muted">{offset === 0 ? "No SQL-backed experiment reports yet." : "No reports on this page."}</p>
        ) : (
          <>
            <ReportList key={offset} reports={reports} />
            {pager}
          </>
        )}
      </>
    );
  }

  return (
    <div className="page experiments">
      <PageHeader title="Experiment reports" />
      {body}
    </div>
  );
}

/** A page's reports, drawn a few at a time; a new page starts again from its first. */
function ReportList({ reports }: { reports: ExperimentReport[] }) {
  const drawn = useDrawnInSlices(reports.length, REPORTS_PER_SLICE);
  return reports.slice(0, drawn).map((report, index) => <ReportView key={(report.id ?? "") + "\u0000" + index} report={report} />);
}

function Pager({
  offset,
  shown,
  hasMore,
  onPrevious,
  onNext,
}: {
  offset: number;
  shown: number;
  hasMore: boolean;
  onPrevious: () => void;
  onNext: () => void;
}) {
  return (
    <nav className="reports__pager" aria-label="Report pages">
      <button type="button" className="button" disabled={offset === 0} onClick={onPrevious}>
        Previous
      </button>
      <span>{pagerText(offset, shown)}</span>
      <button type="button" className="button" disabled={!hasMore} onClick={onNext}>
        Next
      </button>
    </nav>
  );
}

function dateTimeText(value: number | string | undefined): string {
  if (value === undefined) return "";
  const time = new Date(value);
  return Number.isNaN(time.getTime()) ? String(value) : localDateTime(time);
}

function ReportView({ report }: { report: ExperimentReport }) {
  const { payload } = report;
  const id = report.id ?? "";
  const title = payload.summary || id;
  const state = reconciliation(payload);
  const cases = caseList(payload);
  const { configuration, metrics } = payload;
  const { records, acceptanceRecord: acceptance } = payload.evidence;
  const omitted = payload.evidence.omittedRecords ?? 0;
  // Read once per report: a chart keeps its drawing while its rows are the same.
  const charts = useMemo(() => chartsOf(payload), [payload]);
  return (
    <article className="experiments__panel reports__report" aria-label={title}>
      <header className="reports__report-head">
        <div>
          <h2 className="experiments__section-title">{title}</h2>
          <p className="reports__muted">
            {report.repository ?? ""} · {dateTimeText(report.generatedAt)}
          </p>
        </div>
        {id !== "" && <PdfDownload path={reportPdfPath(id)} fileStem={id} />}
      </header>
      {state.kind === "banner" && (
        <div className="alert alert--warning reports__banner" role="alert">
          {state.lines.map((line, i) => (
            <p key={i}>{line}</p>
          ))}
        </div>
      )}
      {state.kind === "notice" && (
        <Alert tone="info" className="reports__banner">
          {state.text}
        </Alert>
      )}
      {charts.map((chart, index) => (
        <section key={chart.key + "\u0000" + index} className="reports__chart" aria-label={chart.title}>
          <h3 className="reports__chart-title">{chart.title}</h3>
          <ReportChart chart={chart} />
          <p className="reports__context">{contextLine(payload, chart.queryId)}</p>
        </section>
      ))}
      {cases !== null && (
        <section className="reports__cases" aria-label={cases.heading}>
          <h3 className="reports__chart-title">{cases.heading}</h3>
          <VirtualRows
            ordered
            items={cases.items}
            label={cases.heading}
            className="reports__case-list"
            rowHeight={22}
            render={(line) => line}
          />
          {cases.note !== null && <p className="reports__muted">{cases.note}</p>}
        </section>
      )}
      <Collapsible title="Frozen configuration and runtime identity">
        <dl className="reports__grid">
          {Object.entries(configuration).map(([key, value]) => (
            <div key={key}>
              <dt>{key}</dt>
              <dd>{value || "—"}</dd>
            </div>
          ))}
        </dl>
      </Collapsible>
      <Collapsible title={`Item evidence · ${records.length} record(s)`}>
        <VirtualRows
          items={records}
          label="Item evidence"
          className="reports__records"
          rowHeight={22}
          render={(record) => {
            const failure = record.failureClass ?? "";
            return (
              <>
                {record.caseId ?? ""}: {record.outcome ?? ""}
                {failure !== "" && ` (${failure})`}
                {` · record ${record.recordId ?? ""} · ${record.contentHash ?? ""}`}
              </>
            );
          }}
        />
        {omitted > 0 && <p className="reports__muted">{omitted} additional records are included in SQL provenance.</p>}
      </Collapsible>
      {acceptance !== undefined && (
        <p className="reports__muted">
          Acceptance SQL record: {acceptance.recordId ?? ""} · {acceptance.contentHash ?? ""}
        </p>
      )}
      <dl className="reports__grid reports__metrics" aria-label="Metrics">
        {Object.entries(metrics).map(([key, value]) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{value ?? ""}</dd>
          </div>
        ))}
      </dl>
      <p className="reports__muted reports__fingerprint">Evidence: {report.evidenceFingerprint ?? ""}</p>
    </article>
  );
}
