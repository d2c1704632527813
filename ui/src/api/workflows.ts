// The Studio's calls to the local API: workflows, their drafts and revision-checked edits.
import { ApiError, apiCall, pathSegment, wording, type ApiReply, type CallOptions } from "./request";
import {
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
export class WorkflowVersionConflict extends ApiError {
  readonly currentVersion: number;
  constructor(reply: ApiReply, currentVersion: number) {
    super(reply, "");
    this.message = `This workflow changed since you loaded it (now version ${currentVersion}). Reload to continue.`;
    this.name = "WorkflowVersionConflict";
    this.currentVersion = currentVersion;
  }
}

/**
 * A refused or failed request. `serviceText` is the service's own explanation when it gave
 * one (its `error`, else "HTTP {status}"); without it the operation shows its own sentence.
 */
export class WorkflowRequestError extends ApiError {
  readonly status: number;
  readonly serviceText: string | undefined;
  constructor(reply: ApiReply, status: number, serviceText: string | undefined, reason: string) {
    super(reply, "");
    this.message = serviceText ?? reason;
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

/**
 * A Studio failure: a 409 naming the draft's current version a conflict (where the call knows
 * them), a reply that never came or lacks what was needed a failure without service text (the
 * operation shows its own sentence), any other refusal the service's text.
 */
function studioFailure(conflicts: boolean): (reply: ApiReply, text: string) => ApiError {
  return (reply, text) => {
    const currentVersion = isRecord(reply.data) ? reply.data.currentVersion : undefined;
    if (conflicts && reply.status === 409 && typeof currentVersion === "number" && Number.isFinite(currentVersion)) {
      return new WorkflowVersionConflict(reply, currentVersion);
    }
    if (reply.ok) return new WorkflowRequestError(reply, 200, undefined, text);
    if (reply.status === 0) return new WorkflowRequestError(reply, 0, undefined, text);
    return new WorkflowRequestError(reply, reply.status, text, "refused");
  };
}

const failureWithConflicts = studioFailure(true);
const failureWithoutConflicts = studioFailure(false);

/**
 * The options of a Studio call whose 2xx reply must hold `needed` (a body that is no object
 * holds nothing); `conflicts` is false for the calls that know no version conflict. The screens
 * put their own sentence in through `studioFailureText`; the call's is only for a reply that
 * never came and gave no reason.
 */
export function studioCall(needed: string, conflicts = true) {
  return {
    fallback: "no answer",
    refused: wording.studio,
    malformed: { lacks: needed },
    bodyAsObject: true,
    error: conflicts ? failureWithConflicts : failureWithoutConflicts,
  } satisfies Partial<CallOptions<unknown>>;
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
  return apiCall(base, { ...studioCall("the workflows", false), decode: workflowsReply });
}

export async function createWorkflow(name: string): Promise<WorkflowListEntry> {
  return apiCall(base, { ...studioCall("the workflow"), method: "POST", body: { name }, decode: workflowReply });
}

/** A workflow made from the coding template; the draft is null when the reply carried none. */
export async function createFromCodingTemplate(
  name: string,
  workspacePath?: string,
): Promise<{ workflow: WorkflowListEntry; draft: WorkflowDraft | null }> {
  const request = workspacePath === undefined ? { name } : { name, workspacePath };
  // This call knows no version conflicts: only its error text counts.
  return apiCall(`${base}/templates/coding`, {
    ...studioCall("the workflow", false),
    method: "POST",
    body: request,
    decode: templateReply,
  });
}

export async function getDraft(workflowId: string): Promise<WorkflowDraft> {
  return apiCall(of(workflowId), { ...studioCall("a readable draft"), decode: draftReply });
}

export async function sendCommand(workflowId: string, baseVersion: number, command: EditCommand): Promise<WorkflowDraft> {
  const body = { baseVersion, command };
  return apiCall(`${of(workflowId)}/commands`, { ...studioCall("a readable draft"), method: "POST", body, decode: draftReply });
}

export async function undoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return apiCall(`${of(workflowId)}/undo`, {
    ...studioCall("a readable draft"),
    method: "POST",
    body: { baseVersion },
    decode: draftReply,
  });
}

export async function redoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return apiCall(`${of(workflowId)}/redo`, {
    ...studioCall("a readable draft"),
    method: "POST",
    body: { baseVersion },
    decode: draftReply,
  });
}

const batchType: Decoder<"batch"> = (value, at) => (value === "batch" ? { ok: true, value } : { ok: false, error: at + " is not a batch" });

/** Edits Pellwick prepared for the draft at `baseVersion`: one batch, and the graph it would give. */
const workflowProposal = object({
  baseVersion: draftVersion,
  // The commands go back to the services as they came; they judge them when the batch is sent.
  command: object({ type: batchType, commands: listOfAll(unknownValue) }),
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
  return apiCall(`${of(workflowId)}/pellwick/draft`, {
    ...studioCall("a readable proposal"),
    method: "POST",
    body: request,
    decode: proposalReply,
  });
}

/** The warnings that are text; anything else in the list is left out. */
const warningTexts = leniently((value) => (Array.isArray(value) ? value.filter((w): w is string => typeof w === "string") : []));
const publicationReply = mapped(object({ publication: object({ publicationNumber: finiteNumber }), warnings: warningTexts }), (body) => ({
  publicationNumber: body.publication.publicationNumber,
  warnings: body.warnings,
}));
export type Publication = Decoded<typeof publicationReply>;

export async function publishWorkflow(workflowId: string): Promise<Publication> {
  return apiCall(`${of(workflowId)}/publish`, { ...studioCall("the publication number"), method: "POST", decode: publicationReply });
}

// The bundle goes into the file as it came.
const exportReply = mapped(object({ bundle: anyRecord }), ({ bundle }) => ({
  bundle,
  workflowName: typeof bundle.workflowName === "string" ? bundle.workflowName : "",
}));

export async function exportWorkflow(workflowId: string): Promise<Decoded<typeof exportReply>> {
  return apiCall(`${of(workflowId)}/export`, { ...studioCall("the bundle"), method: "POST", decode: exportReply });
}

export async function importWorkflow(bundle: unknown): Promise<WorkflowListEntry> {
  return apiCall(`${base}/import`, { ...studioCall("the workflow"), method: "POST", body: bundle, decode: workflowReply });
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
  return apiCall(`${base}/model-catalog`, {
    decode: modelCatalog,
    fallback: "",
    bodyAsObject: true,
    whenRefused: { value: NO_CATALOG },
    malformed: { value: NO_CATALOG },
  });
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
  return apiCall<Admission | null>("/api/workflow-admission", {
    decode: admissionReply,
    fallback: "",
    whenRefused: { value: null },
    malformed: { value: null },
  });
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
  return apiCall<ToolProfile[] | null>("/api/tool-profiles", {
    decode: toolProfilesReply,
    fallback: "",
    whenRefused: { value: null },
    malformed: { value: null },
  });
}
