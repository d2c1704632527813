import { describe, expect, it } from "vitest";
import { createSseSplitter, readSseBody } from "./sse";

function split(chunks: string[]): string[] {
  const splitter = createSseSplitter();
  return [...chunks.flatMap((chunk) => splitter.push(chunk)), ...splitter.end()];
}

const STREAM = 'event: progress\ndata: {"a":1}\n\n: keep-alive\n\ndata: {"b":\ndata: 2}\n\ndata: [DONE]\n\n';

describe("the event-stream splitter", () => {
  it.each([
    ["whole", [STREAM]],
    ["one character at a time", STREAM.split("")],
    ["with CRLF line breaks, split inside a CRLF pair", STREAM.replace(/\n/g, "\r\n").split(/(?<=\r)/)],
    ["with lone CR line breaks", [STREAM.replace(/\n/g, "\r")]],
  ])("delivers each event's data once, %s", (_name, chunks) => {
    expect(split(chunks)).toEqual(['{"a":1}', '{"b":\n2}', "[DONE]"]);
  });

  it("delivers a last event that has no blank line after it, and nothing for comment-only events", () => {
    expect(split(['data: {"x":1}\n\ndata: {"result":true}'])).toEqual(['{"x":1}', '{"result":true}']);
    expect(split(['data: {"result":true}\r\n'])).toEqual(['{"result":true}']);
    expect(split([": comment\nid: 4\n\n"])).toEqual([]);
  });

  it("reads a body whose bytes split a multi-byte character, and stops when the handler gives up", async () => {
    const bytes = new TextEncoder().encode('data: {"status":"pulling ✓"}\n\ndata: {"stop":1}\n\ndata: {"never":1}\n\n');
    const cut = bytes.indexOf(0xe2) + 1;
    const body = () =>
      new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(bytes.slice(0, cut));
          controller.enqueue(bytes.slice(cut));
          controller.close();
        },
      });
    const seen: string[] = [];
    await readSseBody(body(), (data) => seen.push(data));
    expect(seen[0]).toBe('{"status":"pulling ✓"}');
    expect(seen).toHaveLength(3);

    const before: string[] = [];
    await expect(
      readSseBody(body(), (data) => {
        if (data.includes("stop")) throw new Error("stream said stop");
        before.push(data);
      }),
    ).rejects.toThrow("stream said stop");
    expect(before).toEqual(['{"status":"pulling ✓"}']);
  });
});
