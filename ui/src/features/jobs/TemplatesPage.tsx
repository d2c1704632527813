import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  jobTemplatesKeys,
  jobTemplatesQueries,
  previewJobTemplate,
  registerJobTemplate,
  type ListedTemplate,
} from "../../api/jobTemplates";
import { Alert } from "../../components/Alert";
import { TextAreaField, TextField } from "../../components/Field";
import { VirtualRows } from "../../components/VirtualRows";
import { messageOf } from "../../lib/readers";
import { NO_NOTICE, type Notice } from "./jobActions";
import { defaultTemplateForm, templateFromForm, type TemplateForm } from "./jobRules";

type FormField = { key: keyof TemplateForm; label: string; rows?: number; required?: boolean; type?: "number" };

const FIELDS: FormField[] = [
  { key: "templateId", label: "Template ID", required: true },
  { key: "version", label: "Version", required: true, type: "number" },
  { key: "label", label: "Label", required: true },
  { key: "promptTemplate", label: "Prompt template", rows: 3, required: true },
  { key: "parametersSchema", label: "Parameters JSON Schema", rows: 6 },
  { key: "allowedPathsTemplate", label: "Allowed paths, one template per line", rows: 3, required: true },
  { key: "verifierIds", label: "Verifier IDs, one per line", rows: 3, required: true },
  { key: "verifierArgsTemplate", label: "Verifier argument templates, one per line", rows: 3 },
  { key: "defaultTarget", label: "Default target" },
  { key: "adapterId", label: "Adapter ID" },
  { key: "budget", label: "Budget JSON", rows: 3 },
  { key: "acceptance", label: "Acceptance JSON", rows: 3 },
];

type PreviewRequest = { templateId: string; version: number; parameters: string };

export function TemplatesPage() {
  const queryClient = useQueryClient();
  const query = useQuery(jobTemplatesQueries.list);
  const [form, setForm] = useState<TemplateForm>(defaultTemplateForm);
  const [notice, setNotice] = useState<Notice>(NO_NOTICE);
  const [parameters, setParameters] = useState("{\n\n}");
  const [preview, setPreview] = useState<string | null>(null);

  // Registering and previewing share the page's line: each clears it, then reports its outcome.
  const reportFailure = (error: unknown) => setNotice({ status: null, error: messageOf(error, "Request failed") });
  const register = useMutation({
    mutationFn: (current: TemplateForm) => registerJobTemplate(templateFromForm(current)),
    onMutate: () => setNotice(NO_NOTICE),
    onSuccess: async (stored) => {
      setNotice({ status: "Saved immutable template " + stored.templateId + " v" + stored.version + ".", error: null });
      await queryClient.invalidateQueries({ queryKey: jobTemplatesKeys.list });
    },
    onError: reportFailure,
  });
  const showPreview = useMutation({
    mutationFn: ({ templateId, version, parameters }: PreviewRequest) => previewJobTemplate(templateId, version, JSON.parse(parameters)),
    onMutate: () => setNotice(NO_NOTICE),
    onSuccess: setPreview,
    onError: reportFailure,
  });
  const busy = register.isPending || showPreview.isPending;

  const error = notice.error ?? (query.isError ? messageOf(query.error, "Request failed") : null);
  const templates = query.data;
  return (
    <div className="page job-templates">
      {error !== null && <Alert tone="error">{error}</Alert>}
      {notice.status !== null && <Alert tone="success">{notice.status}</Alert>}
      <section className="jobs__section" aria-labelledby="templates-create">
        <h2 id="templates-create">Create immutable version</h2>
        <p className="jobs__note">Each change is a new version stored by the Corvane SQL template registry.</p>
        <form
          className="job-templates__form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            register.mutate(form);
          }}
        >
          {FIELDS.map((field) => {
            const change = (text: string) => setForm((current) => ({ ...current, [field.key]: text }));
            return field.rows !== undefined ? (
              <TextAreaField
                key={field.key}
                label={field.label}
                controlClassName="mono"
                rows={field.rows}
                required={field.required}
                value={form[field.key]}
                onChange={(event) => change(event.target.value)}
              />
            ) : (
              <TextField
                key={field.key}
                label={field.label}
                type={field.type === "number" ? "number" : "text"}
                min={field.type === "number" ? 1 : undefined}
                step={field.type === "number" ? 1 : undefined}
                required={field.required}
                value={form[field.key]}
                onChange={(event) => change(event.target.value)}
              />
            );
          })}
          <button type="submit" className="button button--primary" disabled={busy}>
            Register template version
          </button>
        </form>
      </section>
      <section className="jobs__section" aria-labelledby="templates-registered">
        <h2 id="templates-registered">Registered templates</h2>
        {templates !== undefined && templates.length === 0 ? (
          <p>No templates registered.</p>
        ) : (
          <TemplateList
            templates={templates ?? []}
            busy={busy}
            onPreview={(templateId, version) => showPreview.mutate({ templateId, version, parameters })}
          />
        )}
        <TextAreaField
          label="Preview parameters JSON"
          controlClassName="mono"
          rows={4}
          value={parameters}
          onChange={(event) => setParameters(event.target.value)}
        />
        {preview !== null && (
          <pre className="jobs__diff" aria-label="Preview">
            {preview}
          </pre>
        )}
      </section>
    </div>
  );
}

function TemplateList({
  templates,
  busy,
  onPreview,
}: {
  templates: ListedTemplate[];
  busy: boolean;
  onPreview: (templateId: string, version: number) => void;
}) {
  const versionText = (template: ListedTemplate) => (template.version === undefined ? "" : String(template.version));
  return (
    <VirtualRows
      items={templates}
      label="Registered templates"
      className="jobs__list"
      rowClassName="job-row"
      rowLabel={(template) => "Template " + (template.templateId ?? "") + " v" + versionText(template)}
      rowHeight={96}
      gap={8}
      rowKey={(template, index) => (template.templateId ?? "") + "\u0000" + versionText(template) + "\u0000" + index}
      render={(template) => {
        const templateId = template.templateId ?? "";
        const version = typeof template.version === "number" ? template.version : Number(template.version);
        return (
          <>
            <strong>
              {templateId} v{versionText(template)}
            </strong>
            <div>{template.label ?? ""}</div>
            <div className="job-row__prompt">{template.promptTemplate ?? ""}</div>
            <button
              type="button"
              className="button"
              disabled={busy || templateId === "" || !Number.isInteger(version)}
              onClick={() => onPreview(templateId, version)}
            >
              Preview
            </button>
          </>
        );
      }}
    />
  );
}
