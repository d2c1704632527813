import { isRecord } from "../../../lib/readers";

/** The port that was busy: the one of the engine address discovery gave, else the default. */
export function enginePortOf(hostUrl: unknown): string {
  try {
    if (typeof hostUrl === "string") return new URL(hostUrl).port || "8767";
  } catch {
    // not an address: the default port then
  }
  return "8767";
}

export function foreignEngineText(port: string): string {
  return `Another program is already using Pellwick's port (${port}), so this app's own engine could not start. This is usually a leftover development engine, for example the current container "pellwick-pellwick-engine-1" or legacy container "wendrel-pellwick-engine-1". Close it, then choose Retry connection.`;
}
export const KEY_REFUSED_TEXT =
  "The Pellwick engine did not accept this app's key. If another copy of the engine is running (for example from a development setup), close it and choose Retry connection.";
export const NOT_FOUND_TEXT = "A compatible Pellwick engine was not found.";
export const ENGINE_STOPPED_TEXT =
  "The Pellwick engine stopped. This window reconnects by itself when it comes back; choose Retry connection to start it again.";
export const NO_AUTHENTICATOR_TEXT = "The Pellwick host authenticator is unavailable from the OS keyring.";
export const CONNECTION_FAILED_TEXT = "Pellwick host connection failed.";
const REGISTRATION_FAILED_TEXT = "Pellwick host registration failed.";

const KEY_REFUSAL = /challenge response|invalid.*(secret|key)|unauthori[sz]ed/i;

function rawText(error: unknown): string {
  if (error instanceof Error) return error.message.trim() !== "" ? error.message.trim() : REGISTRATION_FAILED_TEXT;
  if (typeof error === "string" && error.trim() !== "") return error.trim();
  // The shell rejects with a plain object that carries the message.
  if (isRecord(error) && typeof error.message === "string" && error.message.trim() !== "") return error.message.trim();
  return REGISTRATION_FAILED_TEXT;
}

/**
 * What the window says about a failed handshake: a refused key gets words the user can act
 * on. `foreignPort` is the busy port when another program holds the engine's port.
 */
export function hostFailureText(error: unknown, foreignPort: string | null): string {
  const text = rawText(error);
  if (!KEY_REFUSAL.test(text)) return text;
  return foreignPort !== null ? foreignEngineText(foreignPort) : KEY_REFUSED_TEXT;
}
