// Pure rules of cohort authoring: compatible templates, the arm list, the taxonomy cases a
// selection shows and the cohort a form registers.
import {
  splitVersionKey,
  versionKey,
  type CohortRegistration,
  type Dataset,
  type Template,
  type TaxonomyCase,
} from "../../../api/experimentCohorts";

export const MIN_ARMS = 2;
export const MAX_ARMS = 20;
export const CODING_LEVELS = ["C0", "C1", "C2", "C3", "C4"] as const;

export interface ArmRow {
  armId: string;
  templateKey: string;
}

export type CaseMode = "all" | "caseIds" | "taskClasses" | "taxonomy";

export function isCompatible(template: Template, dataset: Dataset): boolean {
  return (
    (template.suiteId ?? "") === (dataset.suiteId ?? "") &&
    (template.datasetId ?? "") === (dataset.datasetId ?? "") &&
    (template.datasetVersion ?? "") === (dataset.version ?? "")
  );
}

/** A new arm is "arm-{n}" with n the new count, moved on past ids already taken. */
export function nextArmId(arms: ArmRow[]): string {
  const taken = new Set(arms.map((arm) => arm.armId));
  let n = arms.length + 1;
  while (taken.has(`arm-${n}`)) n += 1;
  return `arm-${n}`;
}

export function distinctSorted(values: (string | undefined)[]): string[] {
  return [...new Set(values.filter((value): value is string => value !== undefined && value !== ""))].sort();
}

/** The taxonomy cases a selection lists: chosen families and chosen levels, none chosen meaning all. */
export function shownTaxonomyCases(cases: TaxonomyCase[], families: ReadonlySet<string>, levels: ReadonlySet<string>): TaxonomyCase[] {
  return cases.filter((entry) => {
    if (families.size > 0 && !families.has(entry.taskFamily ?? "")) return false;
    if (levels.size > 0 && !levels.has(entry.codingLevel ?? "")) return false;
    return true;
  });
}

export interface CohortForm {
  cohortId: string;
  runIdPrefix: string;
  evidenceClass: string;
  pairId: string;
  factorId: string;
  calibrationId: string;
  arms: ArmRow[];
  mode: CaseMode;
  caseIds: string[];
  taskClasses: string[];
  taxonomyKey: string;
  families: string[];
  levels: string[];
  taxonomyCaseIds: string[];
}

/** The body a registration posts; `templates` gives each arm's chosen template by key. */
export function cohortPayload(form: CohortForm, templates: Template[]): CohortRegistration {
  const arms = form.arms.map((arm) => {
    const template = templates.find((entry) => versionKey(entry.templateId, entry.version) === arm.templateKey);
    const [templateId, templateVersion] = splitVersionKey(arm.templateKey);
    return {
      armId: arm.armId,
      templateId: template === undefined ? templateId : template.templateId,
      templateVersion: template === undefined ? templateVersion : template.version,
    };
  });
  const body: CohortRegistration = { cohortId: form.cohortId, runIdPrefix: form.runIdPrefix, evidenceClass: form.evidenceClass, arms };
  if (form.pairId.trim() !== "") body.pairId = form.pairId;
  if (form.factorId.trim() !== "") body.factorId = form.factorId;
  if (form.calibrationId.trim() !== "") body.calibrationId = form.calibrationId;
  if (form.mode === "caseIds") body.caseIds = form.caseIds;
  else if (form.mode === "taskClasses") body.taskClasses = form.taskClasses;
  else if (form.mode === "taxonomy" && form.taxonomyKey !== "") {
    const [taxonomyId, taxonomyVersion] = splitVersionKey(form.taxonomyKey);
    body.taxonomyId = taxonomyId;
    body.taxonomyVersion = taxonomyVersion;
    if (form.families.length > 0) body.taskFamilies = form.families;
    if (form.levels.length > 0) body.codingLevels = form.levels;
    if (form.taxonomyCaseIds.length > 0) body.taxonomyCaseIds = form.taxonomyCaseIds;
  }
  return body;
}
