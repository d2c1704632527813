// JSON objects whose fields are opaque to the screens: what the user types (mappings, payloads)
// and maps from peers that are sent back whole (a runtime profile's settings and options).
import { isRecord } from "./readers";

/** A JSON object whose fields are kept as they came. */
export type JsonObject = { [key: string]: unknown };

/** The object a JSON text holds; null when it holds anything else. A text that does not parse throws the parser's message. */
export function parseJsonObject(text: string): JsonObject | null {
  const value: unknown = JSON.parse(text);
  return isRecord(value) ? value : null;
}

/** The object a stored or streamed JSON text holds; null when there is no text, it does not parse, or it holds anything else. */
export function readJsonObject(text: string | null): JsonObject | null {
  if (text === null) return null;
  try {
    return parseJsonObject(text);
  } catch {
    return null;
  }
}
