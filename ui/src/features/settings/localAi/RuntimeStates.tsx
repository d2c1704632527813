// The runtime's state lines: the install under way, the runtime in use, a failed install.
import { useId } from "react";
import type { ActiveRuntime, InstallJob } from "../../../api/localAi";
import { backendLabel, installProgress } from "./localAiRules";

export function InstallUnderWay({ job, idle, onCancel }: { job: InstallJob; idle: boolean; onCancel: () => void }) {
  const headlineId = useId();
  const progress = installProgress(job);
  return (
    <div className="local-ai__install">
      <p id={headlineId}>{progress.headline}</p>
      <progress aria-labelledby={headlineId} max={100} value={progress.percent} />
      <p className="local-ai__hint">{progress.detail}</p>
      <button type="button" className="button" disabled={!idle} onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

export function RuntimeReady({ active }: { active: ActiveRuntime }) {
  return (
    <div className="local-ai__ready">
      <p>
        {"Local AI is ready. " +
          (active.origin === "external"
            ? "Using your own llama-server."
            : "llama.cpp build " + (active.llamaCppBuild ?? "") + " (" + backendLabel(active.backend) + ").")}
      </p>
      <p className="local-ai__path">{active.executablePath ?? ""}</p>
    </div>
  );
}

export function InstallFailed({ job, idle, onRetry }: { job: InstallJob; idle: boolean; onRetry: () => void }) {
  return (
    <div className="local-ai__failed">
      <p>
        {(job.state === "failed" ? "The runtime could not be installed." : "The install was cancelled.") +
          ((job.error ?? "") !== "" ? " " + job.error : "")}
      </p>
      {job.attempts.length > 0 && (
        <ul className="local-ai__attempts">
          {job.attempts.map((attempt, index) => (
            <li key={index}>{(attempt.buildId ?? "") + ": " + (attempt.detail ?? "")}</li>
          ))}
        </ul>
      )}
      <button type="button" className="button" disabled={!idle} onClick={onRetry}>
        Try again (resumes the download)
      </button>
    </div>
  );
}
