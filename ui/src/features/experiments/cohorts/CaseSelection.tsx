// The cohort form's case selection: all cases, chosen case ids, chosen task classes, or the
// levels of a registered SQL taxonomy.
import { versionKey, type DatasetCase, type Taxonomy, type TaxonomyCase } from "../../../api/experimentCohorts";
import { SelectField } from "../../../components/Field";
import { VirtualRows } from "../../../components/VirtualRows";
import type { CohortChoiceSet, CohortFormAction, CohortFormState } from "./cohortFormState";
import { CODING_LEVELS, distinctSorted, shownTaxonomyCases, type CaseMode } from "./cohortRules";

const MODES: [CaseMode, string][] = [
  ["all", "All frozen cases"],
  ["caseIds", "Choose case IDs"],
  ["taskClasses", "Choose task classes"],
  ["taxonomy", "Choose SQL taxonomy levels"],
];

export function CaseSelection({
  form,
  dispatchForm,
  cases,
  taxonomies,
  taxonomyCases,
}: {
  form: CohortFormState;
  dispatchForm: (action: CohortFormAction) => void;
  cases: DatasetCase[];
  taxonomies: Taxonomy[];
  taxonomyCases: TaxonomyCase[];
}) {
  const toggle = (set: CohortChoiceSet, value: string) => () => dispatchForm({ type: "toggle", set, value });
  const shownCases = shownTaxonomyCases(taxonomyCases, form.families, form.levels);
  return (
    <fieldset className="cohorts__fieldset">
      <legend>Case selection</legend>
      {MODES.map(([value, label]) => (
        <label key={value} className="cohorts__choice">
          <input type="radio" name="case-mode" checked={form.mode === value} onChange={() => dispatchForm({ type: "mode", mode: value })} />
          {label}
        </label>
      ))}
      {form.mode === "caseIds" && (
        <VirtualRows
          items={cases}
          label="Case IDs"
          render={(testCase) => {
            const id = testCase.caseId ?? "";
            return (
              <label className="cohorts__choice">
                <input type="checkbox" checked={form.caseIds.has(id)} onChange={toggle("caseIds", id)} />
                {`${id} · ${testCase.taskClass ?? ""}`}
              </label>
            );
          }}
        />
      )}
      {form.mode === "taskClasses" && (
        <ChoiceList
          label="Task classes"
          names={distinctSorted(cases.map((entry) => entry.taskClass))}
          chosen={form.taskClasses}
          onToggle={(name) => toggle("taskClasses", name)()}
        />
      )}
      {form.mode === "taxonomy" && (
        <div className="cohorts__taxonomy">
          <SelectField
            label="Registered SQL taxonomy"
            value={form.taxonomyKey}
            onChange={(event) => dispatchForm({ type: "taxonomy", key: event.target.value })}
            placeholder="Select taxonomy"
            options={taxonomies.map((entry) => {
              const key = versionKey(entry.taxonomyId, entry.version);
              return { value: key, label: `${key} · ${entry.caseCount ?? ""} cases` };
            })}
          />
          {form.taxonomyKey !== "" && (
            <>
              <ChoiceList
                label="Task families"
                inline
                names={distinctSorted(taxonomyCases.map((entry) => entry.taskFamily))}
                chosen={form.families}
                onToggle={(name) => toggle("families", name)()}
              />
              <ChoiceList
                label="Coding levels"
                inline
                names={CODING_LEVELS}
                chosen={form.levels}
                onToggle={(name) => toggle("levels", name)()}
              />
              <VirtualRows
                items={shownCases}
                label="Taxonomy cases"
                render={(entry) => {
                  const id = entry.caseId ?? "";
                  const level = entry.codingLevel ?? "";
                  return (
                    <label className="cohorts__choice">
                      <input type="checkbox" checked={form.pickedTaxonomyCases.has(id)} onChange={toggle("pickedTaxonomyCases", id)} />
                      {`${id} · ${entry.taskFamily ?? ""}${level === "" ? "" : " · " + level}`}
                    </label>
                  );
                }}
              />
            </>
          )}
        </div>
      )}
    </fieldset>
  );
}

function ChoiceList({
  label,
  names,
  chosen,
  onToggle,
  inline = false,
}: {
  label: string;
  names: readonly string[];
  chosen: ReadonlySet<string>;
  onToggle: (name: string) => void;
  inline?: boolean;
}) {
  return (
    <ul className={"cohorts__rows" + (inline ? " cohorts__inline" : "")} aria-label={label}>
      {names.map((name) => (
        <li key={name}>
          <label className="cohorts__choice">
            <input type="checkbox" checked={chosen.has(name)} onChange={() => onToggle(name)} />
            {name}
          </label>
        </li>
      ))}
    </ul>
  );
}
