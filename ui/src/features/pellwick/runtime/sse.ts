// Server-sent-event bodies as the engine streams them: "data: " lines, "[DONE]" at the end.
import { isRecord } from "../../../lib/readers";

/**
 * The data texts of a stream body in order; returns true when "[DONE]" ended it. Lines may
 * be split across chunks anywhere, even inside a multi-byte character.
 */
export async function* sseData(body: ReadableStream<Uint8Array>): AsyncGenerator<string, boolean> {
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  let pending = "";
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return false;
      pending += decoder.decode(value, { stream: true });
      const lines = pending.split("\n");
      pending = lines.pop() ?? "";
      for (const raw of lines) {
        const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
        if (!line.startsWith("data: ")) continue;
        const data = line.slice(6);
        if (data === "[DONE]") return true;
        yield data;
      }
    }
  } finally {
    // Ending early (a failure, or the reader stopped) lets the connection go.
    reader.cancel().catch(() => undefined);
  }
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function errorOf(record: GenerateEvent): string | undefined {
  if (!("error" in record)) return undefined;
  const error = record.error;
  return typeof error === "string" ? error : JSON.stringify(error);
}

/**
 * The items of an Explain stream: tokens as plain text, status and citation records as their
 * JSON text, anything that is not a JSON record as it came.
 */
export async function* explainItems(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  for await (const data of sseData(body)) {
    const parsed = parseJson(data);
    // A bare JSON value ("42", "true") is a token like any other text.
    if (!parsed.ok || !isRecord(parsed.value)) {
      yield data;
      continue;
    }
    const record = parsed.value;
    const error = errorOf(record);
    if (error !== undefined) throw new Error(error);
    if (typeof record.token === "string" && record.token !== "") yield record.token;
    if ("status" in record || "citations" in record) yield data;
  }
}

/** A Generate stream event, passed on as the engine sent it. */
export type GenerateEvent = { readonly [field: string]: unknown };

export const INVALID_GENERATE_EVENT = "Invalid Generate stream event";
export const GENERATE_ENDED_EARLY = "Generate stream ended before completion";

/** The event records of a Generate stream; it must end with "[DONE]". */
export async function* generateEvents(body: ReadableStream<Uint8Array>): AsyncGenerator<GenerateEvent> {
  const stream = sseData(body);
  for (;;) {
    const next = await stream.next();
    if (next.done) {
      if (!next.value) throw new Error(GENERATE_ENDED_EARLY);
      return;
    }
    const parsed = parseJson(next.value);
    if (!parsed.ok || !isRecord(parsed.value)) throw new Error(INVALID_GENERATE_EVENT);
    const error = errorOf(parsed.value);
    if (error !== undefined) throw new Error(error);
    yield parsed.value;
  }
}
