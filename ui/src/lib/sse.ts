// Server-sent events read from a fetch body. The body arrives in chunks that may split a line,
// a "\r\n" pair or an event anywhere, so text is kept until an event's blank line is seen.

/** Splits event-stream text into the `data` of each complete event. */
export interface SseSplitter {
  /** Adds a chunk; returns the data texts of the events it completed. */
  push(chunk: string): string[];
  /** The stream ended: the data of a last event that had no blank line after it, if any. */
  end(): string[];
}

/** An event's data: its "data:" lines without the prefix, trimmed, joined by line feeds; null without any. */
function eventData(lines: string[]): string | null {
  const data = lines.filter((line) => line.startsWith("data:")).map((line) => line.slice(5).trim());
  return data.length === 0 ? null : data.join("\n");
}

export function createSseSplitter(): SseSplitter {
  let pending = "";
  let lines: string[] = [];

  function take(final: boolean): string[] {
    const found: string[] = [];
    for (;;) {
      const match = /\r\n|\r|\n/.exec(pending);
      if (match === null) break;
      // A "\r" at the very end may be the first half of a "\r\n" still on its way.
      if (match[0] === "\r" && match.index === pending.length - 1 && !final) break;
      const line = pending.slice(0, match.index);
      pending = pending.slice(match.index + match[0].length);
      if (line === "") {
        const data = eventData(lines);
        if (data !== null) found.push(data);
        lines = [];
      } else {
        lines.push(line);
      }
    }
    return found;
  }

  return {
    push(chunk) {
      pending += chunk;
      return take(false);
    },
    end() {
      const found = take(true);
      if (pending !== "") lines.push(pending);
      pending = "";
      const data = eventData(lines);
      lines = [];
      if (data !== null) found.push(data);
      return found;
    },
  };
}

/** Reads a response body as text chunks, handing each event's data to `onData` as it completes. */
export async function readSseBody(body: ReadableStream<Uint8Array>, onData: (data: string) => void): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const splitter = createSseSplitter();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const data of splitter.push(decoder.decode(value, { stream: true }))) onData(data);
    }
  } catch (reason) {
    // A handler that gives up (an error event) ends the stream too.
    reader.cancel().catch(() => undefined);
    throw reason;
  }
  for (const data of splitter.push(decoder.decode())) onData(data);
  for (const data of splitter.end()) onData(data);
}
