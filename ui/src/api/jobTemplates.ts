// The job template registry: every registration is a new immutable version.
import { requestJson } from "./replies";
import { isRecord, recordList } from "../lib/readers";

export type JobTemplate = {
  templateId: string;
  version: number;
  label: string;
  adapterId: string;
  promptTemplate: string;
  parametersSchema: Record<string, unknown>;
  allowedPathsTemplate: string[];
  verifierIds: string[];
  verifierArgsTemplate: string[];
  defaultTarget: string | null;
  budget: Record<string, unknown>;
  acceptance: Record<string, unknown>;
  createdBy: string;
};

/** A registered template as listed: records kept as received. */
export type ListedTemplate = { templateId?: unknown; version?: unknown; label?: unknown; promptTemplate?: unknown };

export const jobTemplatesKeys = { list: ["job-templates", "list"] as const };


export async function fetchJobTemplates(signal?: AbortSignal): Promise<ListedTemplate[]> {
  const data = await requestJson("/api/job-templates", { signal });
  return recordList<ListedTemplate>(isRecord(data) ? data.templates : null, "") ?? [];
}

/** Registers the version; answers the id and version the registry stored. */
export async function registerJobTemplate(template: JobTemplate): Promise<{ templateId: string; version: number }> {
  const data = await requestJson("/api/job-templates", { method: "POST", body: template });
  const stored = isRecord(data) && isRecord(data.template) ? data.template : {};
  return {
    templateId: typeof stored.templateId === "string" ? stored.templateId : template.templateId,
    version: typeof stored.version === "number" ? stored.version : template.version,
  };
}

export async function previewJobTemplate(templateId: string, version: number, parameters: unknown): Promise<string> {
  const data = await requestJson("/api/job-templates/preview", { method: "POST", body: { templateId, version, parameters } });
  const prompt = isRecord(data) ? data.prompt : undefined;
  return typeof prompt === "string" ? prompt : "";
}
