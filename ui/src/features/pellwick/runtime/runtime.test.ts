import { afterEach, describe, expect, it, vi } from "vitest";
import { createFetchDouble, jsonResponse } from "../../../test/http";
import { resetPellwickEngineBase, setPellwickEngineBase } from "./engineBase";
import { readExplainItem } from "./replies";
import { FOREGROUND_TEXT, PellwickRuntimeClient, RuntimeHttpError } from "./runtimeClient";
import { explainItems, generateEvents } from "./sse";

/** A body delivered in exactly these pieces. */
function body(...chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

async function collect<T>(items: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const item of items) out.push(item);
  return out;
}

async function failure(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
}

afterEach(() => {
  vi.unstubAllGlobals();
  resetPellwickEngineBase();
});

describe("the Explain stream", () => {
  it("joins lines split anywhere, skips other lines, and yields tokens, records and plain text", async () => {
    const euro = new TextEncoder().encode('data: {"token":"€"}\n');
    const items = await collect(
      explainItems(
        body(
          ": keep-alive\nevent: message\nda",
          'ta: {"status":"retrieving"}\n',
          'data: {"citations":["guide/a.md"]}\ndata: {"tok',
          'en":"Hel"}\r\ndata: lo\n',
          euro.slice(0, 10),
          euro.slice(10),
          'data: {"token":""}\ndata: 42\ndata: [DONE]\ndata: after\n',
        ),
      ),
    );
    expect(items).toEqual(['{"status":"retrieving"}', '{"citations":["guide/a.md"]}', "Hel", "lo", "€", "42"]);
  });

  it("fails on an error record, and simply ends without [DONE]", async () => {
    const seen: string[] = [];
    const text = await failure(async () => {
      for await (const item of explainItems(body('data: {"token":"part"}\ndata: {"error":"model offline"}\ndata: {"token":"x"}\n')))
        seen.push(item);
    });
    expect([text, seen]).toEqual(["model offline", ["part"]]);
    expect(await collect(explainItems(body('data: {"token":"a"}\ndata: {"token":"b"}')))).toEqual(["a"]);
  });

  it("reads each item as a status, citation or token record, or else as answer text", () => {
    const cases: [string, unknown][] = [
      ['{"citations":["a.md",7,null,{"path":"b.md"}]}', { kind: "event", event: { citations: ["a.md", "7", "", '{"path":"b.md"}'] } }],
      ['{"citations":"a.md","token":"x"}', { kind: "event", event: { token: "x" } }],
      ['{"status":"no_match","message":3}', { kind: "event", event: { status: "no_match" } }],
      ['{"other":1}', { kind: "text", text: '{"other":1}' }],
      ["[1]", { kind: "text", text: "[1]" }],
      ["plain {", { kind: "text", text: "plain {" }],
    ];
    for (const [item, read] of cases) expect([item, readExplainItem(item)]).toEqual([item, read]);
  });
});

describe("the Generate stream", () => {
  it("yields records up to [DONE] and fails on bad events or an early end", async () => {
    expect(await collect(generateEvents(body('data: {"delta":"x"}\n\ndata: {"done":true}\ndata: [DONE]\n')))).toEqual([
      { delta: "x" },
      { done: true },
    ]);
    const cases: [ReadableStream<Uint8Array>, string][] = [
      [body('data: {"delta":"x"}\ndata: not json\n'), "Invalid Generate stream event"],
      [body('data: {"error":"quota"}\n'), "quota"],
      [body('data: {"delta":"x"}\n'), "Generate stream ended before completion"],
    ];
    for (const [stream, text] of cases) expect(await failure(() => collect(generateEvents(stream)))).toBe(text);
  });
});

describe("the runtime client", () => {
  it("sends each operation to the engine base once known, with absent keys left out", async () => {
    const http = createFetchDouble({
      "POST /v1/plans": { json: { id: "p/1", state: "waiting_approval" } },
      "POST /v1/plans/p%2F1/execute": { json: { plan: { id: "p/1", state: "completed" } } },
      "POST /v1/plans/%2E%2E/cancel": { json: { id: "..", state: "cancelled" } },
      "POST /v1/generate": { json: { parameters: {} } },
      "PUT /v1/generation-settings": { json: { providerId: "a", model: "b", reasoningMode: "low" } },
      "GET /api/pellwick/v1/generation-settings": { json: { providerId: "x", model: "y", reasoningMode: "fast" } },
    });
    vi.stubGlobal("fetch", http.fetch);
    const client = new PellwickRuntimeClient(() => "/api/pellwick/");
    await client.getGenerationSettings();
    setPellwickEngineBase("http://127.0.0.1:9123");
    await client.createPlan({ commandId: "make", parameters: { a: 1 }, providerId: "corvane" });
    await client.executePlan("p/1", true);
    await client.cancelPlan("..");
    await client.generate({ commandId: "make", brief: "b" });
    await client.updateGenerationSettings({ providerId: "a", model: "b", reasoningMode: "low" });
    expect(http.requests.map((r) => [r.method, r.url, r.body, r.headers.get("content-type")])).toEqual([
      ["GET", "/api/pellwick/v1/generation-settings", undefined, "application/json"],
      [
        "POST",
        "http://127.0.0.1:9123/v1/plans",
        { commands: [{ commandId: "make", parameters: { a: 1 } }], providerId: "corvane" },
        "application/json",
      ],
      ["POST", "http://127.0.0.1:9123/v1/plans/p%2F1/execute", { immediateConfirmation: true }, "application/json"],
      ["POST", "http://127.0.0.1:9123/v1/plans/%2E%2E/cancel", undefined, "application/json"],
      ["POST", "http://127.0.0.1:9123/v1/generate", { commandId: "make", brief: "b", context: "" }, "application/json"],
      ["PUT", "http://127.0.0.1:9123/v1/generation-settings", { providerId: "a", model: "b", reasoningMode: "low" }, "application/json"],
    ]);
    expect(http.requests[0]!.init?.cache).toBe("no-store");
  });

  it("turns failed answers into RuntimeHttpError texts, the foreground refusal into its own", async () => {
    const cases: [number, unknown, string][] = [
      [409, { detail: "A FOREGROUND host is required for this" }, FOREGROUND_TEXT],
      [409, { detail: "plan already running" }, "plan already running"],
      [404, { error: "no such plan" }, "no such plan"],
      [500, "not json", "Pellwick request failed (500)"],
    ];
    for (const [status, reply, text] of cases) {
      vi.stubGlobal("fetch", async () => (typeof reply === "string" ? new Response(reply, { status }) : jsonResponse(status, reply)));
      const error = await new PellwickRuntimeClient().approvePlan("p").catch((e: unknown) => e);
      expect(error).toBeInstanceOf(RuntimeHttpError);
      expect([(error as RuntimeHttpError).name, (error as RuntimeHttpError).status, (error as Error).message]).toEqual([
        "RuntimeHttpError",
        status,
        text,
      ]);
    }
  });

  it("reads each reply into the fields the panel shows, and names what is wrong with a plan it cannot act on", async () => {
    const replies: [string, (client: PellwickRuntimeClient) => Promise<unknown>, unknown, unknown][] = [
      [
        "an answer",
        (c) => c.explain({ question: "q" }),
        { answer: 42, citations: ["a.md", 7, null], extra: 1 },
        { answer: "42", citations: ["a.md", "7", ""] },
      ],
      ["an empty generation", (c) => c.generate({ commandId: "make", brief: "b" }), "", {}],
      [
        "a generation",
        (c) => c.generate({ commandId: "make", brief: "b" }),
        { parameters: { a: [1] }, injectionDetected: "yes" },
        { parameters: { a: [1] } },
      ],
      [
        "a plan",
        (c) => c.approvePlan("p"),
        { id: "p", state: 3, commands: [{ commandId: "make", risk: "high", other: 1 }, "not a command"] },
        { id: "p", state: "3", commands: [{ commandId: "make", risk: "high" }] },
      ],
      ["an execution without a receipt", (c) => c.executePlan("p", false), { plan: "gone" }, {}],
      ["saved settings left unsaid", (c) => c.updateGenerationSettings({ providerId: "a", model: "b", reasoningMode: "low" }), "", {}],
    ];
    for (const [what, call, reply, read] of replies) {
      vi.stubGlobal("fetch", async () => (reply === "" ? new Response("", { status: 200 }) : jsonResponse(200, reply)));
      expect([what, await call(new PellwickRuntimeClient())]).toEqual([what, read]);
    }
    const broken: [unknown, string][] = [
      [{ state: "approved" }, "the Pellwick plan reply is not in the expected form: id is not text"],
      [[], "the Pellwick plan reply is not in the expected form: the reply is not an object"],
      [{ id: "p", commands: [{ commandId: "make" }], state: "approved", plan: 1 }, "no failure"],
    ];
    for (const [reply, text] of broken) {
      vi.stubGlobal("fetch", async () => jsonResponse(200, reply));
      expect(await failure(() => new PellwickRuntimeClient().cancelPlan("p"))).toBe(text);
    }
    vi.stubGlobal("fetch", async () => new Response("", { status: 200 }));
    expect(await failure(() => new PellwickRuntimeClient().createPlan({ commandId: "make", parameters: {} }))).toBe(
      "the Pellwick plan reply is not in the expected form: the reply is not an object",
    );
  });

  it("sends a content request and a batch with no context as empty and thinking off unless asked for", async () => {
    const http = createFetchDouble({ "POST /v1/generate/content": { json: {} }, "POST /v1/generate/content/batch": { json: {} } });
    vi.stubGlobal("fetch", http.fetch);
    const client = new PellwickRuntimeClient("http://127.0.0.1:8767");
    await client.generateContent({ brief: "b" });
    await client.generateContent({
      brief: "b",
      context: "c",
      model: "m",
      thinkingEnabled: true,
      reasoningEffort: "high",
      taskClass: "copy",
    });
    await client.generateContentBatch({ brief: "b", count: 3 });
    await client.generateContentBatch({ brief: "b", providerId: "corvane", thinkingEnabled: true });
    expect(http.requests.map((request) => [request.url.replace("http://127.0.0.1:8767", ""), request.body])).toEqual([
      ["/v1/generate/content", { brief: "b", context: "", thinkingEnabled: false }],
      ["/v1/generate/content", { brief: "b", context: "c", model: "m", thinkingEnabled: true, reasoningEffort: "high", taskClass: "copy" }],
      ["/v1/generate/content/batch", { brief: "b", context: "", thinkingEnabled: false, count: 3 }],
      ["/v1/generate/content/batch", { brief: "b", context: "", providerId: "corvane", thinkingEnabled: true }],
    ]);
  });

  it("asks the managed default model by question and provider only, and words stream refusals", async () => {
    const http = createFetchDouble({
      "POST /v1/explain/stream": [
        () => new Response('data: {"token":"ok"}\ndata: [DONE]\n', { status: 200 }),
        { status: 409, json: { detail: "foreground host is required" } },
        { status: 503, json: { error: "busy" } },
      ],
    });
    vi.stubGlobal("fetch", http.fetch);
    const client = new PellwickRuntimeClient("http://127.0.0.1:8767");
    expect(await collect(client.explainStream({ question: "q", providerId: "corvane", model: "managed-default" }))).toEqual(["ok"]);
    expect(http.requests[0]!.body).toEqual({ question: "q", providerId: "corvane" });
    expect(await failure(() => collect(client.explainStream({ question: "q" })))).toBe(FOREGROUND_TEXT);
    // Explain's stream reads `detail` only; the Generate stream also reads `error`.
    expect(await failure(() => collect(client.explainStream({ question: "q" })))).toBe("Stream failed (503)");
    vi.stubGlobal("fetch", async () => jsonResponse(503, { error: "busy" }));
    expect(await failure(() => collect(client.generateContentStream({ brief: "b" })))).toBe("busy");
    vi.stubGlobal("fetch", async () => new Response(null, { status: 200 }));
    expect(await failure(() => collect(client.explainStream({ question: "q" })))).toBe("No response body");
  });
});
