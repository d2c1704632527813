import { useEffect, useRef, useState } from "react";
import type { JobTrace } from "../../api/live";
import { changedTelemetry, type Selection } from "./liveRules";

const HIGHLIGHT_MS = 1500;

/** Rows whose value changed since the job's previous trace load, lit for a moment. */
export function useTelemetryHighlight(trace: JobTrace | undefined, updatedAt: number, selection: Selection | null): ReadonlySet<string> {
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
