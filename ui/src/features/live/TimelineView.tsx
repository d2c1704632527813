// A trace's call-by-call timeline, the first of the two views of one reply.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { JobTrace } from "../../api/live";
import { VirtualRows } from "../../components/VirtualRows";
import { toggled } from "../../lib/sets";
import { remainingSteps, timelineEntries, type TimelineEntry } from "./liveRules";

// The box counts as at the bottom within this many pixels of it.
const BOTTOM_SLACK = 24;

/**
 * The trace's call-by-call timeline, drawn only where it is in view. Each entry keeps its own
 * row, so a refresh draws only what is new; with Auto-scroll on the box follows the bottom while
 * the reader is there, and leaves them where they are once they have scrolled up.
 */
export const TimelineView = memo(function TimelineView({ trace, autoScroll }: { trace: JobTrace | undefined; autoScroll: boolean }) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const view = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const following = useRef(autoScroll);
  following.current = autoScroll;
  // On the parts they read: a refresh that changed only the telemetry keeps the same lists.
  const events = trace?.events;
  const modelText = trace?.modelText;
  const toolSequence = trace?.toolSequence;
  const entries = useMemo(
    () => (events === undefined || modelText === undefined ? [] : timelineEntries({ events, modelText })),
    [events, modelText],
  );
  const remaining = useMemo(
    () => (events === undefined || toolSequence === undefined ? [] : remainingSteps({ events, toolSequence })),
    [events, toolSequence],
  );
  const eventCount = events?.length ?? 0;
  const texts = modelText?.length ?? 0;
  const toBottom = useCallback(() => {
    const box = view.current;
    if (following.current && atBottom.current && box !== null) box.scrollTop = box.scrollHeight;
  }, []);
  useLayoutEffect(toBottom, [toBottom, autoScroll, eventCount, texts]);
  // Rows measured after they are drawn can grow the list; a reader at the bottom stays there.
  const shown = eventCount + texts > 0;
  useEffect(() => {
    const list = view.current?.firstElementChild;
    if (!shown || list == null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toBottom);
    observer.observe(list);
    return () => observer.disconnect();
  }, [shown, toBottom]);
  const onToggle = useCallback((key: string) => setExpanded((current) => toggled(current, key)), []);

  if (trace === undefined) return <p className="live__empty">Pick a job, or wait for one to start.</p>;
  if (!shown) return <p className="live__empty">No events yet.</p>;

  return (
    <>
      <VirtualRows
        items={entries}
        label="Timeline"
        plainUpTo={0}
        rowHeight={64}
        scrollerRef={view}
        scrollerClassName="live-timeline"
        rowKey={(entry) => entry.key}
        onScroll={() => {
          const box = view.current;
          if (box !== null) atBottom.current = box.scrollHeight - box.scrollTop - box.clientHeight <= BOTTOM_SLACK;
        }}
        render={(entry) => <TimelineRow entry={entry} open={expanded.has(entry.key)} onToggle={onToggle} />}
      />
      {remaining.length > 0 && (
        <div className="live-event live-event--summary">
          <h3>Remaining tool sequence</h3>
          <p className="live__note">
            This older run saved only summary entries for these calls. New runs retain the full call and result history.
          </p>
          <VirtualRows
            items={remaining}
            label="Remaining tool sequence"
            rowHeight={20}
            rowClassName="mono"
            rowKey={(step) => step.key}
            render={(step) => step.text}
          />
        </div>
      )}
    </>
  );
});

// An entry's row draws again only when its own event, its number or its open state changes.
const TimelineRow = memo(
  function TimelineRow({ entry, open, onToggle }: { entry: TimelineEntry; open: boolean; onToggle: (key: string) => void }) {
    if (entry.kind === "model")
      return (
        <div className="live-event live-event--model">
          <div className="live-event__head">
            <strong>MODEL TEXT · turn {entry.turn}</strong>
          </div>
          <pre className="live-event__text">{entry.text ?? ""}</pre>
        </div>
      );
    if (entry.kind === "call")
      return (
        <div className="live-event live-event--call">
          <div className="live-event__head">
            <strong>CALL</strong> {entry.event.name ?? ""} <span className="mono">#{entry.call}</span>
          </div>
          <pre className="live-event__text">{entry.event.text ?? ""}</pre>
        </div>
      );
    return (
      <div className="live-event live-event--result">
        <button type="button" className="button button--link live-event__head" aria-expanded={open} onClick={() => onToggle(entry.key)}>
          {open ? "RESULT · collapse" : "RESULT · expand"}
        </button>
        <pre className={"live-event__text" + (open ? " live-event__text--tall" : " live-event__text--short")}>{entry.event.text ?? ""}</pre>
      </div>
    );
  },
  (before, after) =>
    before.open === after.open &&
    before.onToggle === after.onToggle &&
    before.entry.key === after.entry.key &&
    (before.entry.kind === "model"
      ? after.entry.kind === "model" && before.entry.text === after.entry.text && before.entry.turn === after.entry.turn
      : after.entry.kind === before.entry.kind &&
        before.entry.event === after.entry.event &&
        (before.entry.kind !== "call" || (after.entry.kind === "call" && before.entry.call === after.entry.call))),
);
