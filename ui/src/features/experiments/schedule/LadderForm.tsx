import { useState } from "react";
import { runLadder, type Ladder } from "../../../api/experimentCohorts";
import { SelectField, TextField } from "../../../components/Field";
import type { RunAction } from "./scheduleAction";

/** Queues a ladder for one model profile under an arm name. */
export function LadderForm({ ladders, busy, act }: { ladders: Ladder[]; busy: boolean; act: RunAction }) {
  const [ladderId, setLadderId] = useState("");
  const [profileId, setProfileId] = useState("");
  const [label, setLabel] = useState("");
  return (
    <form
      className="experiments__panel schedule__form"
      aria-labelledby="schedule-ladder"
      onSubmit={(event) => {
        event.preventDefault();
        act(() => runLadder({ ladderId, profileId, label }), `Queued ladder ${ladderId} for ${label}`);
      }}
    >
      <h2 id="schedule-ladder" className="experiments__section-title">
        Run a ladder for a model
      </h2>
      <SelectField label="Ladder" required value={ladderId} placeholder="choose" onChange={(event) => setLadderId(event.target.value)}>
        {ladders.map((ladder, index) => (
          <option key={index} value={ladder.ladderId ?? ""}>
            {ladder.label || (ladder.ladderId ?? "")}
          </option>
        ))}
      </SelectField>
      <TextField label="Model profile" required value={profileId} onChange={(event) => setProfileId(event.target.value)} />
      <TextField label="Arm name" required value={label} onChange={(event) => setLabel(event.target.value)} />
      <button type="submit" className="button button--primary" disabled={busy}>
        Run ladder
      </button>
    </form>
  );
}
