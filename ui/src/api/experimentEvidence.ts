// Recorded experiment results: the imported evidence cards, the SQL-backed experiment
// reports (paged) and the schedule's summaries, with the PDFs the server renders of both.
// Records are kept as received (only non-objects are dropped); screens coerce what they show.
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { isRecord } from "../lib/readers";

export type EvidenceCard = { id?: unknown; family?: unknown; reviewStatus?: unknown; cardStatus?: unknown };
export type LinkedRun = { runId?: unknown; status?: unknown };
export type EvidenceCardDetail = {
  card: { decision?: unknown; sourcePath?: unknown; reviewSourcePath?: unknown; cardJson?: unknown };
  linkedRuns: LinkedRun[];
};

export type ExperimentReport = {
  id?: unknown;
  repository?: unknown;
  generatedAt?: unknown;
  evidenceFingerprint?: unknown;
  payload: Record<string, unknown>;
};
export type ReportsPage = { reports: ExperimentReport[]; hasMore: boolean };

export type SummaryKind = "daily" | "comparison" | "experiment";
export type SummaryComparison = { id: string; label?: unknown };
export type SummaryExperiment = { cohortId: string; accepted?: unknown; items?: unknown; isBaseline?: unknown; contaminated?: unknown };
export type SummariesIndex = { days: string[]; comparisons: SummaryComparison[]; experiments: SummaryExperiment[] };
export type SummaryTable = { title?: unknown; columns: unknown[]; rows: unknown[][] };
export type SummaryReport = { title?: unknown; facts: [unknown, unknown][]; needsOwner: unknown[]; tables: SummaryTable[] };

export const REPORTS_PAGE_SIZE = 50;

export const experimentEvidenceKeys = {
  cards: ["experiments", "evidence", "cards"] as const,
  card: (id: string) => ["experiments", "evidence", "cards", id] as const,
  reports: (offset: number) => ["experiments", "reports", offset] as const,
  summaries: ["experiments", "summaries"] as const,
  summary: (kind: SummaryKind, id: string) => ["experiments", "summaries", kind, id] as const,
};

function recordsIn<T>(record: Record<string, unknown>, key: string): T[] {
  const list = record[key];
  return Array.isArray(list) ? (list.filter(isRecord) as T[]) : [];
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export async function fetchEvidenceCards(signal?: AbortSignal): Promise<EvidenceCard[]> {
  const reply = await apiRequest("/api/admin/evidence/cards", { signal });
  if (!reply.ok) throw new ApiError(reply, "Failed to load experiment cards");
  return isRecord(reply.data) ? recordsIn<EvidenceCard>(reply.data, "cards") : [];
}

export const CARD_DETAIL_FAILURE = "Failed to load card detail.";

/** One card's detail; any failure, or a reply without a `card`, is the one detail failure. */
export async function fetchEvidenceCard(id: string, signal?: AbortSignal): Promise<EvidenceCardDetail> {
  const reply = await apiRequest("/api/admin/evidence/cards/" + pathSegment(id), { signal });
  if (!reply.ok || !isRecord(reply.data) || !isRecord(reply.data.card)) throw new Error(CARD_DETAIL_FAILURE);
  return { card: reply.data.card, linkedRuns: recordsIn<LinkedRun>(reply.data, "linkedRuns") };
}

/** A failure whose text names the status in the screen's own words. */
function statusFailure(reply: ApiReply, sentence: string): Error {
  return new Error(reply.status > 0 ? `${sentence} (${reply.status})` : sentence);
}

export async function fetchReportsPage(offset: number, signal?: AbortSignal): Promise<ReportsPage> {
  const query = new URLSearchParams({ limit: String(REPORTS_PAGE_SIZE), offset: String(offset) });
  const reply = await apiRequest("/api/v1/experiments/reports?" + query.toString(), { signal });
  if (!reply.ok || !isRecord(reply.data) || !Array.isArray(reply.data.reports)) throw statusFailure(reply, "Could not load reports");
  const reports = recordsIn<Record<string, unknown>>(reply.data, "reports").map((report) => ({
    ...report,
    payload: isRecord(report.payload) ? report.payload : {},
  }));
  return { reports, hasMore: reply.data.hasMore === true };
}

export async function fetchSummariesIndex(signal?: AbortSignal): Promise<SummariesIndex> {
  const reply = await apiRequest("/api/v1/schedule/reports", { signal });
  if (!reply.ok || !isRecord(reply.data)) throw statusFailure(reply, "Could not load summaries");
  const data = reply.data;
  return {
    days: Array.isArray(data.days) ? data.days.filter(nonEmptyText) : [],
    comparisons: recordsIn<Record<string, unknown>>(data, "comparisons").filter((entry): entry is SummaryComparison => nonEmptyText(entry.id)),
    experiments: recordsIn<Record<string, unknown>>(data, "experiments").filter((entry): entry is SummaryExperiment => nonEmptyText(entry.cohortId)),
  };
}

function summaryPath(kind: SummaryKind, id: string): string {
  return "/api/v1/schedule/reports/" + kind + "/" + pathSegment(id);
}

export async function fetchSummaryReport(kind: SummaryKind, id: string, signal?: AbortSignal): Promise<SummaryReport> {
  const reply = await apiRequest(summaryPath(kind, id), { signal });
  const data = reply.data;
  if (!reply.ok || !isRecord(data) || !isRecord(data.report)) {
    const error = isRecord(data) && nonEmptyText(data.error) ? data.error : null;
    throw error !== null ? new Error(error) : statusFailure(reply, "Could not load report");
  }
  const report = data.report;
  return {
    title: report.title,
    facts: (Array.isArray(report.facts) ? report.facts : [])
      .filter((fact): fact is unknown[] => Array.isArray(fact) && fact.length >= 2)
      .map((fact) => [fact[0], fact[1]]),
    needsOwner: Array.isArray(report.needsOwner) ? report.needsOwner : [],
    tables: recordsIn<Record<string, unknown>>(report, "tables").map((table) => ({
      title: table.title,
      columns: Array.isArray(table.columns) ? table.columns : [],
      rows: (Array.isArray(table.rows) ? table.rows : []).filter(Array.isArray),
    })),
  };
}

/** Where the server renders a report as PDF. */
export function reportPdfPath(id: string): string {
  return "/api/v1/experiments/reports/" + pathSegment(id) + ".pdf";
}

export function summaryPdfPath(kind: SummaryKind, id: string): string {
  return summaryPath(kind, id) + ".pdf";
}

/**
 * A document the API serves, as a Blob. It goes through the token-carrying fetch: a plain
 * link would reach the API without the token. A refused reply fails with "HTTP {status}".
 */
export async function fetchDocument(path: string): Promise<Blob> {
  let response: Response;
  try {
    response = await fetch(path, { cache: "no-store" });
  } catch {
    throw new Error("Download failed");
  }
  if (!response.ok) throw new Error(errorText({ ok: false, status: response.status, data: null }, "Download failed"));
  return response.blob();
}
