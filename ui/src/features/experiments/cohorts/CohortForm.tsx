// The cohort registration form: a frozen dataset, the cohort's identity fields, its arms
// (each a compatible registered template) and its case selection.
import {
  versionKey,
  type Dataset,
  type DatasetCase,
  type Taxonomy,
  type TaxonomyCase,
  type Template,
} from "../../../api/experimentCohorts";
import { SelectField, TextField } from "../../../components/Field";
import { CaseSelection } from "./CaseSelection";
import type { CohortFormAction, CohortFormState, CohortTextField } from "./cohortFormState";
import { MAX_ARMS, MIN_ARMS, isCompatible, nextArmId } from "./cohortRules";
import type { CohortActions } from "./useCohortActions";

const FIELDS: { field: CohortTextField; label: string; required?: boolean }[] = [
  { field: "cohortId", label: "Cohort ID" },
  { field: "runIdPrefix", label: "Run ID prefix" },
  { field: "evidenceClass", label: "Evidence class", required: true },
  { field: "pairId", label: "Pair ID (optional)" },
  { field: "factorId", label: "Factor ID (optional)" },
  { field: "calibrationId", label: "Passed calibration ID (optional)" },
];

export function CohortForm({
  form,
  dispatchForm,
  actions,
  datasets,
  dataset,
  templates,
  cases,
  taxonomies,
  taxonomyCases,
}: {
  form: CohortFormState;
  dispatchForm: (action: CohortFormAction) => void;
  actions: CohortActions;
  datasets: Dataset[];
  dataset: Dataset | undefined;
  templates: Template[];
  cases: DatasetCase[];
  taxonomies: Taxonomy[];
  taxonomyCases: TaxonomyCase[];
}) {
  const compatible = dataset === undefined ? [] : templates.filter((template) => isCompatible(template, dataset));
  const templateOptions = compatible.map((template) => {
    const key = versionKey(template.templateId, template.version);
    return { value: key, label: `${key} · ${template.profileId ?? ""} · ${template.adapterId ?? ""}/${template.evaluatorId ?? ""}` };
  });
  const { arms } = form;
  const setArms = (next: typeof arms) => dispatchForm({ type: "arms", arms: next });
  return (
    <form
      className="experiments__panel cohorts__form"
      aria-label="Cohort"
      onSubmit={(event) => {
        event.preventDefault();
        actions.registration.mutate();
      }}
    >
      <SelectField
        label="Frozen dataset"
        required
        value={form.datasetKey}
        onChange={(event) => {
          actions.clearFailure();
          dispatchForm({ type: "dataset", key: event.target.value });
        }}
        placeholder="Select a registered dataset"
        options={datasets.map((entry) => {
          const key = versionKey(entry.datasetId, entry.version);
          return { value: key, label: `${entry.suiteId ?? ""} · ${key} · ${entry.caseCount ?? ""} cases` };
        })}
      />
      {dataset !== undefined && <p className="cohorts__hash">Frozen dataset hash: {dataset.contentHash ?? ""}</p>}
      <div className="cohorts__fields">
        {FIELDS.map(({ field, label, required }) => (
          <TextField
            key={field}
            label={label}
            value={form[field]}
            required={required}
            onChange={(event) => dispatchForm({ type: "text", field, value: event.target.value })}
          />
        ))}
      </div>

      <fieldset className="cohorts__fieldset">
        <legend>Arms</legend>
        {arms.map((arm, index) => (
          <div key={index} className="cohorts__arm" role="group" aria-label={`Arm ${index + 1}`}>
            <TextField
              label="Arm ID"
              value={arm.armId}
              required
              onChange={(event) => setArms(arms.map((row, i) => (i === index ? { ...row, armId: event.target.value } : row)))}
            />
            <SelectField
              label="Registered template"
              required
              value={arm.templateKey}
              onChange={(event) => setArms(arms.map((row, i) => (i === index ? { ...row, templateKey: event.target.value } : row)))}
              placeholder="Select a compatible template"
              options={templateOptions}
            />
            {arms.length > MIN_ARMS && (
              <button type="button" className="button" onClick={() => setArms(arms.filter((_, i) => i !== index))}>
                Remove
              </button>
            )}
          </div>
        ))}
        <button
          type="button"
          className="button"
          disabled={dataset === undefined || arms.length >= MAX_ARMS}
          onClick={() => setArms([...arms, { armId: nextArmId(arms), templateKey: "" }])}
        >
          Add arm
        </button>
      </fieldset>

      <CaseSelection form={form} dispatchForm={dispatchForm} cases={cases} taxonomies={taxonomies} taxonomyCases={taxonomyCases} />
      <button type="submit" className="button button--primary" disabled={actions.busy || dataset === undefined}>
        {actions.registration.isPending ? "Registering…" : "Register immutable cohort"}
      </button>
    </form>
  );
}
