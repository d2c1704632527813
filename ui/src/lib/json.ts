// JSON objects the user types (settings, mappings, payloads): sent as they are, so their fields
// stay whatever was typed.
import { isRecord } from "./readers";

/** A JSON object whose fields are kept as they came. */
export type JsonObject = { [key: string]: unknown };

/** The object a JSON text holds; null when it holds anything else. A text that does not parse throws the parser's message. */
export function parseJsonObject(text: string): JsonObject | null {
  const value: unknown = JSON.parse(text);
  return isRecord(value) ? value : null;
}
