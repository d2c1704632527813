import { describe, expect, it, vi } from "vitest";
import { apiRequest, errorText, pathSegment } from "./request";

describe("the request helper", () => {
  it("answers {ok, status, data} for every kind of reply, never throwing", async () => {
    const cases: [() => Promise<Response>, { ok: boolean; status: number; data: unknown }][] = [
      [async () => new Response('{"runs":[]}', { status: 200 }), { ok: true, status: 200, data: { runs: [] } }],
      [async () => new Response("not json", { status: 200 }), { ok: true, status: 200, data: null }],
      [async () => new Response(null, { status: 204 }), { ok: true, status: 204, data: null }],
      [async () => new Response('{"error":"nope"}', { status: 409 }), { ok: false, status: 409, data: { error: "nope" } }],
      [() => Promise.reject(new TypeError("Load failed")), { ok: false, status: 0, data: null }],
    ];
    for (const [answer, expected] of cases) {
      const spy = vi.fn(answer);
      window.fetch = spy as unknown as typeof fetch;
      expect(await apiRequest("/api/x", { method: "POST", body: { a: 1 } })).toMatchObject(expected);
      const init = spy.mock.calls[0] as unknown as [string, RequestInit];
      expect(init[1].cache).toBe("no-store");
      expect(init[1].body).toBe('{"a":1}');
    }
  });

  it("reads a large reply as it arrives, the same as a small one, even in a window that draws no frames", async () => {
    // A character of two bytes split between two pieces of the body, past the size read in pieces.
    const value = { events: Array.from({ length: 20000 }, (_, index) => ({ text: "ä event " + index })) };
    const bytes = new TextEncoder().encode(JSON.stringify(value));
    const split = bytes.indexOf(0xc3) + 1;
    const streamed = (body: Uint8Array[], headers: Record<string, string>) =>
      new Response(
        new ReadableStream({ start: (controller) => (body.forEach((piece) => controller.enqueue(piece)), controller.close()) }),
        { status: 200, headers },
      );
    const length = { "content-length": String(bytes.length) };
    const cases: [string, () => Response, unknown][] = [
      ["in pieces", () => streamed([bytes.slice(0, split), bytes.slice(split)], length), value],
      ["without its length", () => streamed([bytes], {}), value],
      ["not JSON", () => streamed([bytes.slice(0, bytes.length - 1)], { "content-length": String(bytes.length - 1) }), null],
    ];
    vi.stubGlobal("requestAnimationFrame", () => 0);
    try {
      for (const [name, answer, data] of cases) {
        window.fetch = (async () => answer()) as typeof fetch;
        expect(await apiRequest("/api/trace"), name).toEqual({ ok: true, status: 200, data });
      }
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows the reply's error, else its detail, else the status, else the operation's sentence", () => {
    const cases: [Parameters<typeof errorText>[0], string][] = [
      [{ ok: false, status: 400, data: { error: "bad id", detail: "x" } }, "bad id"],
      [{ ok: false, status: 502, data: { detail: "engine down" } }, "engine down"],
      [{ ok: false, status: 500, data: { error: { nested: true } } }, "HTTP 500"],
      [{ ok: false, status: 404, data: null }, "HTTP 404"],
      [{ ok: false, status: 0, data: null }, "Could not load"],
    ];
    for (const [reply, text] of cases) expect(errorText(reply, "Could not load")).toBe(text);
  });

  it("encodes every id as one path segment, dot segments included", () => {
    const cases: [string, string][] = [
      ["run-1", "run-1"],
      ["a/b", "a%2Fb"],
      ["?x=1#y", "%3Fx%3D1%23y"],
      [".", "%2E"],
      ["..", "%2E%2E"],
      ["...", "..."],
      ["ä b", "%C3%A4%20b"],
    ];
    for (const [id, segment] of cases) expect(pathSegment(id)).toBe(segment);
  });
});
