import { useEffect, useState } from "react";
import { invoke, isNative, listen, type UnlistenFn } from "./native/bridge";

export interface BackendStatus {
  ready: boolean;
  phase: string;
}

export interface BackendStatusView {
  /** Null outside the desktop shell, where there is no start-up to follow. */
  status: BackendStatus | null;
  error: string | null;
}

function asBackendStatus(value: unknown): BackendStatus | null {
  if (typeof value !== "object" || value === null) return null;
  const { ready, phase } = value as Record<string, unknown>;
  return typeof ready === "boolean" && typeof phase === "string" ? { ready, phase } : null;
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** Follows the shell's start-up phase: the "backend-status" events and one query. */
export function useBackendStatus(): BackendStatusView {
  const [status, setStatus] = useState<BackendStatus | null>(() =>
    isNative() ? { ready: false, phase: "Starting" } : null,
  );
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isNative()) return;
    let mounted = true;
    let unlisten: UnlistenFn | undefined;

    listen<unknown>("backend-status", (event) => {
      const next = asBackendStatus(event.payload);
      if (mounted && next !== null) setStatus(next);
    })
      .then((stop) => {
        if (mounted) unlisten = stop;
        else stop();
      })
      .catch((reason: unknown) => {
        if (mounted) setError(messageOf(reason));
      });

    invoke<unknown>("backend_status")
      .then((reply) => {
        const next = asBackendStatus(reply);
        // An event may already have said ready; a reply sent before it must not undo that.
        if (mounted && next !== null) setStatus((current) => (current?.ready ? current : next));
      })
      .catch((reason: unknown) => {
        if (mounted) setError(messageOf(reason));
      });

    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  return { status, error };
}
