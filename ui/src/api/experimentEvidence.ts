// Recorded experiment results: the imported evidence cards, the SQL-backed experiment
// reports (paged) and the schedule's summaries, with the PDFs the server renders of both.
// Replies are decoded here into the fields the screens show; a report's payload into what its
// banner, charts, context lines and case list read, its free-form chart rows into cells that
// the chart rules pick by the field names the report's own definitions give.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, apiResponse, pathSegment, wording } from "./request";
import {
  decodeOrThrow,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapOf,
  mapped,
  numberOrText,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  listUnderKeyOfRecords,
  optionalNumber,
  optionalObject,
  optionalString,
  orElse,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
  type Decoder,
  objectOrEmpty,
  merged,
  ownTextList,
  textRecord,
  textRows,
  fieldAt,
} from "./decode";
import { isRecord, listOf } from "../lib/readers";
import { toText } from "../lib/text";

const evidenceCard = object({ id: text, family: text, reviewStatus: optionalString, cardStatus: optionalString });
export type EvidenceCard = Decoded<typeof evidenceCard>;
const linkedRun = object({ runId: text, status: text });
export type LinkedRun = Decoded<typeof linkedRun>;
const cardDetail = object({
  // The raw card is shown as JSON, as it came.
  card: object({ decision: text, sourcePath: text, reviewSourcePath: text, cardJson: unknownValue }),
  linkedRuns: listOfRecordsOrEmpty(linkedRun),
});
export type EvidenceCardDetail = Decoded<typeof cardDetail>;

const evidenceRecord = object({ caseId: text, outcome: text, failureClass: text, recordId: text, contentHash: text });
const acceptanceRecord = object({ recordId: text, contentHash: text });
const reportEvidence = object({
  records: listOfRecordsOrEmpty(evidenceRecord),
  omittedRecords: optionalNumber,
  // Anything but a record is no acceptance record.
  acceptanceRecord: optionalObject(acceptanceRecord),
});

const runCases = object({ runId: text, caseIds: textListOrEmpty });
/** The checks a report's banner is made of. */
const reportChecks = object({
  acceptanceStatus: text,
  reconciled: optionalBoolean,
  qualifiedScore: optionalBoolean,
  runItemReconciled: optionalBoolean,
  missingCaseIds: textListOrEmpty,
  missingRunIds: textListOrEmpty,
  missingItems: listOfRecordsOrEmpty(runCases),
  unexpectedCaseIds: textListOrEmpty,
  unexpectedRunIds: textListOrEmpty,
  unexpectedItems: listOfRecordsOrEmpty(runCases),
  incompatibleEvidenceRunIds: textListOrEmpty,
  denominator: text,
  excludedMissingItems: text,
  evidenceClass: text,
});
export type ReportChecks = Decoded<typeof reportChecks>;
const analysisSummary = object({ denominator: text, exclusions: text, taxonomyVersion: text, evidenceClass: text });

/** A chart row's cell: as text (absent for null), and the number when it is a finite one. */
export type ChartCell = { text?: string; number?: number };
const chartCell: Decoder<ChartCell> = (value, at) => {
  const shown = text(value, at);
  const number = optionalNumber(value, at);
  const cell: ChartCell = {};
  if (shown.ok && shown.value !== undefined) cell.text = shown.value;
  if (number.ok && number.value !== undefined) cell.number = number.value;
  return { ok: true, value: cell };
};
/** A chart's rows (not a list → none), each row's cells by field name. */
const chartRows = orElse(listOfRecordsOrAbsent(mapOf(chartCell)), []);
const chartDefinition = object({
  key: text,
  title: text,
  kind: optionalString,
  queryId: optionalString,
  labelField: optionalString,
  primaryField: optionalString,
  secondaryField: optionalString,
});
export type ChartDefinition = Decoded<typeof chartDefinition>;
const caseSummary = object({ caseId: text, question: text, hasStructuredInput: optionalBoolean });
const reportQuestion = object({ caseId: text, question: text });

const reportPayload = merged(
  object({
    summary: text,
    configuration: textRecord,
    evidence: objectOrEmpty(reportEvidence),
    // Shown as a list of its fields, as text.
    metrics: textRecord,
    taxonomyVersion: text,
    analysisSummaries: objectOrEmpty(mapOf(optionalObject(analysisSummary))),
    charts: objectOrEmpty(mapOf(chartRows)),
    chartDefinitions: listOfRecordsOrEmpty(chartDefinition),
    caseSummaries: listOfRecordsOrAbsent(caseSummary),
    caseCount: optionalNumber,
    questions: listOfRecordsOrAbsent(reportQuestion),
    questionCount: optionalNumber,
  }),
  // The same metrics, read as the checks the banner and the context line keep.
  (value, at) => {
    const checks = objectOrEmpty(reportChecks)(isRecord(value) ? value.metrics : undefined, fieldAt(at, "metrics"));
    return checks.ok ? { ok: true, value: { checks: checks.value } } : checks;
  },
);
export type ReportPayload = Decoded<typeof reportPayload>;
/** A report's payload as the screen reads it; anything but an object reads as an empty one. */
export const reportPayloadOf = (payload: unknown): ReportPayload =>
  decodeOrThrow(payload, objectOrEmpty(reportPayload), "Could not read the report");

const experimentReport = object({
  id: text,
  repository: text,
  generatedAt: numberOrText,
  evidenceFingerprint: text,
  payload: objectOrEmpty(reportPayload),
});
export type ExperimentReport = Decoded<typeof experimentReport>;
export type ReportsPage = { reports: ExperimentReport[]; hasMore: boolean };

export type SummaryKind = "daily" | "comparison" | "experiment";
const summaryComparison = object({ id: optionalString, label: text });
export type SummaryComparison = { id: string; label?: string };
export const summaryExperiment = object({
  cohortId: optionalString,
  accepted: text,
  items: text,
  isBaseline: optionalBoolean,
  contaminated: optionalNumber,
});
export type SummaryExperiment = Omit<Decoded<typeof summaryExperiment>, "cohortId"> & { cohortId: string };
const summariesIndex = object({
  days: ownTextList,
  comparisons: listOfRecordsOrEmpty(summaryComparison),
  experiments: listOfRecordsOrEmpty(summaryExperiment),
});
export type SummariesIndex = { days: string[]; comparisons: SummaryComparison[]; experiments: SummaryExperiment[] };

/** A report's facts: the pairs of label and value (longer entries keep their first two). */
const facts: Decoder<[string, string][]> = (value) => ({
  ok: true,
  value: listOf(value)
    .filter((fact): fact is unknown[] => Array.isArray(fact) && fact.length >= 2)
    .map((fact) => [toText(fact[0]), toText(fact[1])]),
});
const summaryTable = object({ title: text, columns: textListOrEmpty, rows: textRows });
export type SummaryTable = Decoded<typeof summaryTable>;
const summaryReport = object({ title: text, facts, needsOwner: textListOrEmpty, tables: listOfRecordsOrEmpty(summaryTable) });
export type SummaryReport = Decoded<typeof summaryReport>;

export const REPORTS_PAGE_SIZE = 50;

export const experimentEvidenceKeys = {
  cards: ["experiments", "evidence", "cards"] as const,
  card: (id: string) => ["experiments", "evidence", "cards", id] as const,
  reports: (offset: number) => ["experiments", "reports", offset] as const,
  summaries: ["experiments", "summaries"] as const,
  summary: (kind: SummaryKind, id: string) => ["experiments", "summaries", kind, id] as const,
};

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export async function fetchEvidenceCards(signal?: AbortSignal): Promise<EvidenceCard[]> {
  return apiCall("/api/admin/evidence/cards", {
    signal,
    decode: listUnderKeyOfRecords("cards", evidenceCard),
    fallback: "Failed to load experiment cards",
    refused: wording.serviceNoReason,
    malformed: { value: [] },
  });
}

export const CARD_DETAIL_FAILURE = "Failed to load card detail.";

/** One card's detail; any failure, or a reply without a `card`, is the one detail failure. */
export async function fetchEvidenceCard(id: string, signal?: AbortSignal): Promise<EvidenceCardDetail> {
  return apiCall("/api/admin/evidence/cards/" + pathSegment(id), {
    signal,
    decode: cardDetail,
    fallback: CARD_DETAIL_FAILURE,
    refused: wording.fallbackOnly,
    malformed: "fallback",
  });
}

const reportsPage = mapped(object({ reports: listOfRecords(experimentReport), hasMore: optionalBoolean }), ({ reports, hasMore }) => ({
  reports,
  hasMore: hasMore === true,
}));

// The reports and the summaries name a failure's status in the screen's own words, the reply's
// texts left out; a reply not of their form names its own status the same way.
export async function fetchReportsPage(offset: number, signal?: AbortSignal): Promise<ReportsPage> {
  const query = new URLSearchParams({ limit: String(REPORTS_PAGE_SIZE), offset: String(offset) });
  return apiCall("/api/v1/experiments/reports?" + query.toString(), {
    signal,
    decode: reportsPage,
    fallback: "Could not load reports",
    refused: wording.fallbackStatusOnlyWhenAnswered,
    malformed: { worded: wording.fallbackStatusOnlyWhenAnswered, colon: true },
  });
}

const summaries = mapped(summariesIndex, ({ days, comparisons, experiments }) => ({
  days,
  comparisons: comparisons.filter((entry): entry is SummaryComparison => nonEmptyText(entry.id)),
  experiments: experiments.filter((entry): entry is SummaryExperiment => nonEmptyText(entry.cohortId)),
}));

export async function fetchSummariesIndex(signal?: AbortSignal): Promise<SummariesIndex> {
  return apiCall("/api/v1/schedule/reports", {
    signal,
    decode: summaries,
    fallback: "Could not load summaries",
    refused: wording.fallbackStatusOnlyWhenAnswered,
    malformed: { worded: wording.fallbackStatusOnlyWhenAnswered },
  });
}

function summaryPath(kind: SummaryKind, id: string): string {
  return "/api/v1/schedule/reports/" + kind + "/" + pathSegment(id);
}

// A summary's report is its reply's `report`; a reply without one reads as a refused one.
const summaryReply = mapped(object({ report: summaryReport }), ({ report }) => report);

export async function fetchSummaryReport(kind: SummaryKind, id: string, signal?: AbortSignal): Promise<SummaryReport> {
  return apiCall(summaryPath(kind, id), {
    signal,
    decode: summaryReply,
    fallback: "Could not load report",
    refused: wording.fallbackStatusWhenAnswered,
    malformed: { worded: wording.fallbackStatusWhenAnswered },
  });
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
  const response = await apiResponse(path, { fallback: "Download failed", refused: wording.statusOrFallback });
  return response.blob();
}

export const experimentEvidenceQueries = {
  reports: (offset: number) =>
    queryOptions({ queryKey: experimentEvidenceKeys.reports(offset), queryFn: ({ signal }) => fetchReportsPage(offset, signal) }),
  cards: queryOptions({ queryKey: experimentEvidenceKeys.cards, queryFn: ({ signal }) => fetchEvidenceCards(signal) }),
  card: (id: string) => queryOptions({ queryKey: experimentEvidenceKeys.card(id), queryFn: ({ signal }) => fetchEvidenceCard(id, signal) }),
  summaries: queryOptions({ queryKey: experimentEvidenceKeys.summaries, queryFn: ({ signal }) => fetchSummariesIndex(signal) }),
  summary: (kind: SummaryKind, id: string) =>
    queryOptions({ queryKey: experimentEvidenceKeys.summary(kind, id), queryFn: ({ signal }) => fetchSummaryReport(kind, id, signal) }),
};
