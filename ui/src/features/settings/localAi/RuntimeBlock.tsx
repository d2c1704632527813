import { useQuery } from "@tanstack/react-query";
import { cancelInstall, chooseExistingServer, installRuntime, localAiQueries, type RuntimeStatus } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { AmberError } from "./AmberError";
import { RuntimeAdvanced } from "./RuntimeAdvanced";
import { RuntimeReview } from "./RuntimeReview";
import { InstallFailed, InstallUnderWay, RuntimeReady } from "./RuntimeStates";
import { useRuntimeActions } from "./useRuntimeActions";
import { messageOf } from "../../../lib/readers";

const POLL_MS = 1000;

/** Install and move jobs run in the local API; the page reads the status again only while one runs. */
function jobRunning(status: RuntimeStatus | undefined): boolean {
  return status?.job?.state === "running" || status?.moveJob?.state === "running";
}

/**
 * The llama-server runtime: its state (ready, installing, failed, nothing installed), the
 * install plan and its review, and the advanced actions (another version, roll back, the
 * user's own server, the installed runtimes or their copies).
 */
export function RuntimeBlock() {
  // One timer serves both the install and the move polls; it stops once neither job runs,
  // and with the query when the section unmounts.
  const status = useQuery({
    ...localAiQueries.runtimeStatus,
    refetchInterval: (query) => (jobRunning(query.state.data) ? POLL_MS : false),
  });
  const readStatusAgain = () => void status.refetch();
  const actions = useRuntimeActions(readStatusAgain);
  const { plan, planError, notice, actionError, idle } = actions;

  const data = status.data;
  if (data === undefined) {
    if (status.isError) return <AmberError>{messageOf(status.error, "Could not read the runtime status.")}</AmberError>;
    return <Busy />;
  }

  const job = data.job ?? { attempts: [] };
  const active = data.active ?? null;
  const running = job.state === "running";
  const failedJob = job.state === "failed" || job.state === "cancelled";
  const nothingInstalled = active === null && data.installed.length === 0 && !running;
  const takeExisting = (path: string) => actions.run(() => chooseExistingServer(path), "Using your existing llama-server.");

  return (
    <div className="local-ai__runtime">
      {status.isError && <AmberError>{messageOf(status.error, "Could not read the runtime status.")}</AmberError>}

      {running && (
        <InstallUnderWay job={job} idle={idle} onCancel={() => actions.run(cancelInstall, "Install cancelled. Run it again to resume.")} />
      )}

      {active !== null && !running && <RuntimeReady active={active} />}

      {failedJob && <InstallFailed job={job} idle={idle} onRetry={actions.planInstall} />}

      {nothingInstalled && !failedJob && plan === null && (
        <div className="local-ai__intro">
          <p>
            Corvane runs coding agents on your own computer. To do that it needs a small local AI runtime. We detect your graphics card and
            download only the build that fits it.
          </p>
          <button type="button" className="button button--primary" disabled={!idle} onClick={actions.planInstall}>
            {actions.planningNow ? "Checking your computer…" : "Set up local AI"}
          </button>
        </div>
      )}

      {planError !== null && (
        <AmberError>
          <p>{planError.text}</p>
          {planError.existingPath !== "" && (
            <button type="button" className="button" disabled={!idle} onClick={() => takeExisting(planError.existingPath)}>
              {"Use the llama-server found at " + planError.existingPath}
            </button>
          )}
        </AmberError>
      )}
      {notice !== null && <Alert tone="success">{notice}</Alert>}
      {actionError !== null && plan === null && <AmberError>{actionError}</AmberError>}

      <RuntimeAdvanced status={data} actions={actions} onChanged={readStatusAgain} />

      {plan !== null && (
        <RuntimeReview
          plan={plan}
          busy={!idle}
          error={actionError}
          onInstall={(preferBuildId) => actions.run(() => installRuntime(preferBuildId), "")}
          onUseExisting={takeExisting}
          onCancel={actions.closePlan}
        />
      )}
    </div>
  );
}
