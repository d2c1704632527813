import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import {
  cohortKeys,
  dispatchCohort,
  fetchAllCases,
  fetchCohort,
  fetchCohorts,
  fetchDatasets,
  fetchTaxonomies,
  fetchTaxonomyCases,
  fetchTemplates,
  registerCohort,
  registerTaxonomy,
  splitVersionKey,
  versionKey,
  type Cohort,
  type Dataset,
} from "../../../api/experimentCohorts";
import { toText } from "../../../lib/text";
import { ErrorBox, PageHeader } from "../parts";
import {
  CODING_LEVELS,
  MAX_ARMS,
  MIN_ARMS,
  cohortPayload,
  distinctSorted,
  isCompatible,
  nextArmId,
  shownTaxonomyCases,
  type ArmRow,
  type CaseMode,
} from "./cohortRules";
import { VirtualRows } from "../../../components/VirtualRows";
import "./cohorts.css";
import { messageOf } from "../../../lib/readers";
import { JsonView } from "../../../components/JsonView";

interface ClassificationRow {
  caseId: string;
  taskFamily: string;
  codingLevel: string;
}

const START_ARMS: ArmRow[] = [
  { armId: "control", templateKey: "" },
  { armId: "candidate", templateKey: "" },
];

function toggled(set: Set<string>, value: string): Set<string> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}


export default function CohortsPage() {
  const queryClient = useQueryClient();
  const datasets = useQuery({ queryKey: cohortKeys.datasets, queryFn: ({ signal }) => fetchDatasets(signal) });
  const templates = useQuery({ queryKey: cohortKeys.templates, queryFn: ({ signal }) => fetchTemplates(signal) });
  const cohorts = useQuery({ queryKey: cohortKeys.cohorts, queryFn: ({ signal }) => fetchCohorts(signal) });
  const cohortList = cohorts.data ?? [];

  const [datasetKey, setDatasetKey] = useState("");
  const dataset: Dataset | undefined = datasets.data?.find((entry) => versionKey(entry.datasetId, entry.version) === datasetKey);
  const [datasetId, datasetVersion] = splitVersionKey(datasetKey);
  const cases = useQuery({
    queryKey: cohortKeys.cases(datasetKey),
    queryFn: ({ signal }) => fetchAllCases(datasetId, datasetVersion, signal),
    enabled: datasetKey !== "",
  });
  const taxonomies = useQuery({
    queryKey: cohortKeys.taxonomies(datasetKey),
    queryFn: ({ signal }) => fetchTaxonomies(datasetId, datasetVersion, signal),
    enabled: datasetKey !== "",
  });

  const [cohortId, setCohortId] = useState("");
  const [runIdPrefix, setRunIdPrefix] = useState("");
  const [evidenceClass, setEvidenceClass] = useState("diagnostic");
  const [pairId, setPairId] = useState("");
  const [factorId, setFactorId] = useState("");
  const [calibrationId, setCalibrationId] = useState("");
  const [arms, setArms] = useState<ArmRow[]>(START_ARMS);
  const [mode, setMode] = useState<CaseMode>("all");
  const [caseIds, setCaseIds] = useState<Set<string>>(new Set());
  const [taskClasses, setTaskClasses] = useState<Set<string>>(new Set());
  const [taxonomyKey, setTaxonomyKey] = useState("");
  const [families, setFamilies] = useState<Set<string>>(new Set());
  const [levels, setLevels] = useState<Set<string>>(new Set());
  const [pickedTaxonomyCases, setPickedTaxonomyCases] = useState<Set<string>>(new Set());
  const [taxonomyId, setTaxonomyId] = useState("coding-ladder");
  const [taxonomyVersion, setTaxonomyVersion] = useState("v1");
  const [classifications, setClassifications] = useState<ClassificationRow[]>([]);
  const [actionError, setActionError] = useState<string | null>(null);
  const [receipt, setReceipt] = useState<unknown>(undefined);
  const [dispatched, setDispatched] = useState<unknown>(undefined);
  const [inspected, setInspected] = useState("");

  const [taxonomyIdPart, taxonomyVersionPart] = splitVersionKey(taxonomyKey);
  const taxonomyCases = useQuery({
    queryKey: cohortKeys.taxonomyCases(taxonomyKey),
    queryFn: ({ signal }) => fetchTaxonomyCases(taxonomyIdPart, taxonomyVersionPart, signal),
    enabled: taxonomyKey !== "",
  });
  const record = useQuery({ queryKey: cohortKeys.cohort(inspected), queryFn: ({ signal }) => fetchCohort(inspected, signal), enabled: inspected !== "" });

  // A dataset's cases arriving start the taxonomy choice and form over.
  useEffect(() => {
    setTaxonomyKey("");
    setFamilies(new Set());
    setLevels(new Set());
    setPickedTaxonomyCases(new Set());
    setClassifications((cases.data ?? []).map((entry) => ({ caseId: toText(entry.caseId), taskFamily: toText(entry.taskClass), codingLevel: "" })));
  }, [cases.data]);

  function chooseDataset(key: string) {
    setActionError(null);
    setDatasetKey(key);
    setArms((current) => current.map((arm) => ({ ...arm, templateKey: "" })));
    setCaseIds(new Set());
    setTaskClasses(new Set());
  }

  const compatible = dataset === undefined ? [] : (templates.data ?? []).filter((template) => isCompatible(template, dataset));
  const caseList = cases.data ?? [];
  const classes = distinctSorted(caseList.map((entry) => entry.taskClass));
  const taxonomyCaseList = taxonomyCases.data ?? [];
  const taxonomyFamilies = distinctSorted(taxonomyCaseList.map((entry) => entry.taskFamily));
  const shownCases = shownTaxonomyCases(taxonomyCaseList, families, levels);

  const registration = useMutation({
    mutationFn: () =>
      registerCohort(
        cohortPayload(
          {
            cohortId,
            runIdPrefix,
            evidenceClass,
            pairId,
            factorId,
            calibrationId,
            arms,
            mode,
            caseIds: [...caseIds],
            taskClasses: [...taskClasses],
            taxonomyKey,
            families: [...families],
            levels: [...levels],
            taxonomyCaseIds: [...pickedTaxonomyCases],
          },
          templates.data ?? [],
        ),
      ),
    onMutate: () => setActionError(null),
    onSuccess: (data) => {
      setReceipt(data ?? {});
      setDispatched(undefined);
      void queryClient.invalidateQueries({ queryKey: cohortKeys.cohorts });
    },
    onError: (error) => setActionError(messageOf(error, "Cohort registration failed")),
  });

  const taxonomyRegistration = useMutation({
    mutationFn: () => {
      if (dataset === undefined) throw new Error("Select a frozen SQL dataset first");
      return registerTaxonomy({
        taxonomyId,
        version: taxonomyVersion,
        datasetId: toText(dataset.datasetId),
        datasetVersion: toText(dataset.version),
        classifications: classifications.map((row) => (row.codingLevel === "" ? { caseId: row.caseId, taskFamily: row.taskFamily } : { ...row })),
      });
    },
    onMutate: () => setActionError(null),
    onSuccess: async () => {
      const chosen = `${taxonomyId}@${taxonomyVersion}`;
      await queryClient.invalidateQueries({ queryKey: cohortKeys.taxonomies(datasetKey) });
      setTaxonomyKey(chosen);
      setPickedTaxonomyCases(new Set());
    },
    onError: (error) => setActionError(messageOf(error, "Taxonomy registration failed")),
  });

  const dispatch = useMutation({
    mutationFn: (id: string) => dispatchCohort(id),
    onMutate: () => setActionError(null),
    onSuccess: (data) => {
      setDispatched(data ?? {});
      void queryClient.invalidateQueries({ queryKey: cohortKeys.cohorts });
    },
    onError: (error) => setActionError(messageOf(error, "Cohort dispatch failed")),
  });

  const loadError = [datasets, templates, cohorts, cases, taxonomies, taxonomyCases, record].find((query) => query.isError)?.error;
  const error = actionError ?? (loadError === undefined ? null : messageOf(loadError, "Request failed"));
  const busy = registration.isPending || dispatch.isPending || taxonomyRegistration.isPending;

  return (
    <div className="page experiments cohorts">
      <PageHeader
        title="Create an experiment cohort"
        subtitle="Choose registered templates over a frozen SQL dataset. The cohort, its run slots, preflight receipt, dispatch, and scoring are recorded in Corvane SQL."
      />
      <ErrorBox messages={[error]} />
      {datasets.isSuccess && datasets.data.length === 0 && <p className="cohorts__empty">No registered datasets are available.</p>}

      <form
        className="experiments__panel cohorts__form"
        aria-label="Cohort"
        onSubmit={(event) => {
          event.preventDefault();
          registration.mutate();
        }}
      >
        <label className="field">
          <span className="field__label">Frozen dataset</span>
          <select className="field__input" required value={datasetKey} onChange={(event) => chooseDataset(event.target.value)}>
            <option value="">Select a registered dataset</option>
            {(datasets.data ?? []).map((entry) => {
              const key = versionKey(entry.datasetId, entry.version);
              return (
                <option key={key} value={key}>
                  {`${toText(entry.suiteId)} · ${key} · ${toText(entry.caseCount)} cases`}
                </option>
              );
            })}
          </select>
        </label>
        {dataset !== undefined && <p className="cohorts__hash">Frozen dataset hash: {toText(dataset.contentHash)}</p>}
        <div className="cohorts__fields">
          <TextField label="Cohort ID" value={cohortId} onChange={setCohortId} />
          <TextField label="Run ID prefix" value={runIdPrefix} onChange={setRunIdPrefix} />
          <TextField label="Evidence class" value={evidenceClass} onChange={setEvidenceClass} required />
          <TextField label="Pair ID (optional)" value={pairId} onChange={setPairId} />
          <TextField label="Factor ID (optional)" value={factorId} onChange={setFactorId} />
          <TextField label="Passed calibration ID (optional)" value={calibrationId} onChange={setCalibrationId} />
        </div>

        <fieldset className="cohorts__fieldset">
          <legend>Arms</legend>
          {arms.map((arm, index) => (
            <div key={index} className="cohorts__arm" role="group" aria-label={`Arm ${index + 1}`}>
              <TextField label="Arm ID" value={arm.armId} required onChange={(armId) => setArms(arms.map((row, i) => (i === index ? { ...row, armId } : row)))} />
              <label className="field">
                <span className="field__label">Registered template</span>
                <select
                  className="field__input"
                  required
                  value={arm.templateKey}
                  onChange={(event) => setArms(arms.map((row, i) => (i === index ? { ...row, templateKey: event.target.value } : row)))}
                >
                  <option value="">Select a compatible template</option>
                  {compatible.map((template) => {
                    const key = versionKey(template.templateId, template.version);
                    return (
                      <option key={key} value={key}>
                        {`${key} · ${toText(template.profileId)} · ${toText(template.adapterId)}/${toText(template.evaluatorId)}`}
                      </option>
                    );
                  })}
                </select>
              </label>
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

        <fieldset className="cohorts__fieldset">
          <legend>Case selection</legend>
          {(
            [
              ["all", "All frozen cases"],
              ["caseIds", "Choose case IDs"],
              ["taskClasses", "Choose task classes"],
              ["taxonomy", "Choose SQL taxonomy levels"],
            ] as [CaseMode, string][]
          ).map(([value, label]) => (
            <label key={value} className="cohorts__choice">
              <input type="radio" name="case-mode" checked={mode === value} onChange={() => setMode(value)} />
              {label}
            </label>
          ))}
          {mode === "caseIds" && (
            <VirtualRows
              count={caseList.length}
              label="Case IDs"
              render={(index) => {
                const id = toText(caseList[index]!.caseId);
                return (
                  <label className="cohorts__choice">
                    <input type="checkbox" checked={caseIds.has(id)} onChange={() => setCaseIds(toggled(caseIds, id))} />
                    {`${id} · ${toText(caseList[index]!.taskClass)}`}
                  </label>
                );
              }}
            />
          )}
          {mode === "taskClasses" && (
            <ul className="cohorts__rows" aria-label="Task classes">
              {classes.map((name) => (
                <li key={name}>
                  <label className="cohorts__choice">
                    <input type="checkbox" checked={taskClasses.has(name)} onChange={() => setTaskClasses(toggled(taskClasses, name))} />
                    {name}
                  </label>
                </li>
              ))}
            </ul>
          )}
          {mode === "taxonomy" && (
            <div className="cohorts__taxonomy">
              <label className="field">
                <span className="field__label">Registered SQL taxonomy</span>
                <select
                  className="field__input"
                  value={taxonomyKey}
                  onChange={(event) => {
                    setTaxonomyKey(event.target.value);
                    setPickedTaxonomyCases(new Set());
                  }}
                >
                  <option value="">Select taxonomy</option>
                  {(taxonomies.data ?? []).map((entry) => {
                    const key = versionKey(entry.taxonomyId, entry.version);
                    return (
                      <option key={key} value={key}>
                        {`${key} · ${toText(entry.caseCount)} cases`}
                      </option>
                    );
                  })}
                </select>
              </label>
              {taxonomyKey !== "" && (
                <>
                  <ul className="cohorts__rows cohorts__inline" aria-label="Task families">
                    {taxonomyFamilies.map((name) => (
                      <li key={name}>
                        <label className="cohorts__choice">
                          <input type="checkbox" checked={families.has(name)} onChange={() => setFamilies(toggled(families, name))} />
                          {name}
                        </label>
                      </li>
                    ))}
                  </ul>
                  <ul className="cohorts__rows cohorts__inline" aria-label="Coding levels">
                    {CODING_LEVELS.map((level) => (
                      <li key={level}>
                        <label className="cohorts__choice">
                          <input type="checkbox" checked={levels.has(level)} onChange={() => setLevels(toggled(levels, level))} />
                          {level}
                        </label>
                      </li>
                    ))}
                  </ul>
                  <VirtualRows
                    count={shownCases.length}
                    label="Taxonomy cases"
                    render={(index) => {
                      const entry = shownCases[index]!;
                      const id = toText(entry.caseId);
                      const level = toText(entry.codingLevel);
                      return (
                        <label className="cohorts__choice">
                          <input type="checkbox" checked={pickedTaxonomyCases.has(id)} onChange={() => setPickedTaxonomyCases(toggled(pickedTaxonomyCases, id))} />
                          {`${id} · ${toText(entry.taskFamily)}${level === "" ? "" : " · " + level}`}
                        </label>
                      );
                    }}
                  />
                </>
              )}
            </div>
          )}
        </fieldset>
        <button type="submit" className="button button--primary" disabled={busy || dataset === undefined}>
          {registration.isPending ? "Registering…" : "Register immutable cohort"}
        </button>
      </form>

      {dataset !== undefined && (
        <form
          className="experiments__panel cohorts__form"
          aria-labelledby="taxonomy-form"
          onSubmit={(event) => {
            event.preventDefault();
            taxonomyRegistration.mutate();
          }}
        >
          <h2 id="taxonomy-form" className="experiments__section-title">
            Register SQL coding taxonomy
          </h2>
          <p className="cohorts__note">Classify every frozen dataset case. A saved taxonomy version is immutable.</p>
          <div className="cohorts__fields">
            <TextField label="Taxonomy ID" value={taxonomyId} onChange={setTaxonomyId} />
            <TextField label="Version" value={taxonomyVersion} onChange={setTaxonomyVersion} />
          </div>
          <VirtualRows
            count={classifications.length}
            label="Classifications"
            render={(index) => {
              const row = classifications[index]!;
              const update = (change: Partial<ClassificationRow>) => setClassifications(classifications.map((entry, i) => (i === index ? { ...entry, ...change } : entry)));
              return (
                <div className="cohorts__classification" role="group" aria-label={row.caseId}>
                  <span>{row.caseId}</span>
                  <input className="field__input" aria-label="Task family" required value={row.taskFamily} onChange={(event) => update({ taskFamily: event.target.value })} />
                  <select className="field__input" aria-label="Coding level" value={row.codingLevel} onChange={(event) => update({ codingLevel: event.target.value })}>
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
          <button type="submit" className="button button--primary" disabled={busy || classifications.length === 0}>
            {taxonomyRegistration.isPending ? "Registering…" : "Register immutable taxonomy in SQL"}
          </button>
        </form>
      )}

      {receipt !== undefined && (
        <section className="experiments__panel" aria-labelledby="cohort-registered">
          <h2 id="cohort-registered" className="experiments__section-title">
            Cohort registered
          </h2>
          <p>This immutable SQL cohort is ready for the mandatory model-free preflight and dispatch.</p>
          <button type="button" className="button button--primary" disabled={busy} onClick={() => dispatch.mutate(cohortId)}>
            {dispatch.isPending && dispatch.variables === cohortId ? "Preflighting and running…" : "Preflight and dispatch cohort"}
          </button>
          <JsonView className="experiments__json" label="Registration receipt" focusable value={receipt} absentText="null" />
        </section>
      )}
      {dispatched !== undefined && (
        <section className="experiments__panel" aria-labelledby="dispatch-result">
          <h2 id="dispatch-result" className="experiments__section-title">
            SQL-backed dispatch result
          </h2>
          <JsonView className="experiments__json" label="Dispatch result" focusable value={dispatched} absentText="null" />
        </section>
      )}

      <section className="experiments__panel" aria-labelledby="registered-cohorts">
        <h2 id="registered-cohorts" className="experiments__section-title">
          Registered cohorts
        </h2>
        {cohorts.isSuccess && cohorts.data.length === 0 && <p className="cohorts__empty">No SQL cohorts registered yet.</p>}
        <VirtualRows
          count={cohortList.length}
          label="Registered cohorts"
          className="cohorts__list"
          rowClassName="cohorts__cohort"
          rowHeight={40}
          rowKey={(index) => toText(cohortList[index]!.cohortId) + "\u0000" + index}
          render={(index) => {
            const cohort = cohortList[index]!;
            return (
              <CohortLine
                cohort={cohort}
                busy={busy}
                dispatching={dispatch.isPending && dispatch.variables === toText(cohort.cohortId)}
                onInspect={() => {
                  setActionError(null);
                  setInspected(toText(cohort.cohortId));
                }}
                onDispatch={() => dispatch.mutate(toText(cohort.cohortId))}
              />
            );
          }}
        />
        {inspected !== "" && record.isSuccess && (
          <JsonView className="experiments__json" label="Cohort record" focusable value={record.data} absentText="null" />
        )}
      </section>
    </div>
  );
}

function CohortLine({ cohort, busy, dispatching, onInspect, onDispatch }: { cohort: Cohort; busy: boolean; dispatching: boolean; onInspect: () => void; onDispatch: () => void }) {
  const definition = typeof cohort.definition === "object" && cohort.definition !== null ? (cohort.definition as Record<string, unknown>) : {};
  const runs = Array.isArray(definition.expectedRuns) ? definition.expectedRuns.length : 0;
  return (
    <>
      <strong>{toText(cohort.cohortId)}</strong>
      <span>{`${toText(cohort.suiteId)} · ${runs} expected runs · ${toText(cohort.createdAt)}`}</span>
      <button type="button" className="button" onClick={onInspect}>
        Inspect SQL record
      </button>
      {toText(cohort.suiteId) === "managed-coding" && (
        <button type="button" className="button" disabled={busy} onClick={onDispatch}>
          {dispatching ? "Preflighting…" : "Preflight and dispatch"}
        </button>
      )}
    </>
  );
}

function TextField({ label, value, onChange, required = false }: { label: string; value: string; onChange: (value: string) => void; required?: boolean }) {
  return (
    <label className="field">
      <span className="field__label">{label}</span>
      <input className="field__input" required={required} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
