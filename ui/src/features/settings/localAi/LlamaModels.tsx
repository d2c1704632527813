import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { localAiQueries, registerModel, validateModel, type Recommendation, type ValidatedModel } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { TextField } from "../../../components/Field";
import { isNative, pickFile } from "../../../native/commands";
import { signalCatalogChanged } from "../../models";
import { AmberError } from "./AmberError";
import { Guide, ModelCards } from "./ModelCards";
import { ReadinessCheck } from "./ReadinessCheck";
import { ValidatedModelBlock } from "./ValidatedModelBlock";
import { messageOf } from "../../../lib/readers";

/**
 * GGUF model files for llama-server: a recommended card to start from, the file (typed or
 * picked), its validation, the roles it becomes the default for, the registration, and a
 * readiness check of the llama-server service.
 */
export function LlamaModels() {
  const native = isNative();
  const recommendations = useQuery(localAiQueries.recommendations);
  const [selected, setSelected] = useState<string | null>(null);
  const [path, setPath] = useState("");
  const [roles, setRoles] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // The validated model is the latest validation's answer: a new validation or an edit of the
  // path leaves the mutation, so a reply to a question no longer asked is dropped.
  const validation = useMutation({
    mutationFn: ({ file, catalogId }: { file: string; catalogId: string | null }) => validateModel(file, catalogId),
  });
  const registration = useMutation({
    mutationFn: (model: ValidatedModel) => registerModel(model.path, selected, roles),
    onMutate: () => {
      setError(null);
      setNotice(null);
    },
    onSuccess: () => {
      setNotice("Model registered and the llama-server router preset was refreshed. Start local AI when you are ready to load it.");
      validation.reset();
      signalCatalogChanged();
      void recommendations.refetch();
    },
    onError: (failure) => setError(messageOf(failure, "Could not register that model.")),
  });
  const validated = validation.data ?? null;
  const busy = validation.isPending || registration.isPending;

  const cards = recommendations.data ?? [];
  const card = cards.find((candidate) => (candidate.id ?? "") === selected) ?? null;

  const choose = (candidate: Recommendation) => {
    setSelected(candidate.id ?? "");
    const role = candidate.role ?? "";
    setRoles(role === "" ? [] : [role]);
    validation.reset();
    setNotice(null);
    setError(null);
  };

  const editPath = (value: string) => {
    setPath(value);
    validation.reset();
  };

  async function pick(): Promise<void> {
    try {
      const chosen = await pickFile("Choose a GGUF model", [{ name: "GGUF model", extensions: ["gguf"] }]);
      if (chosen !== null) editPath(chosen);
    } catch {
      setError("Could not open the file picker. Enter the full model path instead.");
    }
  }

  const validate = () => {
    setError(null);
    setNotice(null);
    validation.mutate(
      { file: path.trim(), catalogId: selected },
      { onError: (failure) => setError(messageOf(failure, "Could not validate that model.")) },
    );
  };

  return (
    <div className="local-ai__models">
      <h3 className="local-ai__subtitle">Configure llama-server models</h3>
      <p className="settings-section__description">
        The runtime is installed by Corvane. Model weights are separate: download a GGUF from a trusted source, keep it in a stable folder,
        then choose the file here.
      </p>
      {recommendations.isError && <AmberError>{messageOf(recommendations.error, "Could not load model setup.")}</AmberError>}
      {recommendations.isPending ? <Busy /> : cards.length > 0 && <ModelCards cards={cards} selected={selected} onChoose={choose} />}
      {card !== null && <Guide card={card} />}

      <div className="local-ai__file">
        <TextField
          label="GGUF model file"
          value={path}
          placeholder={native ? "Choose a .gguf file…" : "/absolute/path/to/model.gguf"}
          onChange={(event) => editPath(event.target.value)}
        />
        {native && (
          <button type="button" className="button" onClick={() => void pick()}>
            Choose GGUF file
          </button>
        )}
        <button type="button" className="button" disabled={busy || path.trim() === ""} onClick={validate}>
          {validation.isPending ? "Checking model…" : "Validate model"}
        </button>
      </div>
      {error !== null && <AmberError>{error}</AmberError>}
      {notice !== null && <Alert tone="success">{notice}</Alert>}

      {validated !== null && (
        <ValidatedModelBlock
          model={validated}
          roles={roles}
          onRoles={setRoles}
          busy={busy}
          registering={registration.isPending}
          onRegister={() => registration.mutate(validated)}
        />
      )}

      <ReadinessCheck />
    </div>
  );
}
