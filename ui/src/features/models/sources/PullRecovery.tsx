// The recovery of a pull that was under way before a reload or that failed: check it, retry it or dismiss it.
import type { OllamaPull, Recovery } from "./useOllamaPull";

export function PullRecovery({
  recovery,
  pull,
  busy,
  onRetry,
}: {
  recovery: Recovery;
  pull: OllamaPull;
  busy: boolean;
  onRetry: () => void;
}) {
  return (
    <div className="lab-recovery" role="region" aria-label="Pull recovery">
      <p>
        {recovery.state === "checking"
          ? "Checking whether the previous Ollama pull finished…"
          : recovery.state === "missing"
            ? recovery.model + " is not visible in Ollama yet. It may still be finishing; check again, or explicitly retry the same pull."
            : recovery.text}
      </p>
      <div className="lab-row">
        <button type="button" className="button" onClick={pull.checkRecovery}>
          Check Ollama status
        </button>
        {recovery.state !== "checking" && (
          <button type="button" className="button" disabled={busy} onClick={onRetry}>
            Retry the same pull
          </button>
        )}
        <button type="button" className="button button--ghost" onClick={pull.dismissRecovery}>
          Dismiss recovery
        </button>
      </div>
    </div>
  );
}
