// The toolbar over the canvas: the editing operations, publish, export and import, and the
// level of detail the canvas shows.
import { useRef, type ChangeEvent } from "react";
import { Tabs } from "../../components/Tabs";
import { VIEW_MODES, type ViewMode } from "./studioTypes";
import { present } from "../../lib/present";

interface StudioToolbarProps {
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
  /** The open draft's version; null when none is open. */
  draftVersion: number | null;
  busy: boolean;
  connected: boolean;
  onUndo: () => void;
  onRedo: () => void;
  onDelete: () => void;
  onTidy: () => void;
  onPublish: () => void;
  onExport: () => void;
  onImport: (event: ChangeEvent<HTMLInputElement>) => void;
  mode: ViewMode;
  onMode: (mode: ViewMode) => void;
}

export function StudioToolbar(props: StudioToolbarProps) {
  const importInput = useRef<HTMLInputElement>(null);
  const noDraft = props.draftVersion === null;
  const modeInfo = present(
    VIEW_MODES.find((m) => m.mode === props.mode),
    "the " + props.mode + " view",
  );
  return (
    <div className="studio__toolbar">
      <div className="studio__editing" role="group" aria-label="Editing">
        <button type="button" className="button" disabled={!props.canUndo} onClick={props.onUndo}>
          Undo
        </button>
        <button type="button" className="button" disabled={!props.canRedo} onClick={props.onRedo}>
          Redo
        </button>
        <button type="button" className="button" disabled={!props.hasSelection} onClick={props.onDelete}>
          Delete
        </button>
        <button type="button" className="button" disabled={noDraft} onClick={props.onTidy}>
          Tidy up
        </button>
        <button type="button" className="button" disabled={noDraft || props.busy} onClick={props.onPublish}>
          Publish
        </button>
        <button type="button" className="button" disabled={noDraft || props.busy} onClick={props.onExport}>
          Export
        </button>
        <button type="button" className="button" disabled={props.busy || !props.connected} onClick={() => importInput.current?.click()}>
          Import
        </button>
        <input
          ref={importInput}
          type="file"
          accept=".json,application/json"
          className="studio__file"
          aria-label="Workflow bundle file"
          tabIndex={-1}
          onChange={props.onImport}
        />
      </div>
      <div className="studio__modes">
        <Tabs
          label="Level of detail"
          value={props.mode}
          onChange={props.onMode}
          options={VIEW_MODES.map((m) => ({ value: m.mode, label: m.label }))}
        />
        <span className="studio__note">{modeInfo.description}</span>
        {props.draftVersion !== null && <span className="studio__version">draft v{props.draftVersion}</span>}
      </div>
    </div>
  );
}
