// The Studio's calls to the local API: workflows, their drafts and revision-checked edits.
import { apiRequest, pathSegment, type ApiReply } from "./request";
import {
  decode,
  listOfDecodable,
  finiteNumber,
  lenient,
  leniently,
  mapped,
  object,
  optionalBoolean,
  optionalNumber,
  optionalString,
  orElse,
  string,
  listOfAll,
  anyRecord,
  unknownValue,
  decodeOr,
  type Decoded,
  type Decoder,
} from "./decode";
import { isRecord } from "../lib/readers";
import {
  draftVersion,
  workflowDraft,
  workflowGraph,
  workflowListEntry,
  type EditCommand,
  type WorkflowDraft,
  type WorkflowListEntry,
} from "./workflowTypes";

/** The draft moved on since it was loaded; the edit was not applied. */
export class WorkflowVersionConflict extends Error {
  readonly currentVersion: number;
  constructor(currentVersion: number) {
    super(`This workflow changed since you loaded it (now version ${currentVersion}). Reload to continue.`);
    this.name = "WorkflowVersionConflict";
    this.currentVersion = currentVersion;
  }
}

/**
 * A refused or failed request. `serviceText` is the service's own explanation when it gave
 * one (its `error`, else "HTTP {status}"); without it the operation shows its own sentence.
 */
export class WorkflowRequestError extends Error {
  readonly status: number;
  readonly serviceText: string | undefined;
  constructor(status: number, serviceText: string | undefined, reason: string) {
    super(serviceText ?? reason);
    this.name = "WorkflowRequestError";
    this.status = status;
    this.serviceText = serviceText;
  }
}

/** The one text a failed Studio operation shows. */
export function studioFailureText(error: unknown, fallback: string): string {
  if (error instanceof WorkflowVersionConflict) return error.message;
  if (error instanceof WorkflowRequestError && error.serviceText !== undefined) return error.serviceText;
  return fallback;
}

export const workflowKeys = {
  list: ["workflows"] as const,
  draft: (id: string) => ["workflows", id, "draft"] as const,
  modelCatalog: ["workflows", "model-catalog"] as const,
  admission: ["workflow-admission"] as const,
  toolProfiles: ["tool-profiles"] as const,
  proposal: (id: string) => ["workflows", id, "pellwick-proposal"] as const,
};

type Json = Record<string, unknown>;

/** The reply's body when it is a 2xx; otherwise the conflict or the refusal it stands for. */
function bodyOf(reply: ApiReply, conflicts: boolean): Json {
  const body = isRecord(reply.data) ? reply.data : {};
  if (reply.ok) return body;
  if (conflicts && reply.status === 409 && typeof body.currentVersion === "number" && Number.isFinite(body.currentVersion)) {
    throw new WorkflowVersionConflict(body.currentVersion);
  }
  if (reply.status === 0) throw new WorkflowRequestError(0, undefined, reply.failure ?? "no answer");
  const error = typeof body.error === "string" && body.error.trim() !== "" ? body.error : undefined;
  throw new WorkflowRequestError(reply.status, error ?? "HTTP " + reply.status, "refused");
}

/**
 * A Studio reply decoded: a refusal or conflict as `bodyOf` reads it, and a 2xx that does not
 * decode a failure without service text (the operation shows its own sentence), naming what
 * was wrong. `conflicts` is false for the calls that know no version conflict.
 */
export function studioReply<T>(reply: ApiReply, decoder: Decoder<T>, what: string, conflicts = true): T {
  const result = decode(bodyOf(reply, conflicts), decoder);
  if (!result.ok) throw new WorkflowRequestError(200, undefined, "the reply lacks " + what + " (" + result.error + ")");
  return result.value;
}

/** A draft as the services sent it, or null when it lacks its version or a readable graph. */
export function parseDraft(value: unknown): WorkflowDraft | null {
  return decodeOr(value, workflowDraft, null);
}

const draftReply = mapped(object({ draft: workflowDraft }), (body) => body.draft);
const workflowReply = mapped(object({ workflow: workflowListEntry }), (body) => body.workflow);
// A list that is missing reads as no workflows; entries without an id are left out.
const workflowsReply = mapped(object({ workflows: lenient(listOfDecodable(workflowListEntry)) }), (body) => body.workflows ?? []);
const templateReply = object({ workflow: workflowListEntry, draft: orElse(lenient(workflowDraft), null) });

const base = "/api/workflows";
const of = (id: string) => `${base}/${pathSegment(id)}`;

export async function listWorkflows(): Promise<WorkflowListEntry[]> {
  return studioReply(await apiRequest(base), workflowsReply, "the workflows", false);
}

export async function createWorkflow(name: string): Promise<WorkflowListEntry> {
  return studioReply(await apiRequest(base, { method: "POST", body: { name } }), workflowReply, "the workflow");
}

/** A workflow made from the coding template; the draft is null when the reply carried none. */
export async function createFromCodingTemplate(
  name: string,
  workspacePath?: string,
): Promise<{ workflow: WorkflowListEntry; draft: WorkflowDraft | null }> {
  const request = workspacePath === undefined ? { name } : { name, workspacePath };
  // This call knows no version conflicts: only its error text counts.
  return studioReply(await apiRequest(`${base}/templates/coding`, { method: "POST", body: request }), templateReply, "the workflow", false);
}

export async function getDraft(workflowId: string): Promise<WorkflowDraft> {
  return studioReply(await apiRequest(of(workflowId)), draftReply, "a readable draft");
}

export async function sendCommand(workflowId: string, baseVersion: number, command: EditCommand): Promise<WorkflowDraft> {
  return studioReply(
    await apiRequest(`${of(workflowId)}/commands`, { method: "POST", body: { baseVersion, command } }),
    draftReply,
    "a readable draft",
  );
}

export async function undoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return studioReply(await apiRequest(`${of(workflowId)}/undo`, { method: "POST", body: { baseVersion } }), draftReply, "a readable draft");
}

export async function redoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return studioReply(await apiRequest(`${of(workflowId)}/redo`, { method: "POST", body: { baseVersion } }), draftReply, "a readable draft");
}

const batchType: Decoder<"batch"> = (value, at) => (value === "batch" ? { ok: true, value } : { ok: false, error: at + " is not a batch" });

/** Edits Pellwick prepared for the draft at `baseVersion`: one batch, and the graph it would give. */
const workflowProposal = object({
  baseVersion: draftVersion,
  // The commands go back to the services as they came; they judge them when the batch is sent.
  command: object({ type: batchType, commands: mapped(listOfAll(unknownValue), (commands) => commands as EditCommand[]) }),
  preview: workflowGraph,
  explanation: mapped(optionalString, (text) => (text !== undefined && text.trim() !== "" ? text : undefined)),
});
export type WorkflowProposal = Decoded<typeof workflowProposal>;
const proposalReply = mapped(object({ proposal: workflowProposal }), (body) => body.proposal);

export interface ProposalRequest {
  brief: string;
  baseVersion: number;
  selectedNodeId?: string;
}

/** Asks Pellwick to prepare edits for the draft; a stale `baseVersion` is a version conflict. */
export async function draftProposal(workflowId: string, request: ProposalRequest): Promise<WorkflowProposal> {
  return studioReply(
    await apiRequest(`${of(workflowId)}/pellwick/draft`, { method: "POST", body: request }),
    proposalReply,
    "a readable proposal",
  );
}

/** The warnings that are text; anything else in the list is left out. */
const warningTexts = leniently((value) => (Array.isArray(value) ? value.filter((w): w is string => typeof w === "string") : []));
const publicationReply = mapped(object({ publication: object({ publicationNumber: finiteNumber }), warnings: warningTexts }), (body) => ({
  publicationNumber: body.publication.publicationNumber,
  warnings: body.warnings,
}));
export type Publication = Decoded<typeof publicationReply>;

export async function publishWorkflow(workflowId: string): Promise<Publication> {
  return studioReply(await apiRequest(`${of(workflowId)}/publish`, { method: "POST" }), publicationReply, "the publication number");
}

// The bundle goes into the file as it came.
const exportReply = mapped(object({ bundle: anyRecord }), ({ bundle }) => ({
  bundle,
  workflowName: typeof bundle.workflowName === "string" ? bundle.workflowName : "",
}));

export async function exportWorkflow(workflowId: string): Promise<Decoded<typeof exportReply>> {
  return studioReply(await apiRequest(`${of(workflowId)}/export`, { method: "POST" }), exportReply, "the bundle");
}

export async function importWorkflow(bundle: unknown): Promise<WorkflowListEntry> {
  return studioReply(await apiRequest(`${base}/import`, { method: "POST", body: bundle }), workflowReply, "the workflow");
}

const modelEvidence = object({ domain: optionalString, vramTier: optionalString, passRate: optionalNumber, sampleCount: optionalNumber });
export type ModelEvidence = Decoded<typeof modelEvidence>;

const catalogModel = object({
  id: string,
  provider: orElse(optionalString, ""),
  model: orElse(optionalString, ""),
  evidence: lenient(modelEvidence),
});
export type CatalogModel = Decoded<typeof catalogModel>;

const modelCatalog = object({
  models: orElse(lenient(listOfDecodable(catalogModel)), []),
  hardwareTier: mapped(optionalString, (tier) => (tier !== undefined && tier !== "" ? tier : "unknown")),
});
export type ModelCatalog = Decoded<typeof modelCatalog>;
/** What the Studio knows of the models when the catalogue could not be read. */
export const NO_CATALOG: ModelCatalog = { models: [], hardwareTier: "unknown" };

/** The local models with their evidence; a failure gives none, a missing tier is "unknown". */
export async function fetchModelCatalog(): Promise<ModelCatalog> {
  const reply = await apiRequest(`${base}/model-catalog`);
  return reply.ok ? decodeOr(isRecord(reply.data) ? reply.data : {}, modelCatalog, NO_CATALOG) : NO_CATALOG;
}

// The counts stand at the top of the reply; older services gave them inside the admission.
const admissionReply = mapped(
  object({
    admission: object({
      state: orElse(optionalString, ""),
      reason: orElse(optionalString, ""),
      pendingReviewCount: optionalNumber,
      activeExecutionCount: optionalNumber,
    }),
    pendingReviewCount: optionalNumber,
    activeExecutionCount: optionalNumber,
  }),
  ({ admission, pendingReviewCount, activeExecutionCount }) => ({
    state: admission.state,
    reason: admission.reason,
    pendingReviewCount: pendingReviewCount ?? admission.pendingReviewCount ?? 0,
    activeExecutionCount: activeExecutionCount ?? admission.activeExecutionCount ?? 0,
  }),
);
export type Admission = Decoded<typeof admissionReply>;

/** Whether the workflow service takes new runs; null when it could not be read. */
export async function fetchAdmission(): Promise<Admission | null> {
  const reply = await apiRequest("/api/workflow-admission");
  return reply.ok ? decodeOr(reply.data, admissionReply, null) : null;
}

const toolProfile = mapped(object({ id: string, label: optionalString, enabled: optionalBoolean }), ({ id, label, enabled }) => ({
  id,
  label: label ?? id,
  enabled: enabled === true,
}));
export type ToolProfile = Decoded<typeof toolProfile>;
const toolProfilesReply = mapped(object({ profiles: listOfDecodable(toolProfile) }), (body) => body.profiles);

/** The tool profiles; null when they could not be read, which hides the choice. */
export async function fetchToolProfiles(): Promise<ToolProfile[] | null> {
  const reply = await apiRequest("/api/tool-profiles");
  return reply.ok ? decodeOr(reply.data, toolProfilesReply, null) : null;
}
