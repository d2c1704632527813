import { useQuery } from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useChatUiUrl } from "../../api/chat";
import { liveQueries, type JobTrace, type LiveFeed } from "../../api/live";
import { Alert } from "../../components/Alert";
import { Tabs } from "../../components/Tabs";
import { ArchiveList } from "./ArchiveList";
import { ComputeResources } from "./ComputeResources";
import { DelegatedJobs } from "./DelegatedJobs";
import { ComparisonView } from "./ComparisonView";
import { TelemetryView } from "./TelemetryView";
import { TimelineView } from "./TimelineView";
import { callCountText, chooseJob, type Selection } from "./liveRules";
import { LiveList } from "./LiveList";
import { useComparison } from "./useComparison";
import { useTelemetryHighlight } from "./useTelemetryHighlight";
import "./live.css";
import { messageOf } from "../../lib/readers";

const FEED_MS = 2000;

export default function LivePage() {
  const chatUrl = useChatUiUrl();
  const snapshot = useQuery({ ...liveQueries.snapshot, refetchInterval: FEED_MS });

  const [selection, setSelection] = useState<Selection | null>(null);
  const [followNewest, setFollowNewest] = useState(true);
  const [autoScroll, setAutoScroll] = useState(true);
  const [listTab, setListTab] = useState<"live" | "archive">("live");
  const [detailTab, setDetailTab] = useState<"timeline" | "telemetry">("timeline");
  const comparison = useComparison();

  const trace = useQuery({ ...liveQueries.trace(selection?.id ?? "", selection?.archived ?? false), enabled: selection !== null });

  // After each feed refresh: choose the job to show, then reload its trace. A trace that came back
  // unchanged under a feed that has not changed since has nothing new, so it is not asked again
  // until the feed moves; a trace just chosen, or one that last changed, is always asked again.
  // Chosen before the feed is drawn, so the trace (the page's largest reply) is asked for at once
  // rather than after that frame.
  const latest = useRef({ selection, followNewest, refetchTrace: trace.refetch, traceData: trace.data });
  latest.current = { selection, followNewest, refetchTrace: trace.refetch, traceData: trace.data };
  const lastFeed = useRef<LiveFeed | undefined>(undefined);
  const settled = useRef({ job: "", unchanged: false });
  const clearComparisonError = comparison.clearError;
  useLayoutEffect(() => {
    const feed = snapshot.data?.feed;
    if (feed === undefined || snapshot.isError) return;
    clearComparisonError();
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
  }, [snapshot.dataUpdatedAt, snapshot.data, snapshot.isError, clearComparisonError]);

  const highlighted = useTelemetryHighlight(trace.data, trace.dataUpdatedAt, selection);

  const closeComparison = comparison.close;
  const pick = useCallback(
    (id: string, archived: boolean) => {
      if (id === "") return;
      setSelection({ id, archived });
      setFollowNewest(false);
      closeComparison();
    },
    [closeComparison],
  );
  const pickLive = useCallback((id: string) => pick(id, false), [pick]);

  const feedError = snapshot.isError ? messageOf(snapshot.error, "The live feed is unavailable") : null;
  const error = comparison.error ?? feedError;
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
            <ArchiveList selection={selection} onPick={(id) => pick(id, true)} onCompare={comparison.compare} />
          )}
        </section>

        <section className="live__detail" aria-label="Job detail">
          <div className="live__detail-head">
            <Tabs
              label="Detail"
              value={detailTab}
              onChange={(tab) => {
                setDetailTab(tab);
                comparison.close();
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
          {comparison.shown !== null ? (
            <ComparisonView comparison={comparison.shown} onClose={comparison.close} />
          ) : detailTab === "timeline" ? (
            <TimelineView key={trace.data?.id ?? ""} trace={trace.data} autoScroll={autoScroll} />
          ) : (
            <TelemetryView trace={trace.data} highlighted={highlighted} />
          )}
        </section>
      </div>

      <p className="live__footnote">
        The verdict is a preview of the progress rule (display only): this page never cancels or changes a job. tok/s = output tokens ÷
        (wall − tool wait), so it includes prompt processing.
      </p>
    </div>
  );
}

function detailLine(trace: JobTrace): string {
  return [(trace.id ?? "").slice(-8), trace.status ?? "", trace.stopReason ?? "", callCountText(trace)].join(" · ");
}
