// The pure rules of the model laboratory: reading the lab reply, campaign planning, job
// summaries, evidence colours and ages, and the comparison lists.
import { toText } from "../../../lib/text";

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
export const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
export const recordsOf = (value: unknown): Record<string, unknown>[] => listOf(value).filter(isRecord);
export const numberOr = (value: unknown, fallback: number | null = null): number | null => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
export const textsOf = (value: unknown): string[] => listOf(value).map((entry) => toText(entry));

export type SchedulerView = {
  enabled: boolean;
  interval: number | null;
  hour: number | null;
  raw: Record<string, unknown>;
};

export type LabView = { raw: Record<string, unknown>; scheduler: SchedulerView };

export function labView(raw: Record<string, unknown>): LabView {
  const scheduler = isRecord(raw.scheduler) ? raw.scheduler : {};
  return {
    raw,
    scheduler: {
      enabled: scheduler.enabled === true,
      interval: numberOr(scheduler.hourlyScanIntervalMinutes),
      hour: numberOr(scheduler.nightlyDeepHourLocal),
      raw: scheduler,
    },
  };
}
