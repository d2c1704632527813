import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { checkReadiness, fetchRecommendations, localAiKeys, registerModel, validateModel, type Recommendation, type ValidatedModel } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { ExternalLink } from "../../../components/ExternalLink";
import { formatByteSize } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { isNative, pickFile } from "../../../native/commands";
import { MODEL_ROLES, roleLabel, signalCatalogChanged } from "../../models";
import { AmberError } from "./AmberError";
import { toggleRole } from "./localAiRules";
import { finiteOrNull, messageOf, recordOf, stringOf } from "../../../lib/readers";

const roleCheckboxLabel = (id: string, label: string) => (id === "general" ? "General local model" : label);

function validatedLine(model: ValidatedModel): string {
  const metadata = recordOf(model.metadata);
  const fileName = toText(model.fileName);
  return (
    "Model artifact verified. " +
    (stringOf(metadata.name) || fileName) +
    " · " +
    fileName +
    " · " +
    formatByteSize(finiteOrNull(model.sizeBytes) ?? 0) +
    " · " +
    toText(metadata.architecture, "architecture not declared") +
    " · " +
    (stringOf(metadata.quantLabel) || "quantization not declared") +
    "."
  );
}

function Guide({ card }: { card: Recommendation }) {
  const source = stringOf(card.sourceLabel) || stringOf(card.sourceUrl);
  return (
    <div className="local-ai__guide">
      <p>{toText(card.name) + ": " + toText(card.note)}</p>
      <p>
        {"Download from "}
        <ExternalLink href={card.sourceUrl}>{source}</ExternalLink>
        {". " + toText(card.fileHint) + " Verify the model’s license before using it."}
      </p>
      <p>
        Keep the <code>.gguf</code> file on a local drive that stays connected. Corvane stores the path; it does not move the weights.
      </p>
    </div>
  );
}

/**
 * GGUF model files for llama-server: a recommended card to start from, the file (typed or
 * picked), its validation, the roles it becomes the default for, the registration, and a
 * readiness check of the llama-server service.
 */
export function LlamaModels() {
  const native = isNative();
  const recommendations = useQuery({ queryKey: localAiKeys.recommendations, queryFn: fetchRecommendations });
  const [selected, setSelected] = useState<string | null>(null);
  const [path, setPath] = useState("");
  const [validated, setValidated] = useState<ValidatedModel | null>(null);
  const [roles, setRoles] = useState<string[]>([]);
  const [busy, setBusy] = useState<"validate" | "register" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [readiness, setReadiness] = useState<{ ready: boolean; message: string | null } | null>(null);
  const [checking, setChecking] = useState(false);
  // Every validation and every edit of the path takes a new number; a reply that does not
  // carry the latest number answers a question no longer asked and is dropped.
  const validationSeq = useRef(0);

  const cards = recommendations.data ?? [];
  const card = cards.find((candidate) => stringOf(candidate.id) === selected) ?? null;

  const forgetValidation = () => {
    validationSeq.current += 1;
    setValidated(null);
    if (busy === "validate") setBusy(null);
  };

  const choose = (candidate: Recommendation) => {
    setSelected(stringOf(candidate.id));
    const role = stringOf(candidate.role);
    setRoles(role === "" ? [] : [role]);
    forgetValidation();
    setNotice(null);
    setError(null);
  };

  const editPath = (value: string) => {
    setPath(value);
    forgetValidation();
  };

  async function pick(): Promise<void> {
    try {
      const chosen = await pickFile("Choose a GGUF model", [{ name: "GGUF model", extensions: ["gguf"] }]);
      if (chosen !== null) editPath(chosen);
    } catch {
      setError("Could not open the file picker. Enter the full model path instead.");
    }
  }

  async function validate(): Promise<void> {
    const seq = ++validationSeq.current;
    setBusy("validate");
    setError(null);
    setNotice(null);
    setValidated(null);
    try {
      const model = await validateModel(path.trim(), selected);
      if (seq !== validationSeq.current) return;
      setValidated(model);
    } catch (failure) {
      if (seq !== validationSeq.current) return;
      setError(messageOf(failure, "Could not validate that model."));
    }
    setBusy(null);
  }

  async function register(model: ValidatedModel): Promise<void> {
    setBusy("register");
    setError(null);
    setNotice(null);
    try {
      await registerModel(model.path, selected, roles);
      setNotice("Model registered and the llama-server router preset was refreshed. Start local AI when you are ready to load it.");
      forgetValidation();
      signalCatalogChanged();
      void recommendations.refetch();
    } catch (failure) {
      setError(messageOf(failure, "Could not register that model."));
    }
    setBusy(null);
  }

  async function checkReady(): Promise<void> {
    setChecking(true);
    setReadiness(await checkReadiness());
    setChecking(false);
  }

  return (
    <div className="local-ai__models">
      <h3 className="local-ai__subtitle">Configure llama-server models</h3>
      <p className="settings-section__description">
        The runtime is installed by Corvane. Model weights are separate: download a GGUF from a trusted source, keep it in a stable folder, then choose the file here.
      </p>
      {recommendations.isError && <AmberError>{messageOf(recommendations.error, "Could not load model setup.")}</AmberError>}
      {recommendations.isPending ? (
        <Busy />
      ) : (
        cards.length > 0 && (
          <div className="local-ai__cards">
            {cards.map((candidate, index) => {
              const id = stringOf(candidate.id);
              return (
                <button
                  key={id || index}
                  type="button"
                  className="local-ai__card"
                  aria-pressed={id !== "" && id === selected}
                  onClick={() => choose(candidate)}
                >
                  <span className="local-ai__card-name">{toText(candidate.name)}</span>
                  <span className="local-ai__small">{roleLabel(candidate.role) + " · " + toText(candidate.quantization)}</span>
                  <span className="local-ai__hint">{toText(candidate.description)}</span>
                  <span className="local-ai__hint">{toText(candidate.approximateSize) + " · " + toText(candidate.hardwareHint)}</span>
                </button>
              );
            })}
          </div>
        )
      )}
      {card !== null && <Guide card={card} />}

      <div className="local-ai__file">
        <label className="field">
          <span className="field__label">GGUF model file</span>
          <input
            className="field__input"
            value={path}
            placeholder={native ? "Choose a .gguf file…" : "/absolute/path/to/model.gguf"}
            onChange={(event) => editPath(event.target.value)}
          />
        </label>
        {native && (
          <button type="button" className="button" onClick={() => void pick()}>
            Choose GGUF file
          </button>
        )}
        <button type="button" className="button" disabled={busy !== null || path.trim() === ""} onClick={() => void validate()}>
          {busy === "validate" ? "Checking model…" : "Validate model"}
        </button>
      </div>
      {error !== null && <AmberError>{error}</AmberError>}
      {notice !== null && <Alert tone="success">{notice}</Alert>}

      {validated !== null && (
        <div className="local-ai__validated">
          <p>{validatedLine(validated)}</p>
          <p className="local-ai__hint">
            Registration calculates the full GGUF SHA-256. That hash becomes part of the Model ID, so different creators’ builds with the same display name remain
            distinguishable. Each Model profile also gets a separate configuration hash.
          </p>
          <fieldset className="local-ai__roles">
            <legend>Use this model as a default for</legend>
            {MODEL_ROLES.map((role) => (
              <label key={role.id} className="check">
                <input
                  type="checkbox"
                  checked={roles.includes(role.id)}
                  onChange={(event) => setRoles((current) => toggleRole(current, role.id, event.target.checked))}
                />
                {roleCheckboxLabel(role.id, role.label)}
              </label>
            ))}
          </fieldset>
          <button type="button" className="button button--primary" disabled={busy !== null || roles.length === 0} onClick={() => void register(validated)}>
            {busy === "register" ? "Registering…" : "Register model and save defaults"}
          </button>
        </div>
      )}

      <div className="local-ai__readiness">
        <p className="local-ai__hint">
          After registration, choose app-wide and provider-specific defaults in the Model assignments panel below. That is the single source of truth for llama-server, LM
          Studio, and Ollama.
        </p>
        <button type="button" className="button" disabled={checking} onClick={() => void checkReady()}>
          {checking ? "Checking llama-server…" : "Check llama-server readiness"}
        </button>
        {readiness !== null &&
          (readiness.ready ? (
            <Alert tone="success">llama-server is ready.</Alert>
          ) : (
            <AmberError>{readiness.message !== null ? "llama-server is not ready: " + readiness.message : "llama-server is not ready."}</AmberError>
          ))}
      </div>
    </div>
  );
}
