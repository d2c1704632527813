// The cohort screen's three actions, each a mutation: register the cohort, register a
// taxonomy, dispatch a cohort. The screen shows one action failure at a time: the last
// action's, cleared when another starts or the user moves on (`clearFailure`).
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  cohortKeys,
  dispatchCohort,
  registerCohort,
  registerTaxonomy,
  type CohortReceipt,
  type Dataset,
  type Template,
} from "../../../api/experimentCohorts";
import { messageOf } from "../../../lib/readers";
import { cohortFormOf, type CohortFormAction, type CohortFormState } from "./cohortFormState";
import { cohortPayload } from "./cohortRules";

export function useCohortActions(
  form: CohortFormState,
  dispatchForm: (action: CohortFormAction) => void,
  dataset: Dataset | undefined,
  templates: Template[],
) {
  const queryClient = useQueryClient();
  const [receipt, setReceipt] = useState<CohortReceipt>(undefined);
  const [dispatched, setDispatched] = useState<CohortReceipt>(undefined);

  const registration = useMutation({
    mutationFn: () => registerCohort(cohortPayload(cohortFormOf(form), templates)),
    onMutate: () => clearOthers("registration"),
    onSuccess: (data) => {
      setReceipt(data ?? {});
      setDispatched(undefined);
      void queryClient.invalidateQueries({ queryKey: cohortKeys.cohorts });
    },
  });

  const taxonomyRegistration = useMutation({
    mutationFn: () => {
      if (dataset === undefined) throw new Error("Select a frozen SQL dataset first");
      return registerTaxonomy({
        taxonomyId: form.taxonomyId,
        version: form.taxonomyVersion,
        datasetId: dataset.datasetId ?? "",
        datasetVersion: dataset.version ?? "",
        classifications: form.classifications.map((row) =>
          row.codingLevel === "" ? { caseId: row.caseId, taskFamily: row.taskFamily } : { ...row },
        ),
      });
    },
    onMutate: () => clearOthers("taxonomy"),
    onSuccess: async () => {
      const chosen = `${form.taxonomyId}@${form.taxonomyVersion}`;
      await queryClient.invalidateQueries({ queryKey: cohortKeys.taxonomies(form.datasetKey) });
      dispatchForm({ type: "taxonomy", key: chosen });
    },
  });

  const dispatch = useMutation({
    mutationFn: (id: string) => dispatchCohort(id),
    onMutate: () => clearOthers("dispatch"),
    onSuccess: (data) => {
      setDispatched(data ?? {});
      void queryClient.invalidateQueries({ queryKey: cohortKeys.cohorts });
    },
  });

  function clearOthers(starting: "registration" | "taxonomy" | "dispatch") {
    if (starting !== "registration") registration.reset();
    if (starting !== "taxonomy") taxonomyRegistration.reset();
    if (starting !== "dispatch") dispatch.reset();
  }

  const failure = registration.isError
    ? messageOf(registration.error, "Cohort registration failed")
    : taxonomyRegistration.isError
      ? messageOf(taxonomyRegistration.error, "Taxonomy registration failed")
      : dispatch.isError
        ? messageOf(dispatch.error, "Cohort dispatch failed")
        : null;

  return {
    registration,
    taxonomyRegistration,
    dispatch,
    receipt,
    dispatched,
    failure,
    busy: registration.isPending || dispatch.isPending || taxonomyRegistration.isPending,
    clearFailure: () => {
      if (registration.isError) registration.reset();
      if (taxonomyRegistration.isError) taxonomyRegistration.reset();
      if (dispatch.isError) dispatch.reset();
    },
  };
}

export type CohortActions = ReturnType<typeof useCohortActions>;
