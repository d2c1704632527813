import { useEffect, useState, type ReactNode } from "react";
import { followBackendStatus, OPEN_STATUS, START_STATUS } from "../native/backendStatus";
import { isNative, type BackendStatus } from "../native/commands";

/** Follows the shell's start-up: every "backend-status" event, and one query before the first event. */
export function useBackendGate(): BackendStatus {
  const [status, setStatus] = useState<BackendStatus>(() => (isNative() ? START_STATUS : OPEN_STATUS));

  useEffect(() => {
    if (!isNative()) return;
    const follower = followBackendStatus(setStatus);
    return () => follower.stop();
  }, []);

  return status;
}

export function BackendGate({ children }: { children: ReactNode }) {
  const status = useBackendGate();
  if (status.ready) return <>{children}</>;
  if (status.error) {
    return (
      <div className="backend-gate" role="alert">
        <p className="backend-gate__title">{status.error}</p>
      </div>
    );
  }
  return (
    <div className="backend-gate" role="status" aria-busy="true" aria-live="polite">
      <p className="backend-gate__title">Starting services…</p>
      <p className="backend-gate__phase">{status.phase}. This takes a few seconds the first time.</p>
    </div>
  );
}
