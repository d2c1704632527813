import { decodeOr, object, optionalBoolean, optionalNumber, optionalString, orElse, unknownValue, type Decoded } from "../../../api/decode";
import { discoverPellwickEngine as discoverThroughShell, isNative, type EngineStatus } from "../../../native/commands";

export type { EngineStatus };

export const NOT_RESPONDING = "Pellwick engine is not responding on localhost:8767";
const NOT_HEALTHY = "Pellwick engine health check did not report healthy";
const BROWSER_ONLY = "Pellwick engine discovery is available only in the dev host or native app";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost"]);

function parsedUrl(text: unknown): URL | null {
  if (typeof text !== "string" || text === "") return null;
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The engine's HTTP origin for a host-channel address on this machine, else undefined. */
export function pellwickEngineOrigin(hostUrl: unknown): string | undefined {
  const url = parsedUrl(hostUrl);
  if (url === null || !LOOPBACK_HOSTS.has(url.hostname)) return undefined;
  const scheme = url.protocol === "wss:" ? "https:" : "http:";
  return scheme + "//" + url.host;
}

/**
 * Whether the page may open its host channel there: ws or wss on this machine only. A signed
 * challenge answer sent anywhere else could be relayed to the real engine.
 */
export function isLoopbackSocketUrl(text: unknown): boolean {
  const url = parsedUrl(text);
  return url !== null && (url.protocol === "ws:" || url.protocol === "wss:") && LOOPBACK_HOSTS.has(url.hostname);
}

// The protocol is kept as it came: a mismatch names what the engine said.
const healthBody = object({ healthy: optionalBoolean, protocol: unknownValue, version: optionalString });
type HealthBody = Decoded<typeof healthBody>;

/** The shell's answer: what the window needs to know to connect, or why it cannot. */
const shellEngineStatus = object({
  available: orElse(optionalBoolean, false),
  compatible: orElse(optionalBoolean, false),
  version: optionalString,
  protocol: optionalNumber,
  reason: optionalString,
  host_url: optionalString,
  foreign_engine: optionalBoolean,
});

/** A health body judged as discovery does; undefined stands for no answer. */
export function judgeHealth(body: unknown): EngineStatus {
  if (typeof body !== "object" || body === null) return { available: false, compatible: false, reason: NOT_RESPONDING };
  const read: HealthBody = decodeOr(body, healthBody, {});
  const { healthy, protocol, version } = read;
  const available = healthy === true;
  const compatible = available && protocol === 1;
  const status: EngineStatus = { available, compatible };
  if (version !== undefined) status.version = version;
  if (!available) status.reason = NOT_HEALTHY;
  else if (!compatible)
    status.reason = "Pellwick protocol mismatch (expected 1, received " + (protocol === undefined ? "unknown" : String(protocol)) + ")";
  return status;
}

function asEngineStatus(reply: unknown): EngineStatus {
  return decodeOr(reply, shellEngineStatus, { available: false, compatible: false, reason: NOT_RESPONDING });
}

/** Finds the engine: through the development server, the shell, or not at all in a plain browser. */
export async function discoverPellwickEngine(isDev: boolean): Promise<EngineStatus> {
  try {
    if (isDev) {
      const response = await fetch("/pellwick/health", { cache: "no-store" });
      if (!response.ok) return judgeHealth(undefined);
      return judgeHealth(await response.json().catch(() => undefined));
    }
    if (isNative()) return asEngineStatus(await discoverThroughShell());
    return { available: false, compatible: false, reason: BROWSER_ONLY };
  } catch {
    return judgeHealth(undefined);
  }
}
