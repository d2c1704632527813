import { useState } from "react";
import { saveWorkspaceRoot } from "../../api/jobs";
import { useJobAction, useJobsBusy } from "./jobActions";

type Edit = { text: string; changed: boolean; focused: boolean };

export function WorkspaceRootSection({ server }: { server: string }) {
  // While the field is focused or changed it keeps what the user has, whatever the refresh brings.
  const [edit, setEdit] = useState<Edit | null>(null);
  const value = edit?.text ?? server;
  const busy = useJobsBusy();
  const save = useJobAction(async (root: string) => {
    await saveWorkspaceRoot(root);
    setEdit((current) => (current === null || current.focused ? (current === null ? null : { ...current, changed: false }) : null));
    return "Workspace root saved for newly submitted jobs.";
  });
  return (
    <section className="jobs__section" aria-labelledby="jobs-root">
      <header className="jobs__head">
        <h2 id="jobs-root">Workspace root</h2>
        <button type="button" className="button" disabled={busy} onClick={() => save.mutate(value)}>
          Save root
        </button>
      </header>
      <p className="jobs__note">Saved in SQL. Changes apply to newly submitted jobs only.</p>
      <input
        className="field__input"
        aria-label="Workspace root"
        value={value}
        onFocus={() => setEdit((current) => current ?? { text: server, changed: false, focused: true })}
        onChange={(event) => setEdit({ text: event.target.value, changed: true, focused: true })}
        onBlur={() => setEdit((current) => (current === null || !current.changed ? null : { ...current, focused: false }))}
      />
    </section>
  );
}
