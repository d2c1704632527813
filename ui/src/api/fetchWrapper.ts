// Every relative "/api" fetch of the page goes to the local API with its token. Installed
// once, before the first render. In the desktop window the way is open only while the shell
// reports its services ready: once a service has stopped, its port may be anyone's, so the
// page sends nothing there and forgets the token until the shell reports ready again.
import { useSyncExternalStore } from "react";
import { followBackendStatus } from "../native/backendStatus";
import { getApiConfig, isNative, type ApiConfig, type BackendStatus } from "../native/commands";
import { isRecord } from "../lib/readers";

declare global {
  interface Window {
    __CORVANE_CAPTURE__?: unknown;
  }
}

export const TOKEN_HEADER = "x-corvane-token";
export const SERVICES_NOT_READY = "the local services are not ready";
export const NO_API_ADDRESS = "the shell gave no address for the local API";

function captureToken(win: Window): string | null {
  const capture = win.__CORVANE_CAPTURE__;
  if (!isRecord(capture)) return null;
  const token = capture.token;
  return typeof token === "string" && token !== "" ? token : null;
}

function isApiPath(input: RequestInfo | URL): input is string {
  return typeof input === "string" && input.startsWith("/api");
}

function withToken(init: RequestInit | undefined, token: string): RequestInit {
  const headers = new Headers(init?.headers);
  headers.set(TOKEN_HEADER, token);
  return { ...init, headers };
}

/** Replaces `win.fetch` so that text URLs beginning with "/api" go to `base` with the token. */
export function wrapFetch(win: Window, base: string, token: string): void {
  const original = win.fetch.bind(win);
  win.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    if (!isApiPath(input)) return original(input, init);
    return original(base + input, withToken(init, token));
  };
}

/**
 * The desktop page's way to the local API: open only while the shell reports ready. The
 * address and token are asked for when it opens and dropped when it closes; `epoch` counts
 * the changes, so an answer that comes after one is not used.
 */
export function createApiAccess(askConfig: () => Promise<ApiConfig | null>) {
  let open = false;
  let epoch = 0;
  let config: ApiConfig | null = null;
  let asking: Promise<ApiConfig | null> | null = null;
  const listeners = new Set<() => void>();

  function currentConfig(): Promise<ApiConfig | null> {
    if (config !== null) return Promise.resolve(config);
    if (asking === null) {
      const askedIn = epoch;
      asking = askConfig()
        .catch(() => null)
        .then((answer) => {
          if (askedIn !== epoch) return null;
          asking = null;
          config = answer; // none: the next request asks again
          return answer;
        });
    }
    return asking;
  }

  function follow(status: BackendStatus): void {
    if (status.ready === open) return;
    open = status.ready;
    epoch += 1;
    config = null;
    asking = null;
    if (open) void currentConfig();
    for (const listener of listeners) listener();
  }

  /** Sends an "/api" request, or fails at once while the services are not ready. */
  async function send(original: typeof fetch, path: string, init?: RequestInit): Promise<Response> {
    if (!open) throw new TypeError(SERVICES_NOT_READY);
    const askedIn = epoch;
    const known = config ?? (await currentConfig());
    if (!open || askedIn !== epoch) throw new TypeError(SERVICES_NOT_READY);
    if (known === null) throw new TypeError(NO_API_ADDRESS);
    return original(known.base + path, withToken(init, known.token));
  }

  return {
    follow,
    send,
    currentConfig,
    isOpen: () => open,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type ApiAccess = ReturnType<typeof createApiAccess>;

// The installed page's access; none outside the desktop window, where the way is always open.
let pageAccess: ApiAccess | null = null;

const subscribeNothing = () => () => {};

/** Whether "/api" requests can go now: pollers wait while it is false. */
export function useLocalApiOpen(): boolean {
  const access = pageAccess;
  return useSyncExternalStore(access?.subscribe ?? subscribeNothing, () => access?.isOpen() ?? true);
}

export type WrapperOutcome = "capture" | "native" | "none";

export async function installApiFetchWrapper(win: Window = window): Promise<WrapperOutcome> {
  pageAccess = null;
  const token = captureToken(win);
  if (token !== null) {
    wrapFetch(win, "", token);
    return "capture";
  }
  if (!isNative()) return "none";
  const access = createApiAccess(getApiConfig);
  const follower = followBackendStatus(access.follow);
  await follower.settled;
  // Ready already: the shell's answer decides, as before any service could stop.
  if (access.isOpen() && (await access.currentConfig()) === null) {
    follower.stop();
    return "none";
  }
  const original = win.fetch.bind(win);
  win.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    if (!isApiPath(input)) return original(input, init);
    return access.send(original, input, init);
  };
  pageAccess = access;
  return "native";
}
