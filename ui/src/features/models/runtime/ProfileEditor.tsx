// The runtime profile editor of the selected profile: its options, the preset assignment with
// the save of a tuned copy, the lifecycle actions, the optimizer's candidate and the INI preview.
import { useState } from "react";
import { fetchIni, saveTunedProfile, type InferencePreset, type Profile } from "../../../api/modelRuntime";
import { Alert } from "../../../components/Alert";
import { messageOf } from "../../../lib/readers";
import { OptimizerPanel } from "./OptimizerPanel";
import { PresetAssignment } from "./PresetAssignment";
import { ProfileActions } from "./ProfileActions";
import { ProfileOptions } from "./ProfileOptions";
import type { Act } from "./runtimeData";
import { profileId, tunedProfileBody } from "./runtimeRules";
import { useProfileEditor } from "./useProfileEditor";

type EditorProps = {
  profile: Profile;
  presets: InferencePreset[];
  busy: boolean;
  act: Act;
  reloadAndSelect: (id: string) => Promise<void>;
  /** The models an action released, shown beside the running line. */
  onReleased: (ids: string[]) => void;
};

export function ProfileEditor({ profile, presets, busy, act, reloadAndSelect, onReleased }: EditorProps) {
  const entry = profile.entry;
  const id = profileId(profile);
  const editor = useProfileEditor(profile, presets);
  const state = editor.state;
  const valid = profile.validation.valid === true;
  const context = profile.resolvedProfile.contextLength ?? entry.contextLength ?? "";

  async function saveCopy() {
    const result = tunedProfileBody(profile, state, presets);
    if ("error" in result) {
      await act(async () => {
        throw new Error(result.error);
      });
      return;
    }
    await act(async () => {
      const saved = await saveTunedProfile(id, result.body);
      await reloadAndSelect(saved);
      return "Saved new Model profile “" + saved + "” with runtime settings and the " + state.taskClass + " inference assignment.";
    });
  }

  return (
    <section className="catalog-block" aria-labelledby="editor-heading">
      <h2 id="editor-heading">Runtime profile editor</h2>
      <p className="muted small">Requested values · resolved controls · backend support</p>
      <div>
        <strong>{id}</strong> <span className="muted">{(profile.backend ?? "") + " · " + (entry.configurationRole || "baseline")}</span>{" "}
        <span className={"chip " + (valid ? "chip--success" : "chip--warning")}>{valid ? "valid" : "needs review"}</span>
      </div>
      <ProfileOptions matrix={profile.supportMatrix} options={state.options} onChange={editor.setOption} />
      <label>
        <span>New Model profile ID</span>
        <input type="text" value={state.newId} onChange={(event) => editor.set({ newId: event.target.value })} />
      </label>
      <label>
        <span>Provider endpoint for this profile</span>
        <input
          type="text"
          placeholder="http://127.0.0.1:8085/v1"
          value={state.endpoint}
          onChange={(event) => editor.set({ endpoint: event.target.value })}
        />
      </label>
      <PresetAssignment editor={editor} presets={presets} context={context} selectedId={id} busy={busy} onSave={() => void saveCopy()} />
      {editor.validation !== null && editor.validation.length > 0 && (
        <ul className="amber">
          {editor.validation.map((error, index) => (
            <li key={index}>{error}</li>
          ))}
        </ul>
      )}
      <ProfileActions
        id={id}
        model={entry.model ?? ""}
        options={state.options}
        busy={busy}
        act={act}
        onReleased={onReleased}
        onValidated={editor.setValidation}
      />
      <OptimizerPanel id={id} newId={state.newId} busy={busy} act={act} reloadAndSelect={reloadAndSelect} />
      {profile.backend === "llama-server" && <IniPreview id={id} />}
    </section>
  );
}

function IniPreview({ id }: { id: string }) {
  const [ini, setIni] = useState<{ text?: string; error?: string } | null>(null);
  return (
    <section className="catalog-panel" aria-label="llama-server INI preview">
      <strong>llama-server INI preview</strong>{" "}
      <button
        type="button"
        className="button button--ghost"
        onClick={() => {
          fetchIni(id).then(
            (text) => setIni({ text }),
            (error: unknown) => setIni({ error: messageOf(error, "Could not read the INI.") }),
          );
        }}
      >
        Preview
      </button>
      <p className="muted small">
        Generated from the resolved profile; reflects what the next `load` would write to the router preset. Editing an already-resident
        model id's knobs requires a router restart to take effect.
      </p>
      {ini?.text !== undefined && <pre>{ini.text}</pre>}
      {ini?.error !== undefined && <Alert tone="error">{ini.error}</Alert>}
    </section>
  );
}
