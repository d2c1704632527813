// The old-runs table's columns: a pick box, the sortable measures and the run's own fields.
import type { KeyboardEvent, MouseEvent } from "react";
import type { ArchiveRow } from "../../api/live";
import type { Column } from "../../components/DataTable";
import { monthDayTime, rowId } from "./liveRules";

export type ArchiveOrder = { sort: string; dir: "asc" | "desc" };

type Sortable = { key: string; label: string; cell: (row: ArchiveRow) => string | number };

const STARTED: Sortable = { key: "startedAt", label: "Started", cell: (row) => monthDayTime(row.startedAt) };

const MEASURES: Sortable[] = [
  { key: "wallSeconds", label: "Wall s", cell: (row) => row.wallSeconds ?? "–" },
  { key: "toolCalls", label: "Calls", cell: (row) => row.toolCalls ?? "" },
  { key: "outputTokens", label: "Tokens", cell: (row) => row.outputTokens ?? "" },
];

const endedOf = (row: ArchiveRow) => row.stopReason || row.status || "";

// A click or key in the pick box's cell picks, and must not open the row as well.
const keepFromRow = {
  onClick: (event: MouseEvent) => event.stopPropagation(),
  onKeyDown: (event: KeyboardEvent) => event.stopPropagation(),
};

function sortColumn(column: Sortable, order: ArchiveOrder, onSort: (key: string) => void): Column<ArchiveRow> {
  const active = order.sort === column.key;
  return {
    header: (
      <button type="button" className="button button--link" onClick={() => onSort(column.key)}>
        {column.label}
        {active ? (order.dir === "asc" ? " ↑" : " ↓") : ""}
      </button>
    ),
    headerProps: { "aria-sort": active ? (order.dir === "asc" ? "ascending" : "descending") : undefined },
    cell: column.cell,
  };
}

export function archiveColumns({
  order,
  onSort,
  picked,
  onTogglePick,
}: {
  order: ArchiveOrder;
  onSort: (key: string) => void;
  picked: readonly string[];
  onTogglePick: (id: string) => void;
}): Column<ArchiveRow>[] {
  return [
    {
      header: null,
      headerProps: { "aria-label": "Pick" },
      cellProps: () => keepFromRow,
      cell: (row) => {
        const id = rowId(row);
        return (
          <input type="checkbox" aria-label={"Pick " + (row.id ?? id)} checked={picked.includes(id)} onChange={() => onTogglePick(id)} />
        );
      },
    },
    { ...sortColumn(STARTED, order, onSort), cellProps: () => ({ className: "mono" }) },
    {
      header: "App",
      cell: (row) => (
        <>
          {row.app ?? ""}
          {row.kind === "experiment" && <small className="live__exp"> exp</small>}
        </>
      ),
    },
    { header: "Stage", cell: (row) => row.stage ?? "" },
    {
      header: "Ended on",
      cellProps: (row) => ({ className: endedOf(row) === "verified_tool" ? "live__verified" : undefined }),
      cell: endedOf,
    },
    ...MEASURES.map((column) => sortColumn(column, order, onSort)),
  ];
}
