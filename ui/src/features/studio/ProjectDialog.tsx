// "Use my project": a coding workflow whose runs work on a copy of a folder the user picks.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useId, useRef, useState } from "react";
import { isNative } from "../../native/bridge";
import { pickFolder } from "../../native/commands";

export const PICKER_FAILED = "Could not open the project folder picker. Enter an absolute folder path instead.";
export const NOT_ABSOLUTE = "Enter an absolute folder path, or choose a folder in the desktop app.";

/** "/…", a drive letter with ":" and a slash or backslash, or "\\server\share". */
export function isAbsoluteFolderPath(path: string): boolean {
  return /^\//.test(path) || /^[A-Za-z]:[\\/]/.test(path) || /^\\\\[^\\/]+[\\/][^\\/]+/.test(path);
}

export interface ProjectDialogProps {
  busy: boolean;
  error: string;
  onCreate: (workspacePath: string) => void;
  onClose: () => void;
  /** Reports a text the dialog shows as its error. */
  onError: (text: string) => void;
}

export function ProjectDialog({ busy, error, onCreate, onClose, onError }: ProjectDialogProps) {
  const titleId = useId();
  const fieldId = useId();
  const native = isNative();
  const [path, setPath] = useState("");
  // After a picker failure the path can be typed even in the desktop app.
  const [typeable, setTypeable] = useState(!native);
  const firstButton = useRef<HTMLButtonElement>(null);
  useEffect(() => firstButton.current?.focus(), []);

  const picking = useMutation({ mutationFn: () => pickFolder("Choose project folder") });
  const choose = () =>
    picking.mutate(undefined, {
      onSuccess: (chosen) => {
        if (chosen !== null) setPath(chosen);
      },
      onError: () => {
        console.warn("Could not open the project folder picker; use the absolute path field instead.");
        setTypeable(true);
        onError(PICKER_FAILED);
      },
    });
  const create = () => {
    const trimmed = path.trim();
    if (!isAbsoluteFolderPath(trimmed)) {
      onError(NOT_ABSOLUTE);
      return;
    }
    onCreate(trimmed);
  };
  const close = () => {
    if (!busy) onClose();
  };

  return (
    <div
      className="dialog-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        className="dialog studio-project"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => {
          if (event.key === "Escape") close();
        }}
      >
        <h2 id={titleId} className="dialog__title">
          Use my project
        </h2>
        <p className="dialog__text">
          Choose a project folder. Corvane will copy it into a run-owned workspace; the selected project is not edited by the model.
        </p>
        <label className="field" htmlFor={fieldId}>
          <span className="field__label">Project folder</span>
        </label>
        <div className="studio-project__folder">
          <input
            id={fieldId}
            className="field__input"
            value={path}
            readOnly={!typeable}
            placeholder={typeable ? "/absolute/path/to/project" : "Choose a folder…"}
            onChange={(event) => setPath(event.target.value)}
          />
          {native && (
            <button ref={firstButton} type="button" className="button" disabled={busy} onClick={choose}>
              Choose folder
            </button>
          )}
        </div>
        <h3 className="studio-project__subtitle">What is copied and where changes go</h3>
        <p className="dialog__text">
          Git metadata, node_modules, generated caches and symlinks are not copied. Verification may need dependency setup inside the copy.
          Review the resulting patch in Studio; accepting it records your review, and you apply the patch to the project yourself.
        </p>
        {error !== "" && (
          <p className="studio-project__error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog__actions">
          <button ref={native ? undefined : firstButton} type="button" className="button button--ghost" disabled={busy} onClick={close}>
            Cancel
          </button>
          <button type="button" className="button button--primary" disabled={busy} onClick={create}>
            {busy ? "Preparing workflow…" : "Create project workflow"}
          </button>
        </div>
      </div>
    </div>
  );
}
