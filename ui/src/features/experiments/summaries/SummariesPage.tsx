import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import {
  experimentEvidenceQueries,
  summaryPdfPath,
  type SummariesIndex,
  type SummaryKind,
  type SummaryReport,
} from "../../../api/experimentEvidence";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualTable } from "../../../components/VirtualRows";
import { Collapsible, PageHeader } from "../parts";
import { PdfDownload } from "../PdfDownload";
import { experimentLabel } from "./summaryRules";
import "./summaries.css";
import { messageOf } from "../../../lib/readers";

type Selection = { kind: SummaryKind; id: string };

export default function SummariesPage() {
  const index = useQuery(experimentEvidenceQueries.summaries);
  return (
    <div className="page experiments">
      <PageHeader title="Summaries" />
      {index.isPending ? (
        <Busy label="Loading summaries…" />
      ) : index.isError ? (
        <Alert tone="error" className="experiments__error">
          {messageOf(index.error, "Could not load summaries")}
        </Alert>
      ) : (
        <SummaryBrowser index={index.data} />
      )}
    </div>
  );
}

function SummaryBrowser({ index }: { index: SummariesIndex }) {
  const [chosen, setChosen] = useState<Selection | null>(null);
  const firstDay = index.days[0];
  const selection = chosen ?? (firstDay !== undefined ? { kind: "daily" as const, id: firstDay } : null);
  const report = useQuery({
    ...experimentEvidenceQueries.summary(selection?.kind ?? "daily", selection?.id ?? ""),
    enabled: selection !== null,
  });

  function select(next: Selection) {
    // Choosing the shown summary again asks for it again (and so clears its error).
    if (selection !== null && selection.kind === next.kind && selection.id === next.id) void report.refetch();
    else setChosen(next);
  }
  const choice = (kind: SummaryKind, id: string, label: string) => {
    const pressed = selection !== null && selection.kind === kind && selection.id === id;
    return (
      <button
        key={kind + "\u0000" + id}
        type="button"
        className={"button summaries__choice" + (pressed ? " summaries__choice--current" : "")}
        aria-pressed={pressed}
        onClick={() => select({ kind, id })}
      >
        {label}
      </button>
    );
  };

  return (
    <>
      {index.days.length > 0 && (
        <div className="summaries__row" role="group" aria-label="Days">
          {index.days.map((day) => choice("daily", day, day))}
        </div>
      )}
      {index.comparisons.length > 0 && (
        <div className="summaries__row" role="group" aria-label="Comparisons">
          {index.comparisons.map((comparison) => choice("comparison", comparison.id, comparison.label || comparison.id))}
        </div>
      )}
      <Collapsible title={`Experiments (${index.experiments.length})`}>
        <div className="summaries__row">
          {index.experiments.map((experiment) => choice("experiment", experiment.cohortId, experimentLabel(experiment)))}
        </div>
      </Collapsible>
      {selection !== null &&
        (report.isFetching ? (
          <Busy label="Loading report…" />
        ) : report.isError ? (
          <Alert tone="error" className="experiments__error">
            {messageOf(report.error, "Could not load report")}
          </Alert>
        ) : report.data !== undefined ? (
          <SummaryView selection={selection} report={report.data} />
        ) : null)}
    </>
  );
}

function SummaryView({ selection, report }: { selection: Selection; report: SummaryReport }) {
  return (
    <article className="experiments__panel summaries__report" aria-label={report.title || selection.id}>
      <header className="summaries__head">
        <h2 className="experiments__section-title">{report.title ?? ""}</h2>
        <PdfDownload path={summaryPdfPath(selection.kind, selection.id)} fileStem={selection.id} />
      </header>
      {report.facts.length > 0 && (
        <dl className="summaries__facts">
          {report.facts.map(([label, value], i) => (
            <div key={i}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {report.needsOwner.length > 0 && (
        <div className="alert alert--warning summaries__owner" role="note" aria-label="Needs you">
          <strong>Needs you</strong>
          <ul>
            {report.needsOwner.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
        </div>
      )}
      {report.tables.map((table, i) => (
        <div key={i} className="summaries__table-wrap">
          <VirtualTable
            className="summaries__table"
            caption={table.title ?? ""}
            items={table.rows}
            rowHeight={22}
            head={
              <tr>
                {table.columns.map((column, c) => (
                  <th key={c} scope="col">
                    {column}
                  </th>
                ))}
              </tr>
            }
            render={(row) => row.map((cell, c) => <td key={c}>{cell}</td>)}
          />
        </div>
      ))}
    </article>
  );
}
