// A table of records with its columns declared once: each column's heading, its cell and an
// optional class for both. It draws through VirtualTable, so a short table is a plain table
// and a long one keeps only the rows in view, with the same markup either way.
import type { HTMLAttributes, Key, ReactNode, RefObject, TdHTMLAttributes, ThHTMLAttributes } from "react";
import { VirtualTable } from "./VirtualTable";

export type Column<Row> = {
  /** The column heading: text, or a node (e.g. a visually hidden "Actions"). */
  header: ReactNode;
  cell: (row: Row, index: number) => ReactNode;
  /** Put on the heading and on every cell of the column. */
  className?: string;
  /** The heading's own attributes: its sort state, a name for a heading with no text. */
  headerProps?: ThHTMLAttributes<HTMLTableCellElement>;
  /** A cell's own attributes: a class that depends on the row, handlers that keep a click from the row. */
  cellProps?: (row: Row, index: number) => TdHTMLAttributes<HTMLTableCellElement>;
};

export type DataTableProps<Row> = {
  rows: readonly Row[];
  columns: readonly Column<Row>[];
  /** Unique and stable per row: an id, with the index only where ids may repeat. */
  rowKey: (row: Row, index: number) => Key;
  /** The table's accessible name, where it has no caption. */
  label?: string;
  caption?: ReactNode;
  /** Shown instead of the table when there are no rows; left out, an empty table keeps its headings. */
  empty?: ReactNode;
  /** The class of the empty text; the shared empty-state text style unless the screen has its own. */
  emptyClassName?: string;
  className?: string;
  /** A row's own attributes: its accessible name, class, selection state, handlers. */
  rowProps?: (row: Row, index: number) => HTMLAttributes<HTMLTableRowElement>;
  /** The row height in pixels for the window of a long table: exact with `fixedHeight`, else a first guess. */
  rowHeight?: number;
  fixedHeight?: boolean;
  /** Up to this many rows draw plainly, with no scroll box of their own. */
  plainUpTo?: number;
  scrollerClassName?: string;
  scrollerRef?: RefObject<HTMLDivElement | null>;
  /** A row to bring into view when the table appears, and whenever this changes. */
  reveal?: number;
  onScroll?: () => void;
};

export function DataTable<Row>({
  rows,
  columns,
  rowKey,
  empty,
  emptyClassName = "empty-state__text",
  rowProps,
  className = "data-table",
  ...windowing
}: DataTableProps<Row>) {
  if (rows.length === 0 && empty !== undefined) return <p className={emptyClassName}>{empty}</p>;
  return (
    <VirtualTable
      {...windowing}
      className={className}
      items={rows}
      rowKey={rowKey}
      rowProps={rowProps}
      head={
        <tr>
          {columns.map((column, index) => (
            <th key={index} scope="col" className={column.className} {...column.headerProps}>
              {column.header}
            </th>
          ))}
        </tr>
      }
      render={(row, index) =>
        columns.map((column, columnIndex) => (
          <td key={columnIndex} className={column.className} {...column.cellProps?.(row, index)}>
            {column.cell(row, index)}
          </td>
        ))
      }
    />
  );
}
