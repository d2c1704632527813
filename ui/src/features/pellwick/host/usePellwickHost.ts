// The page's side of the engine connection: discovery through the shell, the handshake, the
// context and foreground pushes, and recovery when the engine goes away.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { messageOf } from "../../../lib/readers";
import { isNative, restartPellwickEngine, signPellwickHostChallenge } from "../../../native/commands";
import { setPellwickEngineBase } from "../runtime/engineBase";
import { developmentSharedSecret, type PellwickHostConfig } from "./config";
import { discoverPellwickEngine, isLoopbackSocketUrl, pellwickEngineOrigin } from "./discovery";
import {
  CONNECTION_FAILED_TEXT,
  ENGINE_STOPPED_TEXT,
  enginePortOf,
  foreignEngineText,
  NO_AUTHENTICATOR_TEXT,
  NOT_FOUND_TEXT,
  hostFailureText,
} from "./failureText";
import { PellwickHostClient, type HostFields } from "./hostClient";

export type HostStatus = "connecting" | "connected" | "disconnected";

/** What the page tells the engine about where the user is: `values` and any other fields. */
export interface HostContext {
  values: HostFields;
  [key: string]: unknown;
}

export interface PellwickHost {
  status: HostStatus;
  message?: string;
  engineVersion?: string;
  engineHttpUrl?: string;
  retry(): void;
  updateContext(partial: Partial<HostContext>): void;
  setForeground(foreground: boolean): void;
}

export const REDISCOVER_MS = 5000;
export const NEW_ATTEMPT_MS = 1000;
const DEFAULT_SOCKET_URL = "ws://127.0.0.1:8767/pellwick/v1/host";

interface PictureInPictureHost {
  documentPictureInPicture?: EventTarget & { window?: Window | null };
}

function withRevision(context: HostContext): HostContext {
  return { ...context, revision: Date.now() };
}

function mergeContext(current: HostContext, partial: Partial<HostContext>): HostContext {
  return { ...current, ...partial, values: { ...current.values, ...(partial.values ?? {}) } };
}

function developmentSocketUrl(): string {
  const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
  return scheme + "//" + window.location.host + "/pellwick/v1/host";
}

export function usePellwickHost(context: HostContext, config: PellwickHostConfig): PellwickHost {
  const [status, setStatusState] = useState<HostStatus>("connecting");
  const [message, setMessageState] = useState<string | undefined>(undefined);
  const [engineVersion, setEngineVersion] = useState<string | undefined>(undefined);
  const [engineHttpUrl, setEngineHttpUrl] = useState<string | undefined>(undefined);
  const [attempt, setAttempt] = useState(0);

  const statusRef = useRef<HostStatus>("connecting");
  const messageRef = useRef<string | undefined>(undefined);
  // The busy port while another program holds the engine's port, else null.
  const foreignRef = useRef<string | null>(null);
  const clientRef = useRef<PellwickHostClient | undefined>(undefined);
  const contextRef = useRef(context);
  contextRef.current = context;
  const configRef = useRef(config);
  configRef.current = config;

  const setStatus = useCallback((next: HostStatus, text: string | undefined) => {
    statusRef.current = next;
    messageRef.current = text;
    setStatusState(next);
    setMessageState(text);
  }, []);

  useEffect(() => {
    let alive = true;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const stops: (() => void)[] = [];
    let client: PellwickHostClient | undefined;
    const later = (ms: number, run: () => void) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        if (alive) run();
      }, ms);
      timers.add(timer);
    };
    const cfg = configRef.current;

    const hasFocus = () => {
      const pip = (window as unknown as PictureInPictureHost).documentPictureInPicture?.window;
      return document.hasFocus() || (pip?.document.hasFocus() ?? false);
    };
    const pushForeground = () => {
      client?.setForeground(hasFocus()).catch(() => undefined);
    };
    const pushContext = () => client?.updateContext(withRevision(contextRef.current)).catch(() => undefined);

    const run = async () => {
      const engine = await discoverPellwickEngine(cfg.isDev);
      if (!alive) return;
      if (!cfg.isDev) {
        const origin = pellwickEngineOrigin(engine.host_url);
        if (origin !== undefined) {
          setPellwickEngineBase(origin);
          setEngineHttpUrl(origin);
        }
      }
      setEngineVersion(engine.version ?? undefined);
      foreignRef.current = engine.foreign_engine === true ? enginePortOf(engine.host_url) : null;

      const socketUrl = cfg.isDev
        ? developmentSocketUrl()
        : typeof engine.host_url === "string" && engine.host_url !== ""
          ? engine.host_url
          : DEFAULT_SOCKET_URL;
      if (!engine.compatible || !isLoopbackSocketUrl(socketUrl)) {
        const reason = typeof engine.reason === "string" && engine.reason !== "" ? engine.reason : undefined;
        const text =
          foreignRef.current !== null
            ? foreignEngineText(foreignRef.current)
            : engine.compatible
              ? NOT_FOUND_TEXT
              : (reason ?? NOT_FOUND_TEXT);
        setStatus("disconnected", text);
        later(REDISCOVER_MS, () => void run().catch(unexpected));
        return;
      }

      let sharedSecret: string | undefined;
      let signChallenge: ((challenge: string) => Promise<string>) | undefined;
      if (cfg.isDev) sharedSecret = cfg.devSharedSecret?.trim() || developmentSharedSecret();
      else if (isNative()) signChallenge = signPellwickHostChallenge;
      if ((sharedSecret === undefined || sharedSecret === "") && signChallenge === undefined) {
        setStatus("disconnected", NO_AUTHENTICATOR_TEXT);
        return;
      }

      const instanceId = cfg.instanceId ?? cfg.instanceIdPrefix + "-" + crypto.randomUUID();
      client = new PellwickHostClient({
        url: socketUrl,
        instanceId,
        manifest: cfg.manifest,
        ...(cfg.onExecuteCommand ? { onExecuteCommand: cfg.onExecuteCommand } : {}),
        ...(cfg.onHighlight ? { onHighlight: cfg.onHighlight } : {}),
        ...(signChallenge ? { signChallenge } : { sharedSecret }),
      });
      clientRef.current = client;
      const own = client;
      let disconnected = false;
      own.onDisconnect = () => {
        if (!alive || disconnected) return;
        disconnected = true;
        setStatus("disconnected", messageRef.current ?? ENGINE_STOPPED_TEXT);
        own.close();
        later(NEW_ATTEMPT_MS, () => setAttempt((n) => n + 1));
      };
      own.onReconnect = () => {
        if (!alive) return;
        void (async () => {
          await pushContext();
          try {
            await own.setForeground(hasFocus());
            if (alive) setStatus("connected", undefined);
          } catch (error) {
            if (alive) setStatus("disconnected", hostFailureText(error, foreignRef.current));
          }
        })();
      };

      try {
        await own.connect();
        if (!alive) {
          own.close();
          return;
        }
        await pushContext();
        await own.setForeground(hasFocus());
        if (alive) setStatus("connected", undefined);
      } catch (error) {
        if (alive) setStatus("disconnected", hostFailureText(error, foreignRef.current));
      }
    };
    const unexpected = (error: unknown) => {
      if (!alive) return;
      setStatus("disconnected", messageOf(error, CONNECTION_FAILED_TEXT));
    };

    // Foreground: the main window's focus, and a picture-in-picture window while one is open.
    window.addEventListener("focus", pushForeground);
    window.addEventListener("blur", pushForeground);
    stops.push(() => {
      window.removeEventListener("focus", pushForeground);
      window.removeEventListener("blur", pushForeground);
    });
    const pip = (window as unknown as PictureInPictureHost).documentPictureInPicture;
    if (pip !== undefined) {
      const onEnter = (event: Event) => {
        const pipWindow = (event as Event & { window?: Window }).window;
        if (pipWindow === undefined) return;
        const forget = () => {
          pipWindow.removeEventListener("focus", pushForeground);
          pipWindow.removeEventListener("blur", pushForeground);
          pipWindow.removeEventListener("pagehide", forget);
        };
        pipWindow.addEventListener("focus", pushForeground);
        pipWindow.addEventListener("blur", pushForeground);
        pipWindow.addEventListener("pagehide", forget);
        stops.push(forget);
      };
      pip.addEventListener("enter", onEnter);
      stops.push(() => pip.removeEventListener("enter", onEnter));
    }

    void run().catch(unexpected);
    return () => {
      alive = false;
      for (const timer of timers) clearTimeout(timer);
      for (const stop of stops) stop();
      client?.close();
      if (clientRef.current === client) clientRef.current = undefined;
    };
  }, [attempt, setStatus]);

  // Every change of the context while connected is reported, with a fresh revision.
  const contextKey = JSON.stringify(context);
  useEffect(() => {
    if (statusRef.current !== "connected") return;
    clientRef.current?.updateContext(withRevision(contextRef.current)).catch(() => undefined);
  }, [contextKey]);

  const retry = useCallback(() => {
    setStatus("connecting", undefined);
    const restart =
      foreignRef.current !== null && !configRef.current.isDev && isNative()
        ? restartPellwickEngine().catch(() => undefined)
        : Promise.resolve();
    void restart.then(() => setAttempt((n) => n + 1));
  }, [setStatus]);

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
