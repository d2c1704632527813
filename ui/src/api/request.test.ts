import { describe, expect, it, vi } from "vitest";
import { object, replyDecoding, string } from "./decode";
import {
  ApiError,
  apiCall,
  apiRequest,
  apiResponse,
  errorText,
  pathSegment,
  wording,
  type ApiReply,
  type CallOptions,
  type Malformed,
} from "./request";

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
      window.fetch = spy;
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
        window.fetch = async () => answer();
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

describe("the one call a module makes", () => {
  const job = object({ id: string });
  type Answer = () => Promise<Response>;
  const json =
    (status: number, body: unknown): Answer =>
    async () =>
      new Response(JSON.stringify(body), { status });
  const answers: Record<string, Answer> = {
    "no answer": () => Promise.reject(new TypeError("Load failed")),
    "4xx with error": json(409, { error: "taken", detail: "held by another run" }),
    "4xx with detail": json(422, { error: " ", detail: "bad field" }),
    "5xx bare": async () => new Response(null, { status: 503 }),
    "2xx malformed": json(200, { id: 7, error: "half done" }),
    "2xx non-object": json(200, [1]),
  };
  async function failureOf(answer: Answer, options: Partial<CallOptions<unknown>> = {}): Promise<unknown> {
    window.fetch = vi.fn(answer);
    try {
      return { value: await apiCall("/api/jobs/1", { decode: job, fallback: "Could not load", ...options }) };
    } catch (error) {
      return error;
    }
  }
  const malformedByDefault = ["Could not load (id is not text)", "Could not load (the reply is not an object)"];

  it.each([
    ["service", "Load failed", "taken", "bad field", "HTTP 503"],
    ["serviceNoReason", "Could not load", "taken", "bad field", "HTTP 503"],
    ["requestFailed", "Load failed", "taken", "Request failed (422)", "Request failed (503)"],
    ["requestFailedStatus", "Request failed (0)", "taken", "Request failed (422)", "Request failed (503)"],
    ["statusOnly", "Request failed (0)", "Request failed (409)", "Request failed (422)", "Request failed (503)"],
    ["http", "Load failed", "taken", "HTTP 422", "HTTP 503"],
    ["fallbackStatus", "Could not load (0)", "taken", "Could not load (422)", "Could not load (503)"],
    ["fallbackStatusOnly", "Could not load (0)", "Could not load (409)", "Could not load (422)", "Could not load (503)"],
    ["errorOrFallback", "Could not load", "taken", "Could not load", "Could not load"],
    ["statusFirst", "Load failed", "HTTP 409", "HTTP 422", "HTTP 503"],
    ["statusOrFallback", "Could not load", "HTTP 409", "HTTP 422", "HTTP 503"],
    ["statusInSentence", "Could not load", "Could not load (409)", "Could not load (422)", "Could not load (503)"],
    ["fallbackHttpStatus", "Could not load", "taken", "Could not load (HTTP 422)", "Could not load (HTTP 503)"],
    ["errorOrReason", "Load failed", "taken", "Could not load", "Could not load"],
    ["fallbackOnly", "Could not load", "Could not load", "Could not load", "Could not load"],
    ["studio", "Load failed", "taken", "HTTP 422", "HTTP 503"],
    ["fallbackStatusOrReason", "Load failed", "taken", "Could not load (422)", "Could not load (503)"],
    ["trimmedError", "Load failed", "taken", "HTTP 422", "HTTP 503"],
    ["fallbackStatusOnlyWhenAnswered", "Could not load", "Could not load (409)", "Could not load (422)", "Could not load (503)"],
    ["fallbackStatusWhenAnswered", "Could not load", "taken", "Could not load (422)", "Could not load (503)"],
  ] as const)("words each failure in the %s wording, as an ApiError carrying the reply", async (name, ...refusals) => {
    const texts = [...refusals, ...malformedByDefault];
    const statuses = [0, 409, 422, 503, 200, 200];
    for (const [index, answer] of Object.values(answers).entries()) {
      const error = await failureOf(answer, { refused: wording[name] });
      expect(error, Object.keys(answers)[index]).toBeInstanceOf(ApiError);
      expect((error as ApiError).message, Object.keys(answers)[index]).toBe(texts[index]);
      expect((error as ApiError).reply.status).toBe(statuses[index]);
    }
  });

  it("puts the status into a sentence before its full stop", async () => {
    const inSentence = { refused: wording.statusInSentence, fallback: "Could not load." };
    expect(await failureOf(answers["5xx bare"]!, inSentence)).toMatchObject({ message: "Could not load (503)." });
    expect(await failureOf(answers["4xx with error"]!, inSentence)).toMatchObject({ message: "Could not load (409)." });
    expect(await failureOf(answers["no answer"]!, inSentence)).toMatchObject({ message: "Could not load." });
  });

  it.each([
    ["brackets", ...malformedByDefault],
    ["replyErrorFirst", "half done", "Could not load (the reply is not an object)"],
    ["colon", "Could not load: id is not text", "Could not load: the reply is not an object"],
    ["fallback", "Could not load", "Could not load"],
    [
      { expectedForm: "job" },
      "the job reply is not in the expected form: id is not text",
      "the job reply is not in the expected form: the reply is not an object",
    ],
    [
      { sentence: "The job could not be read.", as: "replyErrorFirst" },
      "half done",
      "The job could not be read. (the reply is not an object)",
    ],
    [{ sentence: "The job did not say its id.", as: "fallback" }, "The job did not say its id.", "The job did not say its id."],
    [{ lacks: "a job" }, "the reply lacks a job (id is not text)", "the reply lacks a job (the reply is not an object)"],
    ["refused", "half done", "HTTP 200"],
    [{ worded: wording.errorOrFallback }, "half done", "Could not load"],
    [
      { worded: wording.fallbackStatusOnly, colon: true },
      "Could not load (200): id is not text",
      "Could not load (200): the reply is not an object",
    ],
  ] as [Malformed, string, string][])("words a 2xx reply that does not decode as %o", async (malformed, wrongField, notObject) => {
    expect(await failureOf(answers["2xx malformed"]!, { malformed })).toMatchObject({ message: wrongField, reply: { status: 200 } });
    expect(await failureOf(answers["2xx non-object"]!, { malformed })).toMatchObject({ message: notObject });
  });

  it("shows the reply's error without the spaces around it only in the trimmed wording", async () => {
    const padded = json(503, { error: "  providers offline  " });
    expect(await failureOf(padded, { refused: wording.trimmedError })).toMatchObject({ message: "providers offline" });
    expect(await failureOf(padded)).toMatchObject({ message: "  providers offline  " });
  });

  it("gives the value it is told to instead of a failure, and reads a body that is no object as an empty one", async () => {
    expect(await failureOf(answers["2xx malformed"]!, { malformed: { value: [] } })).toEqual({ value: [] });
    expect(await failureOf(answers["5xx bare"]!, { whenRefused: { value: null } })).toEqual({ value: null });
    expect(await failureOf(answers["2xx non-object"]!, { bodyAsObject: true })).toMatchObject({
      message: "Could not load (id is not text)",
    });
    expect(await failureOf(json(200, [1]), { bodyAsObject: true, decode: object({}) })).toEqual({ value: {} });
  });

  it("decodes a good reply here or through its reply decoding, and throws the screen's own error", async () => {
    expect(await failureOf(json(200, { id: "j1", other: 1 }))).toEqual({ value: { id: "j1" } });
    expect(await failureOf(json(200, { id: "j2" }), { decode: replyDecoding("job", job) })).toEqual({ value: { id: "j2" } });
    expect(await failureOf(json(200, { id: 2 }), { decode: replyDecoding("job", job) })).toMatchObject({
      message: "Could not load (id is not text)",
    });
    class Refusal extends ApiError {}
    const error = (reply: ApiReply, text: string) => Object.assign(new Refusal(reply, text), { message: text });
    const refusal = await failureOf(answers["4xx with error"]!, { error });
    expect(refusal).toBeInstanceOf(Refusal);
    expect(refusal).toMatchObject({ message: "taken", reply: { status: 409, data: { error: "taken" } } });
    // A reply that lacks what the call needs is the screen's failure too; one merely malformed is not.
    const lacking = await failureOf(answers["2xx malformed"]!, { malformed: { lacks: "a job" }, error });
    expect(lacking).toBeInstanceOf(Refusal);
    expect(lacking).toMatchObject({ message: "the reply lacks a job (id is not text)", reply: { status: 200 } });
    const malformed = await failureOf(answers["2xx malformed"]!, { error });
    expect(malformed).not.toBeInstanceOf(Refusal);
    expect(malformed).toMatchObject({ message: "Could not load (id is not text)" });
  });

  it("sends the method, body and signal it is given", async () => {
    const spy = vi.fn(json(200, { id: "j1" }));
    window.fetch = spy;
    const signal = new AbortController().signal;
    await apiCall("/api/jobs", { method: "POST", body: { a: 1 }, signal, decode: job, fallback: "Could not start" });
    const [path, init] = spy.mock.calls[0] as unknown as [string, RequestInit];
    expect([path, init.method, init.body, init.signal]).toEqual(["/api/jobs", "POST", '{"a":1}', signal]);
  });

  it("hands back an answer that is not JSON as it came, and words a refused or missing one", async () => {
    window.fetch = vi.fn(async () => new Response("%PDF-1.7", { status: 200 }));
    expect(await (await apiResponse("/api/doc.pdf", { fallback: "Download failed" })).text()).toBe("%PDF-1.7");
    const cases: [Answer | (() => Promise<never>), Partial<Parameters<typeof apiResponse>[1]>, string, number][] = [
      [answers["4xx with error"]!, {}, "taken", 409],
      [answers["5xx bare"]!, {}, "HTTP 503", 503],
      [answers["no answer"]!, { unanswered: "Stream unavailable" }, "Load failed", 0],
      [() => Promise.reject(new Error("")), { unanswered: "Stream unavailable" }, "Stream unavailable", 0],
      [answers["4xx with error"]!, { refused: wording.statusOrFallback }, "HTTP 409", 409],
      [answers["no answer"]!, { refused: wording.statusOrFallback }, "Download failed", 0],
    ];
    for (const [answer, options, text, status] of cases) {
      window.fetch = vi.fn(answer);
      const failure = await apiResponse("/api/doc.pdf", { fallback: "Download failed", ...options }).catch((error: unknown) => error);
      expect(failure, text).toBeInstanceOf(ApiError);
      expect(failure, text).toMatchObject({ message: text, reply: { status } });
    }
  });
});
