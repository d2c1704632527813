// The files and library pages both list model files, each known by its SHA-256.
import { DataTable, type Column } from "../../../components/DataTable";

/** Model files in the tall scroller, a row keyed by its file's SHA-256, or by its place where the file has none. */
export function HashedFilesTable<Row extends { sha256?: string }>({
  label,
  rows,
  columns,
  empty,
  rowHeight,
}: {
  label: string;
  rows: readonly Row[];
  columns: readonly Column<Row>[];
  empty: string;
  rowHeight: number;
}) {
  return (
    <DataTable
      label={label}
      rows={rows}
      columns={columns}
      empty={empty}
      emptyClassName="muted"
      rowHeight={rowHeight}
      scrollerClassName="virtual-rows__scroller--tall"
      rowKey={(row, index) => row.sha256 || String(index)}
    />
  );
}
