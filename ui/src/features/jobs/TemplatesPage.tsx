import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { fetchJobTemplates, jobTemplatesKeys, previewJobTemplate, registerJobTemplate } from "../../api/jobTemplates";
import { Alert } from "../../components/Alert";
import { VirtualRows } from "../../components/VirtualRows";
import { toText } from "../../lib/text";
import { defaultTemplateForm, templateFromForm, type TemplateForm } from "./jobRules";
import { messageOf } from "../../lib/readers";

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

export function TemplatesPage() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: jobTemplatesKeys.list, queryFn: ({ signal }) => fetchJobTemplates(signal) });
  const [form, setForm] = useState<TemplateForm>(defaultTemplateForm);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [parameters, setParameters] = useState("{\n\n}");
  const [preview, setPreview] = useState<string | null>(null);

  async function register() {
    setBusy(true);
    setActionError(null);
    setStatus(null);
    try {
      const template = templateFromForm(form);
      const stored = await registerJobTemplate(template);
      setStatus("Saved immutable template " + stored.templateId + " v" + stored.version + ".");
      await queryClient.invalidateQueries({ queryKey: jobTemplatesKeys.list });
    } catch (error) {
      setActionError(messageOf(error, "Request failed"));
    } finally {
      setBusy(false);
    }
  }

  async function showPreview(templateId: string, version: number) {
    setBusy(true);
    setActionError(null);
    setStatus(null);
    try {
      const values: unknown = JSON.parse(parameters);
      setPreview(await previewJobTemplate(templateId, version, values));
    } catch (error) {
      setActionError(messageOf(error, "Request failed"));
    } finally {
      setBusy(false);
    }
  }

  const error = actionError ?? (query.isError ? messageOf(query.error, "Request failed") : null);
  const templates = query.data;
  const list = templates ?? [];
  return (
    <div className="page job-templates">
      {error !== null && <Alert tone="error">{error}</Alert>}
      {status !== null && <Alert tone="success">{status}</Alert>}
      <section className="jobs__section" aria-labelledby="templates-create">
        <h2 id="templates-create">Create immutable version</h2>
        <p className="jobs__note">Each change is a new version stored by the Corvane SQL template registry.</p>
        <form
          className="job-templates__form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void register();
          }}
        >
          {FIELDS.map((field) => (
            <label key={field.key} className="field">
              <span className="field__label">{field.label}</span>
              {field.rows !== undefined ? (
                <textarea
                  className="field__input mono"
                  rows={field.rows}
                  required={field.required}
                  value={form[field.key]}
                  onChange={(event) => setForm((current) => ({ ...current, [field.key]: event.target.value }))}
                />
              ) : (
                <input
                  className="field__input"
                  type={field.type === "number" ? "number" : "text"}
                  min={field.type === "number" ? 1 : undefined}
                  step={field.type === "number" ? 1 : undefined}
                  required={field.required}
                  value={form[field.key]}
                  onChange={(event) => setForm((current) => ({ ...current, [field.key]: event.target.value }))}
                />
              )}
            </label>
          ))}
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
          <VirtualRows
            count={list.length}
            label="Registered templates"
            className="jobs__list"
            rowClassName="job-row"
            rowLabel={(index) => "Template " + toText(list[index]!.templateId, "") + " v" + toText(list[index]!.version, "")}
            rowHeight={96}
            gap={8}
            rowKey={(index) => toText(list[index]!.templateId, "") + "\u0000" + toText(list[index]!.version, "") + "\u0000" + index}
            render={(index) => {
              const template = list[index]!;
              const templateId = toText(template.templateId, "");
              const version = typeof template.version === "number" ? template.version : Number(template.version);
              return (
                <>
                  <strong>
                    {templateId} v{toText(template.version, "")}
                  </strong>
                  <div>{toText(template.label, "")}</div>
                  <div className="job-row__prompt">{toText(template.promptTemplate, "")}</div>
                  <button type="button" className="button" disabled={busy || templateId === "" || !Number.isInteger(version)} onClick={() => void showPreview(templateId, version)}>
                    Preview
                  </button>
                </>
              );
            }}
          />
        )}
        <label className="field">
          <span className="field__label">Preview parameters JSON</span>
          <textarea className="field__input mono" rows={4} value={parameters} onChange={(event) => setParameters(event.target.value)} />
        </label>
        {preview !== null && <pre className="jobs__diff" aria-label="Preview">{preview}</pre>}
      </section>
    </div>
  );
}
