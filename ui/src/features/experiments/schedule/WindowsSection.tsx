import { useState } from "react";
import { saveWindow, type ScheduleWindow } from "../../../api/experimentCohorts";
import { LANE_POLICIES, newWindow, windowToSave } from "./scheduleRules";
import type { RunAction } from "./scheduleAction";

/** Every window as a line to edit, then a line that adds one. */
export function WindowsSection({ windows, act }: { windows: ScheduleWindow[] | undefined; act: RunAction }) {
  const save = (edited: ScheduleWindow) => act(() => saveWindow(windowToSave(edited)), `Saved window ${edited.id}`);
  return (
    <section className="experiments__panel" aria-labelledby="schedule-windows">
      <h2 id="schedule-windows" className="experiments__section-title">
        Windows
      </h2>
      {windows !== undefined && windows.length === 0 && (
        <p className="schedule__empty">No windows yet. Add one with corvane schedule windows set or below.</p>
      )}
      {(windows ?? []).map((window) => (
        <WindowLine key={window.id} initial={window} onSave={save} />
      ))}
      <WindowLine initial={newWindow()} isNew onSave={save} />
    </section>
  );
}

/** One window's line; its fields keep what is typed across reloads. */
function WindowLine({
  initial,
  isNew = false,
  onSave,
}: {
  initial: ScheduleWindow;
  isNew?: boolean;
  onSave: (window: ScheduleWindow) => void;
}) {
  const [window, setWindow] = useState(initial);
  const name = window.name || window.id;
  const textInput = (key: "id" | "name" | "startLocal" | "endLocal", label: string, className: string, placeholder?: string) => (
    <input
      className={className}
      aria-label={label}
      placeholder={placeholder}
      value={window[key]}
      onChange={(event) => setWindow({ ...window, [key]: event.target.value })}
    />
  );
  return (
    <div className="schedule__window" role="group" aria-label={isNew ? "New window" : `Window ${initial.id}`}>
      {isNew ? textInput("id", "Window id", "field__input", "id") : textInput("name", "Name", "field__input")}
      {textInput("startLocal", "Start", "field__input schedule__time")}
      <span>to</span>
      {textInput("endLocal", "End", "field__input schedule__time")}
      <select
        className="field__input"
        aria-label="Lane policy"
        value={window.lanePolicy}
        onChange={(event) => setWindow({ ...window, lanePolicy: event.target.value })}
      >
        {LANE_POLICIES.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
      <label className="schedule__enabled">
        <input type="checkbox" checked={window.enabled} onChange={(event) => setWindow({ ...window, enabled: event.target.checked })} />{" "}
        enabled
      </label>
      {isNew ? (
        <button
          type="button"
          className="button"
          disabled={window.id.trim() === ""}
          onClick={() => window.id.trim() !== "" && onSave({ ...window, id: window.id.trim() })}
        >
          Add window
        </button>
      ) : (
        <button type="button" className="button" onClick={() => onSave(window)}>
          Save {name}
        </button>
      )}
    </div>
  );
}
