// The comparison report shown: one loaded by its id, or the one a comparison run gives. The newest
// request decides what is shown; its failure or finish is the line under the form.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { fetchComparison, runComparison, type ComparisonReport } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { BATCH_TEXTS } from "./batchTexts";
import type { Line } from "./LineView";
import { useLatestRequest } from "./useLatestRequest";

/** The comparison's fields as typed. */
export interface ComparisonForm {
  batchId: string;
  revisionIds: string;
  reservationId: string;
}

interface ComparisonRequest {
  batchId: string;
  revisionIds: string[];
  reservationId: string;
  current: () => boolean;
}

/** The revision ids of a comma-separated list, blanks left out. */
const revisionList = (text: string): string[] =>
  text
    .split(",")
    .map((id) => id.trim())
    .filter((id) => id !== "");

export function useComparisonReport() {
  const [report, setReport] = useState<ComparisonReport | null>(null);
  const [line, setLine] = useState<Line | null>(null);
  const beginReport = useLatestRequest();

  const comparison = useMutation({
    mutationFn: (request: ComparisonRequest) => runComparison(request.batchId, request.revisionIds, request.reservationId),
    onSuccess: (finished, { current }) => {
      if (!current()) return;
      setReport(finished);
      setLine({ tone: "status", text: BATCH_TEXTS.comparisonFinished });
    },
    onError: (error, { current }) => {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonRunFailed) });
    },
  });

  async function load(id: string) {
    const current = beginReport();
    setLine(null);
    try {
      const loaded = await fetchComparison(id);
      if (current()) setReport(loaded);
    } catch (error) {
      if (current()) setLine({ tone: "error", text: studioFailureText(error, BATCH_TEXTS.comparisonLoadFailed) });
    }
  }

  function compare(form: ComparisonForm) {
    const current = beginReport();
    setLine(null);
    comparison.mutate({
      batchId: form.batchId.trim(),
      revisionIds: revisionList(form.revisionIds),
      reservationId: form.reservationId.trim(),
      current,
    });
  }

  return { report, line, comparing: comparison.isPending, load, compare };
}
