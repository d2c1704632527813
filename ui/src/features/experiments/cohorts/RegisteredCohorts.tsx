// The registered cohorts: each with its expected runs, an inspect button showing its SQL
// record, and a dispatch button for managed-coding cohorts.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { cohortQueries, type Cohort } from "../../../api/experimentCohorts";
import { JsonView } from "../../../components/JsonView";
import { VirtualRows } from "../../../components/VirtualRows";
import type { CohortActions } from "./useCohortActions";

/** The inspected cohort's record query, kept by the page so its failure joins the page's. */
export function useInspectedCohort() {
  const [inspected, setInspected] = useState("");
  const record = useQuery({ ...cohortQueries.cohort(inspected), enabled: inspected !== "" });
  return { inspected, setInspected, record };
}

export function RegisteredCohorts({
  cohorts,
  listed,
  actions,
  inspection,
}: {
  cohorts: Cohort[];
  listed: boolean;
  actions: CohortActions;
  inspection: ReturnType<typeof useInspectedCohort>;
}) {
  const { dispatch } = actions;
  return (
    <section className="experiments__panel" aria-labelledby="registered-cohorts">
      <h2 id="registered-cohorts" className="experiments__section-title">
        Registered cohorts
      </h2>
      {listed && cohorts.length === 0 && <p className="cohorts__empty">No SQL cohorts registered yet.</p>}
      <VirtualRows
        items={cohorts}
        label="Registered cohorts"
        className="cohorts__list"
        rowClassName="cohorts__cohort"
        rowHeight={40}
        rowKey={(cohort, index) => (cohort.cohortId ?? "") + "\u0000" + index}
        render={(cohort) => {
          const id = cohort.cohortId ?? "";
          return (
            <CohortLine
              cohort={cohort}
              busy={actions.busy}
              dispatching={dispatch.isPending && dispatch.variables === id}
              onInspect={() => {
                actions.clearFailure();
                inspection.setInspected(id);
              }}
              onDispatch={() => dispatch.mutate(id)}
            />
          );
        }}
      />
      {inspection.inspected !== "" && inspection.record.isSuccess && (
        <JsonView className="experiments__json" label="Cohort record" focusable value={inspection.record.data} absentText="null" />
      )}
    </section>
  );
}

function CohortLine({
  cohort,
  busy,
  dispatching,
  onInspect,
  onDispatch,
}: {
  cohort: Cohort;
  busy: boolean;
  dispatching: boolean;
  onInspect: () => void;
  onDispatch: () => void;
}) {
  return (
    <>
      <strong>{cohort.cohortId ?? ""}</strong>
      <span>{`${cohort.suiteId ?? ""} · ${cohort.definition} expected runs · ${cohort.createdAt ?? ""}`}</span>
      <button type="button" className="button" onClick={onInspect}>
        Inspect SQL record
      </button>
      {cohort.suiteId === "managed-coding" && (
        <button type="button" className="button" disabled={busy} onClick={onDispatch}>
          {dispatching ? "Preflighting…" : "Preflight and dispatch"}
        </button>
      )}
    </>
  );
}
