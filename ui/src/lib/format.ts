// Number formats shared by the workbench screens.
import { groupedNumber } from "./localFormat";

/** A rate 0..1 as a percentage: one decimal, none at 0 or from 0.995. */
export function formatPercent(rate: number): string {
  const percent = rate * 100;
  if (rate === 0 || rate >= 0.995) return Math.round(percent) + "%";
  return percent.toFixed(1) + "%";
}

/** Milliseconds: "—" when missing, "{n}ms" below a second, "{x.x}s" below a minute, else "{m}m{s}s". */
export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "—";
  if (ms < 1000) return Math.round(ms) + "ms";
  if (ms < 60_000) return (ms / 1000).toFixed(1) + "s";
  const totalSeconds = Math.floor(ms / 1000);
  return Math.floor(totalSeconds / 60) + "m" + (totalSeconds % 60) + "s";
}

/** A model id without everything up to its last "/". */
export function shortModelName(id: string): string {
  return id.slice(id.lastIndexOf("/") + 1);
}

export function formatGigabytes(bytes: number): string {
  return (bytes / 1e9).toFixed(1) + " GB";
}

/** A cost in cents: "—" when missing; 2 decimals from a dollar, 3 from a cent, else 4. */
export function formatCents(cents: number | null | undefined): string {
  if (cents === null || cents === undefined || !Number.isFinite(cents)) return "—";
  const dollars = cents / 100;
  const magnitude = Math.abs(cents);
  const decimals = magnitude >= 100 ? 2 : magnitude >= 1 ? 3 : 4;
  return "$" + dollars.toFixed(decimals);
}

/** MiB rounded with digit grouping; "—" when missing. */
export function formatMiB(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? groupedNumber(Math.round(value)) + " MiB" : "—";
}

const MIB = 2 ** 20;
const GIB = 2 ** 30;
const TIB = 2 ** 40;

/** The settings screen's sizes: "{x.x} TiB" from 1 TiB, "{x.x} GiB" from 1 GiB, else whole MiB (at least 1). */
export function formatByteSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return "—";
  if (bytes >= TIB) return (bytes / TIB).toFixed(1) + " TiB";
  if (bytes >= GIB) return (bytes / GIB).toFixed(1) + " GiB";
  return Math.max(1, Math.round(bytes / MIB)) + " MiB";
}

/** Runtime download sizes: "{x.x} GiB" from 1 GiB, whole MiB from 1 MiB, else whole KiB, at least 1. */
export function formatRuntimeBytes(bytes: number): string {
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (value >= GIB) return (value / GIB).toFixed(1) + " GiB";
  if (value >= MIB) return Math.round(value / MIB) + " MiB";
  return Math.max(1, Math.round(value / 1024)) + " KiB";
}
