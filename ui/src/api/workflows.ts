// The Studio's calls to the local API: workflows, their drafts and revision-checked edits.
import { apiRequest, pathSegment, type ApiReply } from "./request";
import type { EditCommand, NodeLayout, WorkflowDraft, WorkflowEdge, WorkflowGraph, WorkflowListEntry, WorkflowNode } from "./workflowTypes";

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

function asObject(value: unknown): Json | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Json) : null;
}

/** The reply's body when it is a 2xx; otherwise the conflict or the refusal it stands for. */
function bodyOf(reply: ApiReply, conflicts: boolean): Json {
  const body = asObject(reply.data) ?? {};
  if (reply.ok) return body;
  if (conflicts && reply.status === 409 && typeof body.currentVersion === "number" && Number.isFinite(body.currentVersion)) {
    throw new WorkflowVersionConflict(body.currentVersion);
  }
  if (reply.status === 0) throw new WorkflowRequestError(0, undefined, reply.failure ?? "no answer");
  const error = typeof body.error === "string" && body.error.trim() !== "" ? body.error : undefined;
  throw new WorkflowRequestError(reply.status, error ?? "HTTP " + reply.status, "refused");
}

function malformed(what: string): WorkflowRequestError {
  return new WorkflowRequestError(200, undefined, "the reply lacks " + what);
}

function parseLayout(value: unknown): NodeLayout | undefined {
  const layout = asObject(value);
  if (layout === null || typeof layout.x !== "number" || typeof layout.y !== "number") return undefined;
  if (!Number.isFinite(layout.x) || !Number.isFinite(layout.y)) return undefined;
  return { x: layout.x, y: layout.y };
}

function parseNode(value: unknown): WorkflowNode | null {
  const raw = asObject(value);
  if (raw === null || typeof raw.id !== "string" || typeof raw.componentType !== "string") return null;
  const node: WorkflowNode = {
    id: raw.id,
    componentType: raw.componentType,
    componentVersion: typeof raw.componentVersion === "number" ? raw.componentVersion : 1,
  };
  if (typeof raw.parentId === "string") node.parentId = raw.parentId;
  const layout = parseLayout(raw.layout);
  if (layout !== undefined) node.layout = layout;
  const config = asObject(raw.config);
  if (config !== null) node.config = config;
  if (typeof raw.modelConfigurationId === "string") node.modelConfigurationId = raw.modelConfigurationId;
  return node;
}

function parseSocket(value: unknown): { node: string; port: string } | null {
  const raw = asObject(value);
  return raw !== null && typeof raw.node === "string" && typeof raw.port === "string" ? { node: raw.node, port: raw.port } : null;
}

function parseEdge(value: unknown): WorkflowEdge | null {
  const raw = asObject(value);
  if (raw === null || typeof raw.id !== "string") return null;
  const from = parseSocket(raw.from);
  const to = parseSocket(raw.to);
  return from !== null && to !== null ? { id: raw.id, from, to } : null;
}

function parseGraph(value: unknown): WorkflowGraph | null {
  const graph = asObject(value);
  if (graph === null || !Array.isArray(graph.nodes) || !Array.isArray(graph.edges)) return null;
  const nodes = graph.nodes.map(parseNode);
  const edges = graph.edges.map(parseEdge);
  if (nodes.some((n) => n === null) || edges.some((e) => e === null)) return null;
  return { nodes: nodes as WorkflowNode[], edges: edges as WorkflowEdge[] };
}

const isVersion = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

/** A draft as the services sent it, or null when it lacks its version or a readable graph. */
export function parseDraft(value: unknown): WorkflowDraft | null {
  const raw = asObject(value);
  if (raw === null || !isVersion(raw.version)) return null;
  const graph = parseGraph(raw.graph);
  return graph === null ? null : { version: raw.version, graph };
}

function draftOf(body: Json): WorkflowDraft {
  const draft = parseDraft(body.draft);
  if (draft === null) throw malformed("a readable draft");
  return draft;
}

function parseEntry(value: unknown): WorkflowListEntry | null {
  const raw = asObject(value);
  return raw !== null && typeof raw.id === "string" ? { id: raw.id, name: typeof raw.name === "string" ? raw.name : raw.id } : null;
}

function workflowOf(body: Json): WorkflowListEntry {
  const workflow = parseEntry(body.workflow);
  if (workflow === null) throw malformed("the workflow");
  return workflow;
}

const base = "/api/workflows";
const of = (id: string) => `${base}/${pathSegment(id)}`;

export async function listWorkflows(): Promise<WorkflowListEntry[]> {
  const body = bodyOf(await apiRequest(base), false);
  if (!Array.isArray(body.workflows)) return [];
  return body.workflows.map(parseEntry).filter((entry): entry is WorkflowListEntry => entry !== null);
}

export async function createWorkflow(name: string): Promise<WorkflowListEntry> {
  return workflowOf(bodyOf(await apiRequest(base, { method: "POST", body: { name } }), true));
}

/** A workflow made from the coding template; the draft is null when the reply carried none. */
export async function createFromCodingTemplate(
  name: string,
  workspacePath?: string,
): Promise<{ workflow: WorkflowListEntry; draft: WorkflowDraft | null }> {
  const request = workspacePath === undefined ? { name } : { name, workspacePath };
  // This call knows no version conflicts: only its error text counts.
  const body = bodyOf(await apiRequest(`${base}/templates/coding`, { method: "POST", body: request }), false);
  return { workflow: workflowOf(body), draft: parseDraft(body.draft) };
}

export async function getDraft(workflowId: string): Promise<WorkflowDraft> {
  return draftOf(bodyOf(await apiRequest(of(workflowId)), true));
}

export async function sendCommand(workflowId: string, baseVersion: number, command: EditCommand): Promise<WorkflowDraft> {
  return draftOf(bodyOf(await apiRequest(`${of(workflowId)}/commands`, { method: "POST", body: { baseVersion, command } }), true));
}

export async function undoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return draftOf(bodyOf(await apiRequest(`${of(workflowId)}/undo`, { method: "POST", body: { baseVersion } }), true));
}

export async function redoEdit(workflowId: string, baseVersion: number): Promise<WorkflowDraft> {
  return draftOf(bodyOf(await apiRequest(`${of(workflowId)}/redo`, { method: "POST", body: { baseVersion } }), true));
}

/** Edits Pellwick prepared for the draft at `baseVersion`: one batch, and the graph it would give. */
export interface WorkflowProposal {
  baseVersion: number;
  command: Extract<EditCommand, { type: "batch" }>;
  preview: WorkflowGraph;
  explanation?: string;
}

export interface ProposalRequest {
  brief: string;
  baseVersion: number;
  selectedNodeId?: string;
}

/** Asks Pellwick to prepare edits for the draft; a stale `baseVersion` is a version conflict. */
export async function draftProposal(workflowId: string, request: ProposalRequest): Promise<WorkflowProposal> {
  const body = bodyOf(await apiRequest(`${of(workflowId)}/pellwick/draft`, { method: "POST", body: request }), true);
  const raw = asObject(body.proposal);
  const command = asObject(raw?.command);
  const preview = parseGraph(raw?.preview);
  if (raw === null || !isVersion(raw.baseVersion) || command?.type !== "batch" || !Array.isArray(command.commands) || preview === null) {
    throw malformed("a readable proposal");
  }
  // The commands go back to the services as they came; they judge them when the batch is sent.
  const proposal: WorkflowProposal = {
    baseVersion: raw.baseVersion,
    command: { type: "batch", commands: command.commands as EditCommand[] },
    preview,
  };
  if (typeof raw.explanation === "string" && raw.explanation.trim() !== "") proposal.explanation = raw.explanation;
  return proposal;
}

export interface Publication {
  publicationNumber: number;
  warnings: string[];
}

export async function publishWorkflow(workflowId: string): Promise<Publication> {
  const body = bodyOf(await apiRequest(`${of(workflowId)}/publish`, { method: "POST" }), true);
  const publication = asObject(body.publication);
  if (publication === null || typeof publication.publicationNumber !== "number") throw malformed("the publication number");
  const warnings = Array.isArray(body.warnings) ? body.warnings.filter((w): w is string => typeof w === "string") : [];
  return { publicationNumber: publication.publicationNumber, warnings };
}

export async function exportWorkflow(workflowId: string): Promise<{ bundle: Json; workflowName: string }> {
  const body = bodyOf(await apiRequest(`${of(workflowId)}/export`, { method: "POST" }), true);
  const bundle = asObject(body.bundle);
  if (bundle === null) throw malformed("the bundle");
  return { bundle, workflowName: typeof bundle.workflowName === "string" ? bundle.workflowName : "" };
}

export async function importWorkflow(bundle: unknown): Promise<WorkflowListEntry> {
  return workflowOf(bodyOf(await apiRequest(`${base}/import`, { method: "POST", body: bundle }), true));
}

export interface ModelEvidence {
  domain?: string;
  vramTier?: string;
  passRate?: number;
  sampleCount?: number;
}

export interface CatalogModel {
  id: string;
  provider: string;
  model: string;
  evidence?: ModelEvidence;
}

function parseEvidence(value: unknown): ModelEvidence | undefined {
  const raw = asObject(value);
  if (raw === null) return undefined;
  const evidence: ModelEvidence = {};
  if (typeof raw.domain === "string") evidence.domain = raw.domain;
  if (typeof raw.vramTier === "string") evidence.vramTier = raw.vramTier;
  if (typeof raw.passRate === "number" && Number.isFinite(raw.passRate)) evidence.passRate = raw.passRate;
  if (typeof raw.sampleCount === "number" && Number.isFinite(raw.sampleCount)) evidence.sampleCount = raw.sampleCount;
  return evidence;
}

/** The local models with their evidence; a failure gives none, a missing tier is "unknown". */
export async function fetchModelCatalog(): Promise<{ models: CatalogModel[]; hardwareTier: string }> {
  const reply = await apiRequest(`${base}/model-catalog`);
  const body = reply.ok ? (asObject(reply.data) ?? {}) : {};
  const models: CatalogModel[] = [];
  for (const value of Array.isArray(body.models) ? body.models : []) {
    const raw = asObject(value);
    if (raw === null || typeof raw.id !== "string") continue;
    const model: CatalogModel = {
      id: raw.id,
      provider: typeof raw.provider === "string" ? raw.provider : "",
      model: typeof raw.model === "string" ? raw.model : "",
    };
    const evidence = parseEvidence(raw.evidence);
    if (evidence !== undefined) model.evidence = evidence;
    models.push(model);
  }
  const hardwareTier = typeof body.hardwareTier === "string" && body.hardwareTier !== "" ? body.hardwareTier : "unknown";
  return { models, hardwareTier };
}

export interface Admission {
  state: string;
  reason: string;
  pendingReviewCount: number;
  activeExecutionCount: number;
}

/** Whether the workflow service takes new runs; null when it could not be read. */
export async function fetchAdmission(): Promise<Admission | null> {
  const reply = await apiRequest("/api/workflow-admission");
  const body = reply.ok ? asObject(reply.data) : null;
  const admission = asObject(body?.admission);
  if (body === null || admission === null) return null;
  const count = (value: unknown, fallback: unknown) =>
    typeof value === "number" && Number.isFinite(value) ? value : typeof fallback === "number" && Number.isFinite(fallback) ? fallback : 0;
  return {
    state: typeof admission.state === "string" ? admission.state : "",
    reason: typeof admission.reason === "string" ? admission.reason : "",
    pendingReviewCount: count(body.pendingReviewCount, admission.pendingReviewCount),
    activeExecutionCount: count(body.activeExecutionCount, admission.activeExecutionCount),
  };
}

export interface ToolProfile {
  id: string;
  label: string;
  enabled: boolean;
}

/** The tool profiles; null when they could not be read, which hides the choice. */
export async function fetchToolProfiles(): Promise<ToolProfile[] | null> {
  const reply = await apiRequest("/api/tool-profiles");
  const body = reply.ok ? asObject(reply.data) : null;
  if (body === null || !Array.isArray(body.profiles)) return null;
  const profiles: ToolProfile[] = [];
  for (const value of body.profiles) {
    const raw = asObject(value);
    if (raw === null || typeof raw.id !== "string") continue;
    profiles.push({ id: raw.id, label: typeof raw.label === "string" ? raw.label : raw.id, enabled: raw.enabled === true });
  }
  return profiles;
}
