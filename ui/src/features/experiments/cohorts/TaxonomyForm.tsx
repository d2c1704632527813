// Registering a SQL coding taxonomy: every case of the chosen dataset classified by family
// and, optionally, coding level.
import { TextField } from "../../../components/Field";
import { VirtualRows } from "../../../components/VirtualRows";
import type { CohortFormAction, CohortFormState } from "./cohortFormState";
import { CODING_LEVELS } from "./cohortRules";
import type { CohortActions } from "./useCohortActions";

export function TaxonomyForm({
  form,
  dispatchForm,
  actions,
}: {
  form: CohortFormState;
  dispatchForm: (action: CohortFormAction) => void;
  actions: CohortActions;
}) {
  const { classifications } = form;
  return (
    <form
      className="experiments__panel cohorts__form"
      aria-labelledby="taxonomy-form"
      onSubmit={(event) => {
        event.preventDefault();
        actions.taxonomyRegistration.mutate();
      }}
    >
      <h2 id="taxonomy-form" className="experiments__section-title">
        Register SQL coding taxonomy
      </h2>
      <p className="cohorts__note">Classify every frozen dataset case. A saved taxonomy version is immutable.</p>
      <div className="cohorts__fields">
        <TextField
          label="Taxonomy ID"
          value={form.taxonomyId}
          onChange={(event) => dispatchForm({ type: "text", field: "taxonomyId", value: event.target.value })}
        />
        <TextField
          label="Version"
          value={form.taxonomyVersion}
          onChange={(event) => dispatchForm({ type: "text", field: "taxonomyVersion", value: event.target.value })}
        />
      </div>
      <VirtualRows
        items={classifications}
        label="Classifications"
        render={(row, index) => {
          const update = (change: { taskFamily?: string; codingLevel?: string }) => dispatchForm({ type: "classification", index, change });
          return (
            <div className="cohorts__classification" role="group" aria-label={row.caseId}>
              <span>{row.caseId}</span>
              <input
                className="field__input"
                aria-label="Task family"
                required
                value={row.taskFamily}
                onChange={(event) => update({ taskFamily: event.target.value })}
              />
              <select
                className="field__input"
                aria-label="Coding level"
                value={row.codingLevel}
                onChange={(event) => update({ codingLevel: event.target.value })}
              >
                <option value="">Unclassified</option>
                {CODING_LEVELS.map((level) => (
                  <option key={level} value={level}>
                    {level}
                  </option>
                ))}
              </select>
            </div>
          );
        }}
      />
      <button type="submit" className="button button--primary" disabled={actions.busy || classifications.length === 0}>
        {actions.taxonomyRegistration.isPending ? "Registering…" : "Register immutable taxonomy in SQL"}
      </button>
    </form>
  );
}
