// The cohort authoring form's state in one reducer: the chosen dataset, the cohort's fields,
// its arms and case selection, and the taxonomy being classified. Choosing a dataset and its
// cases arriving start the dependent parts over, as one step each.
import type { DatasetCase } from "../../../api/experimentCohorts";
import { toggled } from "../../../lib/sets";
import type { ArmRow, CaseMode, CohortForm } from "./cohortRules";

export interface ClassificationRow {
  caseId: string;
  taskFamily: string;
  codingLevel: string;
}

/** The form's text fields, each edited as typed. */
export type CohortTextField =
  "cohortId" | "runIdPrefix" | "evidenceClass" | "pairId" | "factorId" | "calibrationId" | "taxonomyId" | "taxonomyVersion";
/** The form's multiple choices, each a set toggled one value at a time. */
export type CohortChoiceSet = "caseIds" | "taskClasses" | "families" | "levels" | "pickedTaxonomyCases";

export type CohortFormState = Record<CohortTextField, string> &
  Record<CohortChoiceSet, ReadonlySet<string>> & {
    datasetKey: string;
    arms: ArmRow[];
    mode: CaseMode;
    taxonomyKey: string;
    classifications: ClassificationRow[];
  };

export type CohortFormAction =
  | { type: "text"; field: CohortTextField; value: string }
  | { type: "toggle"; set: CohortChoiceSet; value: string }
  | { type: "dataset"; key: string }
  | { type: "cases"; cases: DatasetCase[] }
  | { type: "arms"; arms: ArmRow[] }
  | { type: "mode"; mode: CaseMode }
  | { type: "taxonomy"; key: string }
  | { type: "classification"; index: number; change: Partial<ClassificationRow> };

const START_ARMS: ArmRow[] = [
  { armId: "control", templateKey: "" },
  { armId: "candidate", templateKey: "" },
];

export const INITIAL_COHORT_FORM: CohortFormState = {
  datasetKey: "",
  cohortId: "",
  runIdPrefix: "",
  evidenceClass: "diagnostic",
  pairId: "",
  factorId: "",
  calibrationId: "",
  arms: START_ARMS,
  mode: "all",
  caseIds: new Set(),
  taskClasses: new Set(),
  taxonomyKey: "",
  families: new Set(),
  levels: new Set(),
  pickedTaxonomyCases: new Set(),
  taxonomyId: "coding-ladder",
  taxonomyVersion: "v1",
  classifications: [],
};

export function cohortFormReducer(state: CohortFormState, action: CohortFormAction): CohortFormState {
  switch (action.type) {
    case "text":
      return { ...state, [action.field]: action.value };
    case "toggle":
      return { ...state, [action.set]: toggled(state[action.set], action.value) };
    case "dataset":
      // Another dataset: no template or chosen case of the old one carries over.
      return {
        ...state,
        datasetKey: action.key,
        arms: state.arms.map((arm) => ({ ...arm, templateKey: "" })),
        caseIds: new Set(),
        taskClasses: new Set(),
      };
    case "cases":
      // A dataset's cases arriving start the taxonomy choice and classification over.
      return {
        ...state,
        taxonomyKey: "",
        families: new Set(),
        levels: new Set(),
        pickedTaxonomyCases: new Set(),
        classifications: action.cases.map((entry) => ({ caseId: entry.caseId ?? "", taskFamily: entry.taskClass ?? "", codingLevel: "" })),
      };
    case "arms":
      return { ...state, arms: action.arms };
    case "mode":
      return { ...state, mode: action.mode };
    case "taxonomy":
      return { ...state, taxonomyKey: action.key, pickedTaxonomyCases: new Set() };
    case "classification":
      return {
        ...state,
        classifications: state.classifications.map((entry, i) => (i === action.index ? { ...entry, ...action.change } : entry)),
      };
  }
}

/** The part of the state a registration sends. */
export function cohortFormOf(state: CohortFormState): CohortForm {
  return {
    cohortId: state.cohortId,
    runIdPrefix: state.runIdPrefix,
    evidenceClass: state.evidenceClass,
    pairId: state.pairId,
    factorId: state.factorId,
    calibrationId: state.calibrationId,
    arms: state.arms,
    mode: state.mode,
    caseIds: [...state.caseIds],
    taskClasses: [...state.taskClasses],
    taxonomyKey: state.taxonomyKey,
    families: [...state.families],
    levels: [...state.levels],
    taxonomyCaseIds: [...state.pickedTaxonomyCases],
  };
}
