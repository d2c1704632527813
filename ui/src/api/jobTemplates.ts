// The job template registry: every registration is a new immutable version.
import { queryOptions } from "@tanstack/react-query";
import { apiCall, jsonServiceCall } from "./request";
import {
  decode,
  decodeReply,
  lenient,
  listOfRecordsOrEmpty,
  numberOrText,
  object,
  optionalNumber,
  string,
  text,
  type Decoded,
} from "./decode";
import { isRecord } from "../lib/readers";
import type { JsonObject } from "../lib/json";

export type JobTemplate = {
  templateId: string;
  version: number;
  label: string;
  adapterId: string;
  promptTemplate: string;
  parametersSchema: JsonObject;
  allowedPathsTemplate: string[];
  verifierIds: string[];
  verifierArgsTemplate: string[];
  defaultTarget: string | null;
  budget: JsonObject;
  acceptance: JsonObject;
  createdBy: string;
};

// The version is a number the registry keys on; one sent as text is still shown and tried.
const listedTemplate = object({ templateId: text, version: numberOrText, label: text, promptTemplate: text });
/** A registered template as listed. */
export type ListedTemplate = Decoded<typeof listedTemplate>;

const registered = object({ template: lenient(object({ templateId: lenient(string), version: optionalNumber })) });
const preview = object({ prompt: lenient(string) });

export const jobTemplatesKeys = { list: ["job-templates", "list"] as const };

export async function fetchJobTemplates(signal?: AbortSignal): Promise<ListedTemplate[]> {
  const data = await apiCall("/api/job-templates", { ...jsonServiceCall, signal });
  return decodeReply(isRecord(data) ? data.templates : null, listOfRecordsOrEmpty(listedTemplate), "templates");
}

/** Registers the version; answers the id and version the registry stored. */
export async function registerJobTemplate(template: JobTemplate): Promise<{ templateId: string; version: number }> {
  const data = await apiCall("/api/job-templates", { ...jsonServiceCall, method: "POST", body: template });
  // A reply that does not say what it stored stands for the version sent.
  const result = decode(data, registered);
  const stored = (result.ok ? result.value.template : undefined) ?? {};
  return { templateId: stored.templateId ?? template.templateId, version: stored.version ?? template.version };
}

export async function previewJobTemplate(templateId: string, version: number, parameters: unknown): Promise<string> {
  const data = await apiCall("/api/job-templates/preview", {
    ...jsonServiceCall,
    method: "POST",
    body: { templateId, version, parameters },
  });
  const result = decode(data, preview);
  return (result.ok ? result.value.prompt : undefined) ?? "";
}

export const jobTemplatesQueries = {
  list: queryOptions({ queryKey: jobTemplatesKeys.list, queryFn: ({ signal }) => fetchJobTemplates(signal) }),
};
