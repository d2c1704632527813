// The pieces every analysis section shares: its frame with the query context, the drill-down
// list and the plain result table.
import { Download } from "lucide-react";
import { type ReactNode } from "react";
import { type AnalysisCells, type AnalysisResult, type DrilldownRow } from "../../../api/experimentAnalysis";
import { saveTextFile } from "../../../lib/download";
import { DataTable, type Column } from "../../../components/DataTable";
import { VirtualRows } from "../../../components/VirtualRows";
import { ErrorBox } from "../parts";
import { csvFileName, resultCsv } from "./analysisRules";

export interface DrillState {
  label: string;
  rows: DrilldownRow[];
  error: string | null;
}

export function Section({
  title,
  result,
  context,
  children,
}: {
  title: string;
  result: AnalysisResult<{ cells: AnalysisCells }>;
  context: string;
  children: ReactNode;
}) {
  const id = "analysis-" + result.queryId;
  return (
    <section className="experiments__panel analysis__section" aria-labelledby={id}>
      <div className="analysis__section-head">
        <h2 id={id} className="experiments__section-title">
          {title}
        </h2>
        <button
          type="button"
          className="button"
          aria-label={`Export CSV: ${title}`}
          onClick={() => saveTextFile(csvFileName(result), resultCsv(result), "text/csv")}
        >
          <Download size={14} aria-hidden="true" />
          Export CSV
        </button>
      </div>
      <p className="analysis__context">{context}</p>
      {children}
    </section>
  );
}

export function DrillSection({ drill, onClose }: { drill: DrillState; onClose: () => void }) {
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
          items={drill.rows}
          label="Records"
          className="analysis__records"
          rowHeight={22}
          render={(row) =>
            `${row.case_id ?? ""} · run ${row.run_id ?? ""} · ${row.outcome ?? ""} · ${(row.content_hash ?? "").slice(0, 12)}`
          }
        />
      )}
    </section>
  );
}

/** The analysis tables' one look: a windowed table of the result's rows, keyed by position. */
export function AnalysisTable<Row>({ rows, columns }: { rows: readonly Row[]; columns: readonly Column<Row>[] }) {
  return <DataTable className="analysis__table" rows={rows} columns={columns} rowKey={(_row, index) => index} rowHeight={28} />;
}

/** A table of cells already written as text, under its headings; the empty text when there are no rows. */
export function SimpleTable({ empty, headers, rows }: { empty: string; headers: string[]; rows: string[][] }) {
  if (rows.length === 0) return <p className="analysis__empty">{empty}</p>;
  return (
    <div className="analysis__scroll">
      <AnalysisTable rows={rows} columns={headers.map((header, index) => ({ header, cell: (row: string[]) => row[index] }))} />
    </div>
  );
}
