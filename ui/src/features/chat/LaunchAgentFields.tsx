// The launch form's fields for a cloud profile: model, effort, folder, shell only, and the command they make.
import { FolderOpen } from "lucide-react";
import type { Dispatch } from "react";
import { SelectField } from "../../components/Field";
import { TooltipButton } from "../../components/TooltipButton";
import { isNative, pickFolder } from "../../native/commands";
import { DEFAULT_WORKING_FOLDER, EFFORT_LEVELS, modelLabel, runLine, type LaunchChoice, type LaunchProfile } from "./chatRules";
import type { LaunchAction } from "./launchState";

export function LaunchAgentFields({
  choice,
  profile,
  dispatch,
}: {
  choice: LaunchChoice;
  profile: LaunchProfile | undefined;
  dispatch: Dispatch<LaunchAction>;
}) {
  const { model, effort, folder, shellOnly } = choice;
  const setFolder = (next: string) => dispatch({ type: "choice", change: { folder: next } });
  const native = isNative();

  async function chooseWorkingFolder() {
    if (!isNative()) {
      setFolder(DEFAULT_WORKING_FOLDER);
      return;
    }
    try {
      const chosen = await pickFolder("Choose working folder");
      if (chosen !== null) setFolder(chosen);
    } catch (reason) {
      console.error("Could not open the working folder picker; use the absolute path field instead.", reason);
      dispatch({ type: "failed", error: "Could not open the folder picker. Enter an absolute working-folder path instead." });
    }
  }

  return (
    <>
      <SelectField
        label="Model"
        value={model}
        placeholder={"Profile default (" + (profile?.models[0] ?? "") + ")"}
        options={(profile?.models ?? []).map((entry) => ({ value: entry, label: modelLabel(entry) }))}
        onChange={(event) => dispatch({ type: "choice", change: { model: event.target.value } })}
      />
      <SelectField
        label="Effort"
        value={effort}
        placeholder={"Profile default (" + (profile?.defaultEffort ?? "") + ")"}
        options={EFFORT_LEVELS.map((level) => ({ value: level.id, label: level.id + " — " + level.description }))}
        onChange={(event) => dispatch({ type: "choice", change: { effort: event.target.value } })}
      />
      <div className="field">
        <label className="field__label" htmlFor="launch-folder">
          Folder
        </label>
        <div className="launch-page__folder">
          <input
            id="launch-folder"
            className="field__input"
            placeholder={DEFAULT_WORKING_FOLDER + " (WSL) or C:\\Users\\you\\dev"}
            value={folder}
            onChange={(event) => setFolder(event.target.value)}
          />
          <TooltipButton
            className="icon-button"
            tooltip={native ? "Choose folder" : "Use default folder"}
            aria-label={native ? "Choose folder" : "Use default folder"}
            onClick={() => void chooseWorkingFolder()}
          >
            <FolderOpen size={16} aria-hidden="true" />
          </TooltipButton>
        </div>
        <p className="launch-page__note">
          WSL paths are used as-is; Windows paths (C:\…) are converted automatically when the terminal opens.
        </p>
      </div>
      <label className="launch-page__check">
        <input
          type="checkbox"
          checked={shellOnly}
          onChange={(event) => dispatch({ type: "choice", change: { shellOnly: event.target.checked } })}
        />{" "}
        Open a plain shell in the folder (don't start the agent)
      </label>
      <div className="launch-page__will-run">
        <span className="field__label">Will run</span>
        <code aria-label="Will run">{runLine(choice)}</code>
      </div>
    </>
  );
}
