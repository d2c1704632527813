// One run of the engine connection: discovery through the shell, the handshake, the first
// context and foreground pushes, and what follows when the engine is missing or goes away.
import { messageOf } from "../../../lib/readers";
import { isNative, signPellwickHostChallenge } from "../../../native/commands";
import { setPellwickEngineBase } from "../runtime/engineBase";
import { developmentSharedSecret, type PellwickHostConfig } from "./config";
import { discoverPellwickEngine, isLoopbackSocketUrl, pellwickEngineOrigin, type EngineStatus } from "./discovery";
import {
  CONNECTION_FAILED_TEXT,
  ENGINE_STOPPED_TEXT,
  enginePortOf,
  foreignEngineText,
  hostFailureText,
  NO_AUTHENTICATOR_TEXT,
  NOT_FOUND_TEXT,
} from "./failureText";
import { pageHasFocus, watchForeground } from "./foreground";
import { PellwickHostClient, type HostFields } from "./hostClient";

export type HostStatus = "connecting" | "connected" | "disconnected";

/** What the page tells the engine about where the user is: `values` and any other fields. */
export interface HostContext {
  values: HostFields;
  [key: string]: unknown;
}

export const REDISCOVER_MS = 5000;
export const NEW_ATTEMPT_MS = 1000;
const DEFAULT_SOCKET_URL = "ws://127.0.0.1:8767/pellwick/v1/host";

/** The context as sent: each push carries a fresh revision. */
export function withRevision(context: HostContext): HostContext {
  return { ...context, revision: Date.now() };
}

function developmentSocketUrl(): string {
  const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
  return scheme + "//" + window.location.host + "/pellwick/v1/host";
}

function socketUrlOf(engine: EngineStatus, isDev: boolean): string {
  if (isDev) return developmentSocketUrl();
  return typeof engine.host_url === "string" && engine.host_url !== "" ? engine.host_url : DEFAULT_SOCKET_URL;
}

/** Why the channel is not opened to an engine that is incompatible or not on this machine. */
function unreachableText(engine: EngineStatus, foreignPort: string | null): string {
  if (foreignPort !== null) return foreignEngineText(foreignPort);
  if (engine.compatible) return NOT_FOUND_TEXT;
  return typeof engine.reason === "string" && engine.reason !== "" ? engine.reason : NOT_FOUND_TEXT;
}

/** How the page proves itself: the development secret, or the shell's signer; undefined when it has neither. */
function authenticatorOf(
  config: PellwickHostConfig,
): { sharedSecret: string } | { signChallenge: (challenge: string) => Promise<string> } | undefined {
  if (config.isDev) {
    const sharedSecret = config.devSharedSecret?.trim() || developmentSharedSecret();
    return sharedSecret === undefined || sharedSecret === "" ? undefined : { sharedSecret };
  }
  return isNative() ? { signChallenge: signPellwickHostChallenge } : undefined;
}

export interface HostSessionEvents {
  status(next: HostStatus, text: string | undefined): void;
  /** The text shown now: a channel that drops after a failure was said keeps saying it. */
  shownMessage(): string | undefined;
  context(): HostContext;
  /** What discovery said: the engine's origin (outside development), its version, the busy port while another program holds it. */
  found(engine: { origin?: string; version?: string; foreignPort: string | null }): void;
  opened(client: PellwickHostClient): void;
  /** A new run is due: the channel dropped. */
  again(): void;
}

/** Starts a run; the answer ends it, closing its channel and its timers. */
export function openHostSession(config: PellwickHostConfig, events: HostSessionEvents): () => void {
  let alive = true;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let client: PellwickHostClient | undefined;
  let foreignPort: string | null = null;
  const later = (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (alive) run();
    }, ms);
    timers.add(timer);
  };
  const pushContext = () => client?.updateContext(withRevision(events.context())).catch(() => undefined);

  const run = async () => {
    const engine = await discoverPellwickEngine(config.isDev);
    if (!alive) return;
    const origin = config.isDev ? undefined : pellwickEngineOrigin(engine.host_url);
    if (origin !== undefined) setPellwickEngineBase(origin);
    foreignPort = engine.foreign_engine === true ? enginePortOf(engine.host_url) : null;
    const version = engine.version ?? undefined;
    events.found({ ...(origin !== undefined ? { origin } : {}), ...(version !== undefined ? { version } : {}), foreignPort });

    const socketUrl = socketUrlOf(engine, config.isDev);
    if (!engine.compatible || !isLoopbackSocketUrl(socketUrl)) {
      events.status("disconnected", unreachableText(engine, foreignPort));
      later(REDISCOVER_MS, () => void run().catch(unexpected));
      return;
    }
    const authenticator = authenticatorOf(config);
    if (authenticator === undefined) {
      events.status("disconnected", NO_AUTHENTICATOR_TEXT);
      return;
    }

    const own = new PellwickHostClient({
      url: socketUrl,
      instanceId: config.instanceId ?? config.instanceIdPrefix + "-" + crypto.randomUUID(),
      manifest: config.manifest,
      ...(config.onExecuteCommand ? { onExecuteCommand: config.onExecuteCommand } : {}),
      ...(config.onHighlight ? { onHighlight: config.onHighlight } : {}),
      ...authenticator,
    });
    client = own;
    events.opened(own);
    let disconnected = false;
    own.onDisconnect = () => {
      if (!alive || disconnected) return;
      disconnected = true;
      events.status("disconnected", events.shownMessage() ?? ENGINE_STOPPED_TEXT);
      own.close();
      later(NEW_ATTEMPT_MS, events.again);
    };
    own.onReconnect = () => {
      if (!alive) return;
      void (async () => {
        await pushContext();
        try {
          await own.setForeground(pageHasFocus());
          if (alive) events.status("connected", undefined);
        } catch (error) {
          if (alive) events.status("disconnected", hostFailureText(error, foreignPort));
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
      await own.setForeground(pageHasFocus());
      if (alive) events.status("connected", undefined);
    } catch (error) {
      if (alive) events.status("disconnected", hostFailureText(error, foreignPort));
    }
  };
  const unexpected = (error: unknown) => {
    if (alive) events.status("disconnected", messageOf(error, CONNECTION_FAILED_TEXT));
  };

  const stopWatching = watchForeground(() => {
    client?.setForeground(pageHasFocus()).catch(() => undefined);
  });
  void run().catch(unexpected);
  return () => {
    alive = false;
    for (const timer of timers) clearTimeout(timer);
    stopWatching();
    client?.close();
  };
}
