// The scheduler's live console: its last 200 events, following the newest while scrolled to the end.
import { useEffect, useRef } from "react";
import type { Scheduler } from "../../../api/modelLaboratory";
import { VirtualRows } from "../../../components/VirtualRows";
import { Section } from "./Section";
import { localTime } from "../../../lib/localFormat";

const tone = (level: string) => (level === "success" ? "green" : level === "warn" ? "amber" : level === "error" ? "red" : "cyan");

export function LabConsole({ scheduler }: { scheduler: Scheduler }) {
  const entries = scheduler.console.slice(-200);
  const active = scheduler.activeJob ?? null;
  const queued = scheduler.queue.length;
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const last = entries.at(-1)?.id ?? "";
  useEffect(() => {
    if (following.current && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [last, entries.length]);
  return (
    <Section
      title=" Live Console"
      note={(active !== null ? (active.kind ?? "") + " running" : "idle") + (queued > 0 ? " · " + queued + " queued" : "")}
    >
      <div className="lab-row">
        <span className="lab-muted">{active !== null ? (active.id ?? "") + " " + (active.detail ?? "") : "Recent Model Lab events"}</span>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            following.current = true;
            if (box.current) box.current.scrollTop = box.current.scrollHeight;
          }}
        >
          Follow
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="lab-console" role="log" aria-label="Live console">
          <p>No console events yet.</p>
        </div>
      ) : (
        <div role="log" aria-label="Live console">
          <VirtualRows
            items={entries}
            label="Console events"
            rowHeight={20}
            scrollerRef={box}
            scrollerClassName="lab-console"
            rowKey={(entry, index) => (entry.id ?? "") + "\u0000" + index}
            onScroll={() => {
              const element = box.current;
              if (element !== null) following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= 36;
            }}
            render={(entry) => {
              const level = entry.level ?? "";
              return (
                <>
                  <span className="lab-muted">
                    {entry.at !== undefined && !Number.isNaN(Date.parse(entry.at)) ? localTime(new Date(entry.at)) : ""}
                  </span>{" "}
                  <span className={"lab-tone--" + tone(level)}>{level}</span> {entry.message ?? ""}
                </>
              );
            }}
          />
        </div>
      )}
    </Section>
  );
}
