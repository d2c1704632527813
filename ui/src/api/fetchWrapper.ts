// Every relative "/api" fetch of the page goes to the local API with its token. Installed
// once, before the first render.
import { getApiConfig, isNative } from "../native/commands";

declare global {
  interface Window {
    __CORVANE_CAPTURE__?: unknown;
  }
}

export const TOKEN_HEADER = "x-corvane-token";

function captureToken(win: Window): string | null {
  const capture = win.__CORVANE_CAPTURE__;
  if (typeof capture !== "object" || capture === null) return null;
  const token = (capture as Record<string, unknown>).token;
  return typeof token === "string" && token !== "" ? token : null;
}

/** Replaces `win.fetch` so that text URLs beginning with "/api" go to `base` with the token. */
export function wrapFetch(win: Window, base: string, token: string): void {
  const original = win.fetch.bind(win);
  win.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    if (typeof input !== "string" || !input.startsWith("/api")) return original(input, init);
    const headers = new Headers(init?.headers);
    headers.set(TOKEN_HEADER, token);
    return original(base + input, { ...init, headers });
  };
}

export type WrapperOutcome = "capture" | "native" | "none";

export async function installApiFetchWrapper(win: Window = window): Promise<WrapperOutcome> {
  const token = captureToken(win);
  if (token !== null) {
    wrapFetch(win, "", token);
    return "capture";
  }
  if (!isNative()) return "none";
  let config;
  try {
    config = await getApiConfig();
  } catch {
    return "none";
  }
  if (config === null) return "none";
  wrapFetch(win, config.base, config.token);
  return "native";
}
