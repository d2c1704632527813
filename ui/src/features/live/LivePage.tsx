import { useQuery, useQueryClient } from "@tanstack/react-query";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useChatUiUrl } from "../../api/chat";
import {
  fetchComparison,
  fetchLiveSnapshot,
  fetchTrace,
  liveKeys,
  type Comparison,
  type JobTrace,
  type LiveFeed,
} from "../../api/live";
import { Alert } from "../../components/Alert";
import { Tabs } from "../../components/Tabs";
import { VirtualTable } from "../../components/VirtualRows";
import { ArchiveList } from "./ArchiveList";
import { ComputeResources } from "./ComputeResources";
import { DelegatedJobs } from "./DelegatedJobs";
import { ComparisonView, TelemetryView, TimelineView } from "./TraceViews";
import { callCountText, changedTelemetry, chooseJob, rowId, stageClock, timeOfDay, toolBudget, type Selection } from "./liveRules";
import { pickHandlers } from "./pick";
import "./live.css";
import { messageOf } from "../../lib/readers";

const FEED_MS = 2000;
const HIGHLIGHT_MS = 1500;

const VERDICT_TONE: Record<string, string> = { progressing: "good", watching: "muted", "would cut": "bad" };

export default function LivePage() {
  const queryClient = useQueryClient();
  const chatUrl = useChatUiUrl();
  const snapshot = useQuery({ queryKey: liveKeys.snapshot, queryFn: ({ signal }) => fetchLiveSnapshot(signal), refetchInterval: FEED_MS });

  const [selection, setSelection] = useState<Selection | null>(null);
  const [followNewest, setFollowNewest] = useState(true);
  const [autoScroll, setAutoScroll] = useState(true);
  const [listTab, setListTab] = useState<"live" | "archive">("live");
  const [detailTab, setDetailTab] = useState<"timeline" | "telemetry">("timeline");
  const [comparison, setComparison] = useState<Comparison | null>(null);
  const [compareError, setCompareError] = useState<string | null>(null);
  const compareSequence = useRef(0);

  const trace = useQuery({
    queryKey: liveKeys.trace(selection?.id ?? "", selection?.archived ?? false),
    queryFn: ({ signal }) => fetchTrace(selection!.id, selection!.archived, signal),
    enabled: selection !== null,
    staleTime: Infinity,
    // A trace belongs to one choice; coming back to a job loads it afresh.
    gcTime: 0,
  });

  // After each feed refresh: choose the job to show, then reload its trace. A trace that came back
  // unchanged under a feed that has not changed since has nothing new, so it is not asked again
  // until the feed moves; a trace just chosen, or one that last changed, is always asked again.
  const latest = useRef({ selection, followNewest, refetchTrace: trace.refetch, traceData: trace.data });
  latest.current = { selection, followNewest, refetchTrace: trace.refetch, traceData: trace.data };
  const lastFeed = useRef<LiveFeed | undefined>(undefined);
  const settled = useRef({ job: "", unchanged: false });
  useEffect(() => {
    const feed = snapshot.data?.feed;
    if (feed === undefined || snapshot.isError) return;
    setCompareError(null);
    const feedMoved = feed !== lastFeed.current;
    lastFeed.current = feed;
    const { selection: current, followNewest: follow, refetchTrace, traceData } = latest.current;
    const next = chooseJob(current, follow, feed);
    if (next !== null && (current === null || current.id !== next.id || current.archived !== next.archived)) setSelection(next);
    else if (current !== null) {
      const job = (current.archived ? "archive:" : "live:") + current.id;
      if (!feedMoved && settled.current.job === job && settled.current.unchanged) return;
      void refetchTrace().then((result) => {
        // Replies are shared structurally, so an equal reply keeps the very same data.
        settled.current = { job, unchanged: result.status === "success" && traceData !== undefined && result.data === traceData };
      });
    }
  }, [snapshot.dataUpdatedAt, snapshot.data, snapshot.isError]);

  const highlighted = useTelemetryHighlight(trace.data, trace.dataUpdatedAt, selection);

  const pick = useCallback((id: string, archived: boolean) => {
    if (id === "") return;
    setSelection({ id, archived });
    setFollowNewest(false);
    setComparison(null);
    compareSequence.current += 1;
  }, []);
  const pickLive = useCallback((id: string) => pick(id, false), [pick]);

  async function compare(a: string, b: string) {
    const sequence = ++compareSequence.current;
    try {
      const result = await queryClient.fetchQuery({ queryKey: liveKeys.comparison(a, b), queryFn: ({ signal }) => fetchComparison(a, b, signal), staleTime: 0 });
      if (sequence !== compareSequence.current) return;
      setComparison(result);
      setCompareError(null);
    } catch (error) {
      if (sequence !== compareSequence.current) return;
      setCompareError(messageOf(error, "The comparison failed"));
    }
  }

  const feedError = snapshot.isError ? messageOf(snapshot.error, "The live feed is unavailable") : null;
  const error = compareError ?? feedError;
  const feed = snapshot.data?.feed;
  const pill = error !== null ? "feed unavailable" : feed !== undefined ? "live · " + (feed.totalJobs ?? "0") + " jobs" : "connecting…";

  return (
    <div className="page live">
      <header className="live__header">
        <div className="live__title">
          <h1 className="page__title">Live activity</h1>
          <p className="live__subtitle">REZ traces and Corvane compute lanes</p>
        </div>
        {typeof chatUrl === "string" && (
          <a className="button button--ghost" href={chatUrl} target="_blank" rel="noopener noreferrer">
            View in chat UI
          </a>
        )}
        <span className={"live__pill live__pill--" + (error !== null ? "bad" : feed !== undefined ? "good" : "muted")} role="status">
          {pill}
        </span>
      </header>

      <DelegatedJobs chatUrl={chatUrl ?? null} />

      {error !== null && <Alert tone="error">{error}</Alert>}

      <ComputeResources snapshot={snapshot.data} />

      <div className="live__columns">
        <section className="live__list" aria-label="Jobs">
          <Tabs
            label="Job lists"
            value={listTab}
            onChange={setListTab}
            options={[
              { value: "live", label: "Live" },
              { value: "archive", label: "Old runs" },
            ]}
          />
          {listTab === "live" ? (
            <LiveList feed={feed} selection={selection} onPick={pickLive} />
          ) : (
            <ArchiveList selection={selection} onPick={(id) => pick(id, true)} onCompare={(a, b) => void compare(a, b)} />
          )}
        </section>

        <section className="live__detail" aria-label="Job detail">
          <div className="live__detail-head">
            <Tabs
              label="Detail"
              value={detailTab}
              onChange={(tab) => {
                setDetailTab(tab);
                setComparison(null);
                compareSequence.current += 1;
              }}
              options={[
                { value: "timeline", label: "Timeline" },
                { value: "telemetry", label: "Telemetry" },
              ]}
            />
            <button type="button" className="button button--ghost" aria-pressed={followNewest} onClick={() => setFollowNewest((on) => !on)}>
              Follow newest
            </button>
            <button type="button" className="button button--ghost" aria-pressed={autoScroll} onClick={() => setAutoScroll((on) => !on)}>
              Auto-scroll
            </button>
          </div>
          {trace.data !== undefined && <p className="live__detail-line mono">{detailLine(trace.data)}</p>}
          {comparison !== null ? (
            <ComparisonView
              comparison={comparison}
              onClose={() => {
                setComparison(null);
                compareSequence.current += 1;
              }}
            />
          ) : detailTab === "timeline" ? (
            <TimelineView key={trace.data?.id ?? ""} trace={trace.data} autoScroll={autoScroll} />
          ) : (
            <TelemetryView trace={trace.data} highlighted={highlighted} />
          )}
        </section>
      </div>

      <p className="live__footnote">
        The verdict is a preview of the progress rule (display only): this page never cancels or changes a job. tok/s = output tokens ÷ (wall − tool wait), so it includes
        prompt processing.
      </p>
    </div>
  );
}

function detailLine(trace: JobTrace): string {
  return [(trace.id ?? "").slice(-8), trace.status ?? "", trace.stopReason ?? "", callCountText(trace)].join(" · ");
}

/** Rows whose value changed since the job's previous trace load, lit for a moment. */
function useTelemetryHighlight(trace: JobTrace | undefined, updatedAt: number, selection: Selection | null): ReadonlySet<string> {
  const memory = useRef<{ job: string; values: ReadonlyMap<string, string> }>({ job: "", values: new Map() });
  const [highlighted, setHighlighted] = useState<ReadonlySet<string>>(new Set());
  const job = selection === null ? "" : (selection.archived ? "archive:" : "live:") + selection.id;
  useEffect(() => {
    if (memory.current.job !== job) {
      memory.current = { job, values: new Map() };
      setHighlighted(new Set());
    }
    if (trace === undefined) return;
    const { changed, values } = changedTelemetry(memory.current.values, trace);
    memory.current = { job, values };
    if (changed.size === 0) return;
    setHighlighted(changed);
    const timer = setTimeout(() => setHighlighted(new Set()), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [trace, updatedAt, job]);
  return highlighted;
}

function Bar({ label, percent, text }: { label: string; percent: number; text: string }) {
  return (
    <div className="live__bar">
      <div className="live__bar-label">
        <span>{label}</span>
        <span className="mono">{text}</span>
      </div>
      <div className="live__bar-track" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className={"live__bar-fill" + (percent > 85 ? " live__bar-fill--hot" : "")} style={{ width: percent + "%" }} />
      </div>
    </div>
  );
}

// Memoised: a refresh that brings the same feed leaves the lists alone.
const LiveList = memo(function LiveList({ feed, selection, onPick }: { feed: LiveFeed | undefined; selection: Selection | null; onPick: (id: string) => void }) {
  if (feed === undefined) return null;
  const current = selection !== null && !selection.archived ? selection.id : null;
  return (
    <>
      <h2 className="live__heading">Running now</h2>
      {feed.running.length === 0 ? (
        <p className="live__empty">No active jobs are reported by the REZ trace feed. Corvane provider lanes and configured LAN GPU inventory are shown above.</p>
      ) : (
        <div className="live__cards">
          {feed.running.map((row, index) => {
            const id = rowId(row);
            const verdict = row.preview?.verdict ?? "";
            const stage = row.stage ?? "";
            const clock = stageClock(row);
            const budget = toolBudget(row);
            return (
              <div
                key={id + "\u0000" + index}
                className={"live-card" + (current === id ? " live-card--current" : "")}
                role="button"
                aria-label={"Running job " + (row.id ?? "")}
                aria-pressed={current === id}
                {...pickHandlers(() => onPick(id))}
              >
                <div className="live-card__head">
                  <strong className="mono">{row.id ?? ""}</strong>
                  <span className={"live__badge" + (stage === "repair" ? " live__badge--repair" : "")}>{stage}</span>
                  <span className={"live__verdict live__tone--" + (VERDICT_TONE[verdict] ?? "muted")}>{verdict}</span>
                </div>
                <div className="live-card__reason">
                  {row.preview?.reason ?? ""} · {row.model ?? ""}
                </div>
                <Bar label="Stage clock" {...clock} />
                <Bar label="Tool calls" {...budget} />
                <div className="live-card__tiles">
                  <div>
                    <span>Tool now</span>
                    <strong>{row.currentTool || "–"}</strong>
                  </div>
                  <div>
                    <span>Edit applied</span>
                    <strong>{row.edited === true ? "yes" : "no"}</strong>
                  </div>
                  <div>
                    <span>Out tokens</span>
                    <strong>{row.outputTokens ?? "–"}</strong>
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      )}
      <h2 className="live__heading">Recent jobs</h2>
      <VirtualTable
        className="data-table live__table"
        label="Recent jobs"
        count={feed.recent.length}
        rowHeight={30}
        rowKey={(index) => rowId(feed.recent[index]!) + "\u0000" + index}
        head={
          <tr>
            <th>Started</th>
            <th>Stage</th>
            <th>Ended on</th>
            <th>Wall s</th>
            <th>Calls</th>
            <th>tok/s</th>
          </tr>
        }
        rowProps={(index) => {
          const id = rowId(feed.recent[index]!);
          return { className: current === id ? "live__row--current" : undefined, "aria-selected": current === id, ...pickHandlers(() => onPick(id)) };
        }}
        render={(index) => {
          const row = feed.recent[index]!;
          const ended = row.stopReason || row.status || "";
          return (
            <>
              <td className="mono">{timeOfDay(row.startedAt)}</td>
              <td>{row.stage ?? ""}</td>
              <td className={ended === "verified_tool" ? "live__verified" : undefined}>{ended}</td>
              <td>{row.wallSeconds ?? "–"}</td>
              <td>{row.toolCalls ?? ""}</td>
              <td>{row.tokPerSec ?? "–"}</td>
            </>
          );
        }}
      />
    </>
  );
});
