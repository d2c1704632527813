import { DEFAULT_AUTH_SERVER } from "../../lib/buildSettings";

declare global {
  interface Window {
    CORVANE_AUTH_SERVER?: unknown;
  }
}

export const DEV_AUTH_SERVER = "http://localhost:3054";

/**
 * The account server's base: /auth-config.js's global, else the development server when a
 * plain browser is on localhost, else the built-in origin. The desktop window's own host is
 * always "localhost", so there the development step does not apply.
 */
export function resolveAuthServerBase(win: Window, native: boolean): string {
  const configured = win.CORVANE_AUTH_SERVER;
  if (typeof configured === "string" && configured.trim() !== "") return configured.trim().replace(/\/+$/, "");
  const host = win.location.hostname;
  if (!native && (host === "localhost" || host === "127.0.0.1")) return DEV_AUTH_SERVER;
  return DEFAULT_AUTH_SERVER;
}
