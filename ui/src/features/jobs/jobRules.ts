// Pure rules of the jobs and templates pages.
import type { DelegationWorkspaces, Draft, JobAction, JobEvent } from "../../api/jobs";
import type { JobTemplate } from "../../api/jobTemplates";
import { parseJsonObject, type JsonObject } from "../../lib/json";

/** The look the jobs and the drafts lists share (the tall box, the job-row cards and their gap). */
export const JOB_LIST_LOOK = {
  className: "jobs__list",
  rowClassName: "job-row",
  scrollerClassName: "virtual-rows__scroller--tall",
  gap: 8,
} as const;

function given(value: string | undefined): value is string {
  return value !== undefined && value !== "";
}

/** One line of a job's event history. */
export function eventLine(event: JobEvent): string {
  const at = event.at ?? "";
  const kind = event.kind ?? "";
  const detail = event.detail ?? {};
  if (!given(event.fromState) && !given(event.toState)) {
    if (kind === "workspace-preparing") return at + " · preparing workspace" + (given(detail.lane) ? " (" + detail.lane + ")" : "");
    if (kind === "workspace-ready") {
      const ms = detail.workspacePreparationMs;
      const timing = ms !== undefined ? " in " + (ms / 1000).toFixed(1) + " s" : "";
      const base = given(detail.baseRevision) ? " (base " + detail.baseRevision.slice(0, 8) + ")" : "";
      return at + " · workspace ready" + timing + base;
    }
    return at + " · " + kind;
  }
  const from = given(event.fromState) ? event.fromState : "new";
  const to = given(event.toState) ? event.toState : "unknown";
  const error = given(detail.error) ? " · " + detail.error : "";
  return at + " · " + kind + " · " + from + " → " + to + error;
}

/** The actions a queue entry offers in its state. */
export function jobActions(state: string | undefined): { actions: JobAction[]; handoff: boolean } {
  const actions: JobAction[] = [];
  if (state === "queued") actions.push("pause");
  if (state === "paused") actions.push("resume");
  if (state === "queued" || state === "paused" || state === "running") actions.push("cancel");
  return { actions, handoff: state === "failed" || state === "running" };
}

/** A draft's identity in the batch selection: the job with its attempt, never its list position. */
export function draftKey(draft: Draft): string {
  return JSON.stringify([draft.jobId ?? "", draft.attemptId ?? ""]);
}

export function counted(n: number, one: string, many: string): string {
  return n + " " + (n === 1 ? one : many);
}

/** Finished folders and stale entries: what a prune would remove. */
export function pruneCounts(workspaces: DelegationWorkspaces): { finished: number; stale: number } {
  const finished = workspaces.legacy.filter((entry) => entry.running !== true).length;
  const stale = workspaces.rezWorkspaceLists.reduce((sum, lane) => sum + lane.stale.length, 0);
  return { finished, stale };
}

export function megabytes(bytes: number | undefined): string {
  return ((bytes ?? 0) / (1024 * 1024)).toFixed(1) + " MB";
}

/** The port of the chat UI address as ":{port}", the scheme's default when it names none. */
export function portLabel(href: string): string {
  const url = new URL(href);
  return ":" + (url.port !== "" ? url.port : url.protocol === "https:" ? "443" : "80");
}

export type TemplateForm = {
  templateId: string;
  version: string;
  label: string;
  adapterId: string;
  promptTemplate: string;
  parametersSchema: string;
  allowedPathsTemplate: string;
  verifierIds: string;
  verifierArgsTemplate: string;
  defaultTarget: string;
  budget: string;
  acceptance: string;
  createdBy: string;
};

export function defaultTemplateForm(): TemplateForm {
  return {
    templateId: "",
    version: "1",
    label: "",
    adapterId: "rez-manual-session",
    promptTemplate: "",
    parametersSchema: JSON.stringify({ type: "object", properties: {}, required: [] }, null, 2),
    allowedPathsTemplate: "",
    verifierIds: "",
    verifierArgsTemplate: "",
    defaultTarget: "",
    budget: "{}",
    acceptance: "{}",
    createdBy: "owner-ui",
  };
}

function jsonObject(text: string, name: string): JsonObject {
  const value = parseJsonObject(text);
  if (value === null) throw new Error(name + " must be a JSON object");
  return value;
}

function lines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/** The template a form registers, or the first reason it cannot. */
export function templateFromForm(form: TemplateForm): JobTemplate {
  const required: [keyof TemplateForm, string][] = [
    ["templateId", "Template ID"],
    ["label", "Label"],
    ["promptTemplate", "Prompt template"],
    ["allowedPathsTemplate", "Allowed paths"],
    ["verifierIds", "Verifier IDs"],
  ];
  for (const [key, name] of required) if (form[key].trim() === "") throw new Error(name + " is required");
  // Whole numbers only: "1.5" or "2e0" must not become another version than the one typed.
  if (!/^\s*\d+\s*$/.test(form.version) || Number(form.version) < 1) throw new Error("Version must be a whole number of at least 1");
  const parametersSchema = jsonObject(form.parametersSchema, "Parameter schema");
  const budget = jsonObject(form.budget, "Budget");
  const acceptance = jsonObject(form.acceptance, "Acceptance");
  const target = form.defaultTarget.trim();
  return {
    templateId: form.templateId,
    version: Number(form.version),
    label: form.label,
    adapterId: form.adapterId,
    promptTemplate: form.promptTemplate,
    parametersSchema,
    allowedPathsTemplate: lines(form.allowedPathsTemplate),
    verifierIds: lines(form.verifierIds),
    verifierArgsTemplate: lines(form.verifierArgsTemplate),
    defaultTarget: target === "" ? null : target,
    budget,
    acceptance,
    createdBy: form.createdBy,
  };
}
