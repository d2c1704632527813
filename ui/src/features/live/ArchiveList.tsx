import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { ARCHIVE_PAGE_SIZE, liveQueries, type ArchiveFacets, type ArchiveQuery } from "../../api/live";
import { Alert } from "../../components/Alert";
import { DataTable } from "../../components/DataTable";
import { Tabs } from "../../components/Tabs";
import { pickedRowProps } from "./pick";
import { archiveColumns, type ArchiveOrder } from "./archiveColumns";
import { nextSort, pagerText, rowId, togglePick, type Selection } from "./liveRules";
import { messageOf } from "../../lib/readers";
import { present } from "../../lib/present";

const SEARCH_DELAY_MS = 250;

const KINDS: { value: string; label: string }[] = [
  { value: "", label: "All" },
  { value: "experiment", label: "Experiments" },
  { value: "app", label: "App jobs" },
  { value: "unclassified", label: "Unclassified" },
];

const SELECTORS: { facet: keyof ArchiveFacets & keyof ArchiveQuery; label: string }[] = [
  { facet: "app", label: "App" },
  { facet: "stage", label: "Stage" },
  { facet: "status", label: "Outcome" },
  { facet: "model", label: "Model" },
];

type Filters = Pick<ArchiveQuery, "kind" | "app" | "stage" | "status" | "model">;

export function ArchiveList({
  selection,
  onPick,
  onCompare,
}: {
  selection: Selection | null;
  onPick: (id: string) => void;
  onCompare: (a: string, b: string) => void;
}) {
  const [filters, setFilters] = useState<Filters>({});
  const [typed, setTyped] = useState("");
  const [search, setSearch] = useState("");
  const [order, setOrder] = useState<ArchiveOrder>({ sort: "startedAt", dir: "desc" });
  const [offset, setOffset] = useState(0);
  const [picked, setPicked] = useState<string[]>([]);

  useEffect(() => {
    const timer = setTimeout(() => {
      const next = typed.trim();
      if (next === search) return;
      setSearch(next);
      setOffset(0);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, search]);

  const query: ArchiveQuery = { offset, ...order, ...filters, q: search };
  // Each choice is its own query: a late page for an older choice never shows under a newer one.
  const archive = useQuery({ ...liveQueries.archive(query), placeholderData: keepPreviousData });
  const page = archive.data;
  const facets = page?.facets;

  function setFilter(key: keyof Filters, value: string) {
    setFilters((current) => ({ ...current, [key]: value === "" ? undefined : value }));
    setOffset(0);
  }

  const current = selection !== null && selection.archived ? selection.id : null;
  const rows = page?.runs ?? [];
  const total = page?.total ?? 0;

  return (
    <div className="live-archive">
      <ArchiveFilters filters={filters} facets={facets} typed={typed} onTyped={setTyped} onFilter={setFilter} />
      {archive.isError && <Alert tone="error">{messageOf(archive.error, "The archive is unavailable")}</Alert>}
      <DataTable
        className="data-table live__table"
        label="Old runs"
        rows={rows}
        columns={archiveColumns({
          order,
          onSort: (key) => (setOrder(nextSort(order, key)), setOffset(0)),
          picked,
          onTogglePick: (id) => setPicked((list) => togglePick(list, id)),
        })}
        rowKey={(row, index) => rowId(row) + "\u0000" + index}
        rowProps={(row) => pickedRowProps(rowId(row), current, onPick)}
      />
      {page !== undefined && rows.length === 0 && <p className="live__empty">No runs match.</p>}
      <div className="live-archive__pager">
        <button
          type="button"
          className="button button--ghost"
          disabled={offset === 0}
          onClick={() => setOffset(Math.max(0, offset - ARCHIVE_PAGE_SIZE))}
        >
          Previous
        </button>
        <span role="status">{pagerText(offset, rows.length, total)}</span>
        <button
          type="button"
          className="button button--ghost"
          disabled={offset + ARCHIVE_PAGE_SIZE >= total}
          onClick={() => setOffset(offset + ARCHIVE_PAGE_SIZE)}
        >
          Next
        </button>
        <button
          type="button"
          className="button"
          disabled={picked.length !== 2}
          onClick={() => onCompare(present(picked[0], "a first run to compare"), present(picked[1], "a second run to compare"))}
        >
          Compare selected
        </button>
      </div>
    </div>
  );
}

/** The kind tabs with their counts, the search box and one selector per facet. */
function ArchiveFilters({
  filters,
  facets,
  typed,
  onTyped,
  onFilter,
}: {
  filters: Filters;
  facets: ArchiveFacets | undefined;
  typed: string;
  onTyped: (text: string) => void;
  onFilter: (key: keyof Filters, value: string) => void;
}) {
  const kindCount = (value: string) => {
    const counts = facets?.kind ?? {};
    return value === "" ? Object.values(counts).reduce((sum, n) => sum + n, 0) : (counts[value] ?? 0);
  };
  return (
    <>
      <Tabs
        label="Kinds"
        value={filters.kind ?? ""}
        onChange={(value) => onFilter("kind", value)}
        options={KINDS.map((kind) => ({ value: kind.value, label: kind.label + " " + kindCount(kind.value) }))}
      />
      <input
        className="field__input"
        aria-label="Search old runs"
        placeholder="Search id, app, model, outcome, experiment…"
        value={typed}
        onChange={(event) => onTyped(event.target.value)}
      />
      <div className="live-archive__filters">
        {SELECTORS.map(({ facet, label }) => (
          <label key={facet}>
            {label}{" "}
            <select value={filters[facet] ?? ""} onChange={(event) => onFilter(facet, event.target.value)}>
              <option value="">all</option>
              {Object.entries(facets?.[facet] ?? {}).map(([value, count]) => (
                <option key={value} value={value}>
                  {value} ({count})
                </option>
              ))}
            </select>
          </label>
        ))}
      </div>
    </>
  );
}
