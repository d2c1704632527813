import { useEffect, useState, type ReactNode } from "react";
import { backendStatus, isNative, onBackendStatus, type BackendStatus } from "../native/commands";

const OPEN: BackendStatus = { ready: true, phase: "Ready" };

/** Follows the shell's start-up: every "backend-status" event, and one query that never undoes a ready state. */
export function useBackendGate(): BackendStatus {
  const [status, setStatus] = useState<BackendStatus>(() => (isNative() ? { ready: false, phase: "Starting" } : OPEN));

  useEffect(() => {
    if (!isNative()) return;
    let mounted = true;
    let unlisten: (() => void) | undefined;
    onBackendStatus((next) => {
      if (mounted) setStatus(next);
    })
      .then((stop) => {
        if (mounted) unlisten = stop;
        else stop();
      })
      .catch(() => undefined);
    backendStatus()
      .then((reply) => {
        if (mounted) setStatus((current) => (current.ready ? current : reply));
      })
      .catch(() => {
        // A failed query opens the gate rather than holding it forever.
        if (mounted) setStatus((current) => (current.ready ? current : OPEN));
      });
    return () => {
      mounted = false;
      unlisten?.();
    };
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
