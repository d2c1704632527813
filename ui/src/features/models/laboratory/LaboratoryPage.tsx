import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { LAB_REFRESH_MS, modelLaboratoryKeys, modelLaboratoryQueries, saveSchedule, runLabKind } from "../../../api/modelLaboratory";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { PullProgressPanel, SourcesSection, labSourcesOf } from "../sources/SourcesSection";
import { useLmStudioDownload } from "../sources/useLmStudioDownload";
import { useOllamaPull } from "../sources/useOllamaPull";
import { LabSections } from "./LabSections";
import { useLabActions } from "./useLabActions";
import "./laboratory.css";
import { messageOf } from "../../../lib/readers";
import { present } from "../../../lib/present";

export function LaboratoryPage() {
  const queryClient = useQueryClient();
  const lab = useQuery({ ...modelLaboratoryQueries.lab, refetchInterval: LAB_REFRESH_MS });
  const runs = useQuery({ ...modelLaboratoryQueries.agentRuns(queryClient), refetchInterval: LAB_REFRESH_MS });
  const reload = useCallback(() => {
    void queryClient.invalidateQueries({ queryKey: modelLaboratoryKeys.all });
  }, [queryClient]);
  const actions = useLabActions(reload);
  const pull = useOllamaPull(actions);
  const download = useLmStudioDownload(actions);
  const sources = labSourcesOf(lab.data);
  const view = lab.data ?? null;
  const scheduler = view?.scheduler;
  const busy = actions.busy !== null;
  const enabled = scheduler?.enabled === true;
  const loadError = lab.isError ? messageOf(lab.error, "Failed to load Model Laboratory") : null;

  return (
    <div className="page laboratory">
      <header className="page__header lab-header">
        <div>
          <h1 className="page__title"> Model Laboratory</h1>
          <p className="lab-muted">live local model mapping, torture gates, promotion evidence, and worker+judge loop testing</p>
        </div>
        <div className="lab-row">
          <button type="button" className="button" disabled={lab.isFetching} onClick={() => void lab.refetch({ cancelRefetch: false })}>
            Refresh
          </button>
          <button
            type="button"
            className="button"
            disabled={busy || view === null}
            onClick={() =>
              void actions.run(
                "scheduler",
                () => {
                  const { hourlyScanIntervalMinutes, nightlyDeepHourLocal } = present(scheduler, "the scheduler");
                  return saveSchedule(!enabled, hourlyScanIntervalMinutes ?? null, nightlyDeepHourLocal ?? null);
                },
                { reload: true },
              )
            }
          >
            {enabled ? "Pause Automation" : "Enable Automation"}
          </button>
          {(["scan", "triage", "torture"] as const).map((kind) => (
            <button
              key={kind}
              type="button"
              className="button"
              disabled={busy}
              onClick={() => void actions.run(kind, () => runLabKind(kind), { reload: true })}
            >
              {" " + kind.charAt(0).toUpperCase() + kind.slice(1)}
            </button>
          ))}
        </div>
      </header>
      {(actions.error ?? loadError) !== null && <Alert tone="error">{actions.error ?? loadError}</Alert>}
      {actions.message !== null && <Alert tone="success">{actions.message}</Alert>}
      <PullProgressPanel progress={pull.progress} />
      {lab.isPending && <Busy label="Loading..." />}
      {view !== null && (
        <LabSections
          lab={view}
          runs={runs.data ?? []}
          actions={actions}
          sources={<SourcesSection lab={sources} actions={actions} pull={pull} download={download} />}
        />
      )}
      {view === null && !lab.isPending && <SourcesSection lab={sources} actions={actions} pull={pull} download={download} />}
      {busy && (
        <div className="lab-working" role="status" aria-busy="true">
          Working
        </div>
      )}
    </div>
  );
}
