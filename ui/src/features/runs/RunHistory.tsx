import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { History } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { PAGE_SIZES, runsQueries, type Run } from "../../api/runs";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { EmptyState } from "../../components/EmptyState";
import { VirtualRows } from "../../components/VirtualRows";
import { messageOf } from "../../lib/readers";
import { RunCard, runIdOf } from "./RunCard";
import { LoopsSection } from "./LoopsSection";
import { OperatorEvidenceSection } from "./OperatorEvidenceSection";
import { RunEvidencePanel } from "./RunEvidencePanel";
import { deriveStatus } from "./runRules";
import { useOpenRun } from "./useOpenRun";

const REFRESH_MS = 5000;
const STATUS_FILTERS = ["queued", "running", "completed", "failed"];

export function RunHistory() {
  const [pageSize, setPageSize] = useState<number>(50);
  const [search, setSearch] = useState("");
  const [statusFilter, setStatusFilter] = useState("");

  const runsQuery = useQuery({ ...runsQueries.list(pageSize), refetchInterval: REFRESH_MS, placeholderData: keepPreviousData });
  const evidenceQuery = useQuery({ ...runsQueries.summary, refetchInterval: REFRESH_MS });
  const loopsQuery = useQuery({ ...runsQueries.loops, refetchInterval: REFRESH_MS });

  // The last list that arrived stays shown through failed refreshes and page-size changes.
  const [runs, setRuns] = useState<Run[] | null>(null);
  useEffect(() => {
    if (runsQuery.data !== undefined) setRuns(runsQuery.data);
  }, [runsQuery.data]);

  const { shown, opening, expanded, open: openRun, close: closeRun, toggleTask } = useOpenRun();
  // A run being opened shows its id before its record arrives.
  const evidence = opening !== null ? { runId: opening, run: null } : shown;

  function refresh() {
    void runsQuery.refetch();
    void evidenceQuery.refetch();
    void loopsQuery.refetch();
  }

  // The box answers each key at once; the cards follow the deferred text, so typing costs the filter alone.
  const needle = useDeferredValue(search).trim().toLowerCase();
  const visible = useMemo(
    () =>
      (runs ?? []).filter((run) => {
        if (statusFilter !== "" && deriveStatus(run) !== statusFilter) return false;
        if (needle === "") return true;
        return runIdOf(run).toLowerCase().includes(needle) || (run.projectId ?? "").toLowerCase().includes(needle);
      }),
    [runs, statusFilter, needle],
  );
  const latestOpen = useRef(openRun);
  latestOpen.current = openRun;
  const onOpen = useCallback((runId: string) => void latestOpen.current(runId), []);

  return (
    <div className="page runs">
      <header className="page__header runs__header">
        <h1 className="page__title">Runs</h1>
        <select
          aria-label="Page size"
          className="runs__page-size"
          value={pageSize}
          onChange={(event) => setPageSize(Number(event.target.value))}
        >
          {PAGE_SIZES.map((size) => (
            <option key={size} value={size}>
              {size} runs
            </option>
          ))}
        </select>
        <button type="button" className="button" onClick={refresh}>
          Refresh
        </button>
      </header>
      <div className="runs__filters">
        <input
          type="search"
          aria-label="Search runs"
          placeholder="Search by run ID or project…"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <select aria-label="Status filter" value={statusFilter} onChange={(event) => setStatusFilter(event.target.value)}>
          <option value="">All statuses</option>
          {STATUS_FILTERS.map((status) => (
            <option key={status} value={status}>
              {status}
            </option>
          ))}
        </select>
      </div>

      {evidenceQuery.data != null && <OperatorEvidenceSection evidence={evidenceQuery.data} />}

      {evidence !== null && (
        <RunEvidencePanel runId={evidence.runId} run={evidence.run} expanded={expanded} onToggleTask={toggleTask} onClose={closeRun} />
      )}

      {loopsQuery.data !== undefined && loopsQuery.data.length > 0 && <LoopsSection loops={loopsQuery.data} />}

      {runsQuery.isError && <Alert tone="error">{messageOf(runsQuery.error, "Failed to load runs")}</Alert>}

      {runs === null ? (
        runsQuery.isError ? null : (
          <Busy />
        )
      ) : runs.length === 0 ? (
        <EmptyState icon={History} title="No runs yet" description="Runs will appear here once the corvane starts executing tasks" />
      ) : visible.length === 0 ? (
        <p className="runs__no-match">No runs match your filter.</p>
      ) : (
        <VirtualRows
          items={visible}
          label="Runs"
          className="runs__cards"
          scrollerClassName="virtual-rows__scroller--tall"
          rowHeight={96}
          gap={8}
          rowKey={(run, index) => runIdOf(run) + "\u0000" + index}
          render={(run) => <RunCard run={run} current={shown?.runId === runIdOf(run)} onOpen={onOpen} />}
        />
      )}
    </div>
  );
}
