// The page's side of the engine connection: one run of it at a time (`openHostSession`), a
// new run after the channel drops or on Retry, and the context and foreground pushes between.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isNative, restartPellwickEngine } from "../../../native/commands";
import type { PellwickHostConfig } from "./config";
import type { PellwickHostClient } from "./hostClient";
import { openHostSession, withRevision, type HostContext, type HostStatus } from "./hostSession";

export type { HostContext, HostStatus } from "./hostSession";

export interface PellwickHost {
  status: HostStatus;
  message?: string;
  engineVersion?: string;
  engineHttpUrl?: string;
  retry(): void;
  updateContext(partial: Partial<HostContext>): void;
  setForeground(foreground: boolean): void;
}

function mergeContext(current: HostContext, partial: Partial<HostContext>): HostContext {
  return { ...current, ...partial, values: { ...current.values, ...(partial.values ?? {}) } };
}

/** The status and its text, drawn and also readable at once by the connection's callbacks. */
function useHostStatus() {
  const [shown, setShown] = useState<{ status: HostStatus; message: string | undefined }>({ status: "connecting", message: undefined });
  const current = useRef(shown);
  const setStatus = useCallback((status: HostStatus, message: string | undefined) => {
    if (current.current.status === status && current.current.message === message) return;
    current.current = { status, message };
    setShown(current.current);
  }, []);
  return { ...shown, current, setStatus };
}

/** What discovery said of the engine: its version and, once known, its HTTP origin. */
function useEngineFacts() {
  const [engineVersion, setEngineVersion] = useState<string | undefined>(undefined);
  const [engineHttpUrl, setEngineHttpUrl] = useState<string | undefined>(undefined);
  // The busy port while another program holds the engine's port, else null.
  const foreignPort = useRef<string | null>(null);
  const found = useCallback((engine: { origin?: string; version?: string; foreignPort: string | null }) => {
    if (engine.origin !== undefined) setEngineHttpUrl(engine.origin);
    setEngineVersion(engine.version);
    foreignPort.current = engine.foreignPort;
  }, []);
  return { engineVersion, engineHttpUrl, foreignPort, found };
}

export function usePellwickHost(context: HostContext, config: PellwickHostConfig): PellwickHost {
  const { status, message, current, setStatus } = useHostStatus();
  const { engineVersion, engineHttpUrl, foreignPort, found } = useEngineFacts();
  const [attempt, setAttempt] = useState(0);
  const clientRef = useRef<PellwickHostClient | undefined>(undefined);
  const contextRef = useRef(context);
  contextRef.current = context;
  const configRef = useRef(config);
  configRef.current = config;

  useEffect(() => {
    let client: PellwickHostClient | undefined;
    const close = openHostSession(configRef.current, {
      status: setStatus,
      shownMessage: () => current.current.message,
      context: () => contextRef.current,
      found,
      opened: (opened) => {
        client = opened;
        clientRef.current = opened;
      },
      again: () => setAttempt((n) => n + 1),
    });
    return () => {
      close();
      if (clientRef.current === client) clientRef.current = undefined;
    };
  }, [attempt, setStatus, current, found]);

  // Every change of the context while connected is reported, with a fresh revision.
  const contextKey = JSON.stringify(context);
  useEffect(() => {
    if (current.current.status !== "connected") return;
    clientRef.current?.updateContext(withRevision(contextRef.current)).catch(() => undefined);
  }, [contextKey, current]);

  const retry = useCallback(() => {
    setStatus("connecting", undefined);
    const restart =
      foreignPort.current !== null && !configRef.current.isDev && isNative()
        ? restartPellwickEngine().catch(() => undefined)
        : Promise.resolve();
    void restart.then(() => setAttempt((n) => n + 1));
  }, [setStatus, foreignPort]);

  const updateContext = useCallback((partial: Partial<HostContext>) => {
    const client = clientRef.current;
    if (client === undefined) return;
    client.updateContext(withRevision(mergeContext(contextRef.current, partial))).catch(() => undefined);
  }, []);

  const setForeground = useCallback((foreground: boolean) => {
    clientRef.current?.setForeground(foreground).catch(() => undefined);
  }, []);

  return useMemo(
    () => ({
      status,
      retry,
      updateContext,
      setForeground,
      ...(message !== undefined ? { message } : {}),
      ...(engineVersion !== undefined ? { engineVersion } : {}),
      ...(engineHttpUrl !== undefined ? { engineHttpUrl } : {}),
    }),
    [status, message, engineVersion, engineHttpUrl, retry, updateContext, setForeground],
  );
}
