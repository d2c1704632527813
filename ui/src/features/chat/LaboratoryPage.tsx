import { Plus, Trash2 } from "lucide-react";
import { TextAreaField } from "../../components/Field";
import { useState } from "react";
import { saveBlob } from "../../lib/download";
import {
  DRAFT_KEY,
  designChecks,
  designFileContents,
  designFileName,
  loadDraft,
  newRoleId,
  type LaboratoryDesign,
  type LaboratoryRole,
} from "./chatRules";
import "./chat.css";

/** A role's editable fields, in their order on the row. */
const ROLE_FIELDS: { key: keyof Omit<LaboratoryRole, "id">; placeholder?: string }[] = [
  { key: "label" },
  { key: "model", placeholder: "Internal model mapping" },
  { key: "purpose", placeholder: "Role responsibility" },
];

function readDraft(): LaboratoryDesign {
  try {
    return loadDraft(window.localStorage.getItem(DRAFT_KEY));
  } catch {
    return loadDraft(null);
  }
}

export default function LaboratoryPage() {
  const [design, setDesignState] = useState<LaboratoryDesign>(readDraft);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);

  function setDesign(change: (current: LaboratoryDesign) => LaboratoryDesign) {
    setDesignState(change);
    setSaved(false);
  }
  const setField = (key: "name" | "objective" | "verifier" | "stopRules", value: string) =>
    setDesign((current) => ({ ...current, [key]: value }));
  // Roles are addressed by position: stored drafts may repeat an id.
  const setRole = (index: number, key: keyof Omit<LaboratoryRole, "id">, value: string) =>
    setDesign((current) => ({ ...current, roles: current.roles.map((role, i) => (i === index ? { ...role, [key]: value } : role)) }));

  function save() {
    try {
      window.localStorage.setItem(DRAFT_KEY, JSON.stringify(design));
      setSaved(true);
      setSaveError(null);
    } catch {
      setSaveError("The draft could not be saved in this browser.");
    }
  }

  const checks = designChecks(design);
  const ready = checks.every((check) => check.passed);

  return (
    <div className="page laboratory">
      <header className="laboratory__header">
        <div>
          <p className="laboratory__kicker">Corvane Laboratory</p>
          <h1 className="page__title">Design a verified agent composition</h1>
          <p className="laboratory__lead">
            Model Lab measures models. Corvane Laboratory lets you compose roles, handoffs, verifiers, and stop rules into a portable design
            for later local validation and community sharing.
          </p>
        </div>
        <div className="laboratory__actions">
          <button type="button" className="button" onClick={save}>
            Save draft
          </button>
          {saved && <span role="status">Saved</span>}
          <button
            type="button"
            className="button button--primary"
            disabled={!ready}
            onClick={() => saveBlob(designFileName(design.name), new Blob([designFileContents(design)], { type: "application/json" }))}
          >
            Export design
          </button>
        </div>
      </header>
      {saveError !== null && (
        <p role="alert" className="alert alert--error">
          {saveError}
        </p>
      )}
      <div className="laboratory__columns">
        <div className="laboratory__form">
          <label className="field">
            <span className="field__label">Design name</span>
            <input className="field__input" value={design.name} onChange={(event) => setField("name", event.target.value)} />
          </label>
          <TextAreaField
            label="Objective"
            rows={3}
            placeholder="What outcome should this corvane deliver?"
            value={design.objective}
            onChange={(event) => setField("objective", event.target.value)}
          />
          <section className="laboratory__roles" aria-labelledby="laboratory-roles">
            <div className="laboratory__roles-head">
              <h2 id="laboratory-roles">Role composition</h2>
              <button
                type="button"
                className="button button--ghost"
                onClick={() =>
                  setDesign((current) => ({
                    ...current,
                    roles: [...current.roles, { id: newRoleId(current.roles), label: "New role", model: "", purpose: "" }],
                  }))
                }
              >
                <Plus size={14} aria-hidden="true" /> Add role
              </button>
            </div>
            <ul className="laboratory__role-list">
              {design.roles.map((role, index) => (
                <li key={index} className="laboratory__role" aria-label={"Role " + (index + 1)}>
                  {ROLE_FIELDS.map(({ key, placeholder }) => (
                    <input
                      key={key}
                      className="field__input"
                      aria-label={"Role " + (index + 1) + " " + key}
                      placeholder={placeholder}
                      value={role[key]}
                      onChange={(event) => setRole(index, key, event.target.value)}
                    />
                  ))}
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={"Remove role " + (index + 1)}
                    title="Remove role"
                    onClick={() => setDesign((current) => ({ ...current, roles: current.roles.filter((_, i) => i !== index) }))}
                  >
                    <Trash2 size={14} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          </section>
          <TextAreaField
            label="Verification contract"
            rows={4}
            value={design.verifier}
            onChange={(event) => setField("verifier", event.target.value)}
          />
          <TextAreaField
            label="Safety stop rules"
            rows={4}
            value={design.stopRules}
            onChange={(event) => setField("stopRules", event.target.value)}
          />
        </div>
        <aside className="laboratory__side" aria-labelledby="laboratory-checks">
          <h2 id="laboratory-checks">Local design checks</h2>
          <p>Export is available only when the design has enough structure for later packet validation.</p>
          <ul className="laboratory__checks" aria-label="Design checks">
            {checks.map((check) => (
              <li key={check.label} className={check.passed ? "laboratory__check--passed" : undefined}>
                <span aria-hidden="true">{check.passed ? "✓" : "○"}</span> {check.label}
              </li>
            ))}
          </ul>
          <p>Community publishing, remote registry import, and autonomous admission remain separate review steps.</p>
        </aside>
      </div>
    </div>
  );
}
