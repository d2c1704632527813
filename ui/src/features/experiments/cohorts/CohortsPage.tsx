// Authoring an experiment cohort over a frozen SQL dataset: the cohort form, the taxonomy
// form for the chosen dataset, the registration and dispatch results, and the registered
// cohorts. The form's state is one reducer (cohortFormState.ts), the actions one hook.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useReducer } from "react";
import { cohortQueries, versionKey } from "../../../api/experimentCohorts";
import { JsonView } from "../../../components/JsonView";
import { messageOf } from "../../../lib/readers";
import { ErrorBox, PageHeader } from "../parts";
import { CohortForm } from "./CohortForm";
import { cohortFormReducer, INITIAL_COHORT_FORM } from "./cohortFormState";
import { RegisteredCohorts, useInspectedCohort } from "./RegisteredCohorts";
import { TaxonomyForm } from "./TaxonomyForm";
import { useCohortActions } from "./useCohortActions";
import "./cohorts.css";

export default function CohortsPage() {
  const datasets = useQuery(cohortQueries.datasets);
  const templates = useQuery(cohortQueries.templates);
  const cohorts = useQuery(cohortQueries.cohorts);

  const [form, dispatchForm] = useReducer(cohortFormReducer, INITIAL_COHORT_FORM);
  const { datasetKey, taxonomyKey } = form;
  const dataset = datasets.data?.find((entry) => versionKey(entry.datasetId, entry.version) === datasetKey);
  const cases = useQuery({ ...cohortQueries.cases(datasetKey), enabled: datasetKey !== "" });
  const taxonomies = useQuery({ ...cohortQueries.taxonomies(datasetKey), enabled: datasetKey !== "" });
  const taxonomyCases = useQuery({ ...cohortQueries.taxonomyCases(taxonomyKey), enabled: taxonomyKey !== "" });
  const inspection = useInspectedCohort();

  useEffect(() => dispatchForm({ type: "cases", cases: cases.data ?? [] }), [cases.data]);

  const actions = useCohortActions(form, dispatchForm, dataset, templates.data ?? []);
  const loadError = [datasets, templates, cohorts, cases, taxonomies, taxonomyCases, inspection.record].find(
    (query) => query.isError,
  )?.error;
  const error = actions.failure ?? (loadError === undefined ? null : messageOf(loadError, "Request failed"));

  return (
    <div className="page experiments cohorts">
      <PageHeader
        title="Create an experiment cohort"
        subtitle="Choose registered templates over a frozen SQL dataset. The cohort, its run slots, preflight receipt, dispatch, and scoring are recorded in Corvane SQL."
      />
      <ErrorBox messages={[error]} />
      {datasets.isSuccess && datasets.data.length === 0 && <p className="cohorts__empty">No registered datasets are available.</p>}

      <CohortForm
        form={form}
        dispatchForm={dispatchForm}
        actions={actions}
        datasets={datasets.data ?? []}
        dataset={dataset}
        templates={templates.data ?? []}
        cases={cases.data ?? []}
        taxonomies={taxonomies.data ?? []}
        taxonomyCases={taxonomyCases.data ?? []}
      />
      {dataset !== undefined && <TaxonomyForm form={form} dispatchForm={dispatchForm} actions={actions} />}

      {actions.receipt !== undefined && (
        <section className="experiments__panel" aria-labelledby="cohort-registered">
          <h2 id="cohort-registered" className="experiments__section-title">
            Cohort registered
          </h2>
          <p>This immutable SQL cohort is ready for the mandatory model-free preflight and dispatch.</p>
          <button
            type="button"
            className="button button--primary"
            disabled={actions.busy}
            onClick={() => actions.dispatch.mutate(form.cohortId)}
          >
            {actions.dispatch.isPending && actions.dispatch.variables === form.cohortId
              ? "Preflighting and running…"
              : "Preflight and dispatch cohort"}
          </button>
          <JsonView className="experiments__json" label="Registration receipt" focusable value={actions.receipt} absentText="null" />
        </section>
      )}
      {actions.dispatched !== undefined && (
        <section className="experiments__panel" aria-labelledby="dispatch-result">
          <h2 id="dispatch-result" className="experiments__section-title">
            SQL-backed dispatch result
          </h2>
          <JsonView className="experiments__json" label="Dispatch result" focusable value={actions.dispatched} absentText="null" />
        </section>
      )}

      <RegisteredCohorts cohorts={cohorts.data ?? []} listed={cohorts.isSuccess} actions={actions} inspection={inspection} />
    </div>
  );
}
