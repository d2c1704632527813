import { useQuery } from "@tanstack/react-query";
import { useId, useState } from "react";
import { failureText, fetchRuntimeStatus, localAiKeys, runtimeRequest } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { toText } from "../../../lib/text";
import { AmberError } from "./AmberError";
import { RuntimeCopies } from "./RuntimeCopies";
import { RuntimeReview } from "./RuntimeReview";
import { backendLabel, installProgress } from "./localAiRules";
import { messageOf, recordOf, recordsOf, stringOf } from "../../../lib/readers";

const POLL_MS = 1000;

/** Install and move jobs run in the local API; the page reads the status again only while one runs. */
function jobRunning(status: Record<string, unknown> | undefined): boolean {
  return recordOf(status?.job).state === "running" || recordOf(status?.moveJob).state === "running";
}

type PlanError = { text: string; existingPath: string };

/**
 * The llama-server runtime: its state (ready, installing, failed, nothing installed), the
 * install plan and its review, and the advanced actions (another version, roll back, the
 * user's own server, the installed runtimes or their copies).
 */
export function RuntimeBlock() {
  // One timer serves both the install and the move polls; it stops once neither job runs,
  // and with the query when the section unmounts.
  const status = useQuery({
    queryKey: localAiKeys.runtimeStatus,
    queryFn: fetchRuntimeStatus,
    refetchInterval: (query) => (jobRunning(query.state.data) ? POLL_MS : false),
  });
  const [plan, setPlan] = useState<Record<string, unknown> | null>(null);
  const [planError, setPlanError] = useState<PlanError | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [typedId, setTypedId] = useState("");
  const [ownPath, setOwnPath] = useState("");
  const headlineId = useId();

  const data = status.data;
  const job = recordOf(data?.job);
  const active = data !== undefined && Object.keys(recordOf(data.active)).length > 0 ? recordOf(data.active) : null;
  const running = job.state === "running";
  const moving = recordOf(data?.moveJob).state === "running";
  const previousId = stringOf(data?.previousId);
  const installed = recordsOf(data?.installed);
  const copies = recordsOf(data?.copies);

  async function post(operation: string, body: Record<string, unknown>, success: string, fallback: string): Promise<void> {
    setBusy(operation);
    setNotice(null);
    setActionError(null);
    const reply = await runtimeRequest(operation, body);
    setBusy(null);
    if (reply.ok) {
      setNotice(success === "" ? null : success);
      setPlan(null);
      setPlanError(null);
      setRemoving(null);
    } else {
      setActionError(failureText(reply, fallback));
    }
    void status.refetch();
  }

  async function planInstall(): Promise<void> {
    setBusy("plan");
    setNotice(null);
    setActionError(null);
    setPlanError(null);
    setPlan(null);
    const reply = await runtimeRequest("plan", {});
    setBusy(null);
    const refusal = stringOf(reply.data.error);
    if (!reply.ok || refusal !== "") {
      setPlanError({ text: refusal || failureText(reply, "Could not plan the install."), existingPath: stringOf(recordOf(reply.data.existing).executablePath) });
      return;
    }
    setPlan(reply.data);
  }

  const useExisting = (path: string) => void post("use-existing", { path }, "Using your existing llama-server.", "Could not use that llama-server.");
  const idle = busy === null;

  if (data === undefined) {
    if (status.isError) return <AmberError>{messageOf(status.error, "Could not read the runtime status.")}</AmberError>;
    return <Busy />;
  }

  const failedJob = job.state === "failed" || job.state === "cancelled";
  const nothingInstalled = active === null && installed.length === 0 && !running;

  return (
    <div className="local-ai__runtime">
      {status.isError && <AmberError>{messageOf(status.error, "Could not read the runtime status.")}</AmberError>}

      {running &&
        (() => {
          const progress = installProgress(job);
          return (
            <div className="local-ai__install">
              <p id={headlineId}>{progress.headline}</p>
              <progress aria-labelledby={headlineId} max={100} value={progress.percent} />
              <p className="local-ai__hint">{progress.detail}</p>
              <button
                type="button"
                className="button"
                disabled={!idle}
                onClick={() => void post("install/cancel", {}, "Install cancelled. Run it again to resume.", "Could not cancel the install.")}
              >
                Cancel
              </button>
            </div>
          );
        })()}

      {active !== null && !running && (
        <div className="local-ai__ready">
          <p>
            {"Local AI is ready. " +
              (active.origin === "external"
                ? "Using your own llama-server."
                : "llama.cpp build " + toText(active.llamaCppBuild) + " (" + backendLabel(active.backend) + ").")}
          </p>
          <p className="local-ai__path">{toText(active.executablePath)}</p>
        </div>
      )}

      {failedJob && (
        <div className="local-ai__failed">
          <p>
            {(job.state === "failed" ? "The runtime could not be installed." : "The install was cancelled.") +
              (stringOf(job.error) !== "" ? " " + stringOf(job.error) : "")}
          </p>
          {recordsOf(job.attempts).length > 0 && (
            <ul className="local-ai__attempts">
              {recordsOf(job.attempts).map((attempt, index) => (
                <li key={index}>{toText(attempt.buildId) + ": " + toText(attempt.detail)}</li>
              ))}
            </ul>
          )}
          <button type="button" className="button" disabled={!idle} onClick={() => void planInstall()}>
            Try again (resumes the download)
          </button>
        </div>
      )}

      {nothingInstalled && !failedJob && plan === null && (
        <div className="local-ai__intro">
          <p>
            Corvane runs coding agents on your own computer. To do that it needs a small local AI runtime. We detect your graphics card and download only the build
            that fits it.
          </p>
          <button type="button" className="button button--primary" disabled={!idle} onClick={() => void planInstall()}>
            {busy === "plan" ? "Checking your computer…" : "Set up local AI"}
          </button>
        </div>
      )}

      {planError !== null && (
        <AmberError>
          <p>{planError.text}</p>
          {planError.existingPath !== "" && (
            <button type="button" className="button" disabled={!idle} onClick={() => useExisting(planError.existingPath)}>
              {"Use the llama-server found at " + planError.existingPath}
            </button>
          )}
        </AmberError>
      )}
      {notice !== null && <Alert tone="success">{notice}</Alert>}
      {actionError !== null && plan === null && <AmberError>{actionError}</AmberError>}

      <details className="local-ai__advanced">
        <summary>Advanced</summary>
        {active !== null && !running && (
          <button type="button" className="button" disabled={!idle} onClick={() => void planInstall()}>
            Check for a different version
          </button>
        )}
        {previousId !== "" && !running && (
          <button
            type="button"
            className="button"
            disabled={!idle}
            onClick={() => void post("rollback", {}, "Rolled back to the previous runtime.", "Could not roll back.")}
          >
            {"Roll back to the previous runtime (" + previousId + ")"}
          </button>
        )}
        <div className="local-ai__own">
          <label className="field">
            <span className="field__label">Use my own llama-server</span>
            <input className="field__input" value={ownPath} placeholder="C:\path\to\llama-server.exe" onChange={(event) => setOwnPath(event.target.value)} />
          </label>
          <button
            type="button"
            className="button"
            disabled={!idle || ownPath.trim() === ""}
            onClick={() => void post("use-existing", { path: ownPath.trim() }, "Using your llama-server.", "Could not use that llama-server.")}
          >
            Use it
          </button>
        </div>
        {copies.length > 0 ? (
          <RuntimeCopies copies={copies} moveJob={recordOf(data.moveJob)} moving={moving} onChanged={() => void status.refetch()} />
        ) : (
          installed.length > 0 && (
            <ul className="local-ai__installed" aria-label="Installed runtimes">
              {installed.map((runtime) => {
                const id = stringOf(runtime.id);
                return (
                  <li key={id}>
                    <span className="local-ai__id">{id}</span>{" "}
                    {active !== null && stringOf(active.id) === id ? (
                      <span className="local-ai__state">active</span>
                    ) : id === previousId ? (
                      <span className="local-ai__state">rollback target</span>
                    ) : removing === id ? (
                      <span className="local-ai__confirm">
                        <label className="field">
                          <span className="field__label">{"Type " + id + " to confirm"}</span>
                          <input className="field__input" value={typedId} onChange={(event) => setTypedId(event.target.value)} />
                        </label>
                        <button
                          type="button"
                          className="button button--danger"
                          disabled={!idle || typedId !== id}
                          onClick={() => void post("remove", { id, confirm: typedId }, "Removed " + id + ".", "Could not remove that runtime.")}
                        >
                          Remove
                        </button>
                        <button type="button" className="button button--ghost" onClick={() => setRemoving(null)}>
                          Cancel
                        </button>
                      </span>
                    ) : (
                      <button
                        type="button"
                        className="button button--ghost"
                        disabled={!idle}
                        onClick={() => {
                          setRemoving(id);
                          setTypedId("");
                        }}
                      >
                        Remove…
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )
        )}
      </details>

      {plan !== null && (
        <RuntimeReview
          plan={plan}
          busy={!idle}
          error={actionError}
          onInstall={(preferBuildId) =>
            void post("install", preferBuildId === null ? {} : { preferBuildId }, "", "Could not start the install.")
          }
          onUseExisting={useExisting}
          onCancel={() => {
            setPlan(null);
            setActionError(null);
          }}
        />
      )}
    </div>
  );
}
