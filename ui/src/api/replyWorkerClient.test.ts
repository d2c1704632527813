import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fetchCatalog } from "./modelCatalog";
import { fetchJobs } from "./jobs";
import { fetchTrace } from "./live";
import { bodyAnswerer, REMEMBERED_PLACES, type BodyRequest } from "./replyBody";
import { offThreadDecodings } from "./replyDecodings";
import { ReplyWorkerReader, type WorkerPort } from "./replyWorkerClient";
import { apiCall, jsonServiceCall, readLargeRepliesWith } from "./request";

// The reply worker's own code run in this thread: what crosses is cloned, and a body's buffer is
// moved, as between threads. jsdom has no Worker; the real one runs in the program tests.
// `handed` notes each body given to it: "kept" for one the page read itself, else "read".
let inFlight = 0;
let handed: string[] = [];
function workerHere(): WorkerPort {
  const answer = bodyAnswerer(offThreadDecodings);
  const port: WorkerPort = {
    onmessage: null,
    onerror: null,
    onmessageerror: null,
    postMessage(message: BodyRequest, transfer: Transferable[]) {
      const given = structuredClone(message, { transfer });
      handed.push(given.seed ? "kept" : "read");
      inFlight += 1;
      setTimeout(() => {
        const answered = answer(given);
        inFlight -= 1;
        port.onmessage?.({ data: structuredClone(answered, { transfer: "body" in answered ? [answered.body] : [] }) } as MessageEvent);
      });
    },
    terminate() {},
  };
  // Its start counts as in flight until the bodies queued for it are given.
  inFlight += 1;
  setTimeout(() => {
    port.onmessage?.({ data: { started: true } } as MessageEvent);
    inFlight -= 1;
  });
  return port;
}

// Past the size that goes to the worker.
const models = Array.from({ length: 3000 }, (_, i) => ({
  id: "profile-" + i,
  model: "model-" + (i % 40),
  displayName: "Profile " + i,
  provider: i % 2 ? "ollama" : "llama.cpp",
  roles: ["chat", i % 3 ? "coder" : "planner"],
  file: { fileName: "weights-" + i + ".gguf", trust: "verified" },
  assignments: { appWide: ["chat"], providerFallback: [] },
  contextLength: 8192,
  fileMissing: i % 7 === 0,
}));
const catalog = { models, defaults: { defaults: { chat: "profile-1" } }, locations: { ollama: ["/models"] } };
const events = Array.from({ length: 6000 }, (_, i) => ({ kind: i % 2 ? "result" : "call", name: "read_file", text: "é call " + i }));
const trace = {
  id: "job-1",
  status: "running",
  events,
  modelText: ["thinking"],
  telemetry: [{ group: "job", key: "toolCalls", value: 3000 }],
};

let serving: { status: number; body: string } = { status: 200, body: "" };
function serve(status: number, body: unknown): void {
  serving = { status, body: typeof body === "string" ? body : JSON.stringify(body) };
}
beforeEach(() => {
  window.fetch = async () => {
    const bytes = new TextEncoder().encode(serving.body);
    return new Response(bytes, { status: serving.status, headers: { "content-length": String(bytes.length) } });
  };
});

type Outcome = { value: unknown } | { error: string };
async function outcome(read: () => Promise<unknown>): Promise<Outcome> {
  try {
    return { value: await read() };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

const onWorker = () => {
  handed = [];
  readLargeRepliesWith(new ReplyWorkerReader(workerHere));
};
// Until the worker has answered all it was given (a body the page read is then remembered).
async function workerDone(): Promise<void> {
  await waitUntil(() => inFlight === 0);
}
async function waitUntil(condition: () => boolean): Promise<void> {
  while (!condition()) await new Promise((resolve) => setTimeout(resolve));
}
const onPage = () => readLargeRepliesWith(null);
afterEach(onPage);

describe("large replies read by the reply worker", () => {
  it("give the values and failure texts the page's own reading gives", async () => {
    const large = (text: string) => text + " ".repeat(300 * 1024);
    const cases: [string, number, unknown, () => Promise<unknown>][] = [
      ["the catalog", 200, catalog, () => fetchCatalog()],
      ["a trace", 200, trace, () => fetchTrace("job-1", false)],
      ["a catalog that is not JSON", 200, large('{"models": ['), () => fetchCatalog()],
      ["a catalog not of its form", 200, { ...catalog, models: Object.fromEntries(models.entries()) }, () => fetchCatalog()],
      ["a trace not of its form", 200, [trace], () => fetchTrace("job-1", false)],
      ["a refusal with its error", 500, { error: "catalog locked", models }, () => fetchCatalog()],
      ["a refusal without JSON", 502, large("<html>bad gateway</html>"), () => fetchTrace("job-1", true)],
      ["a job service's refusal", 503, large("{}"), () => apiCall("/api/jobs", jsonServiceCall)],
      ["a list read as it came", 200, { jobs: events }, () => apiCall("/api/jobs", jsonServiceCall)],
    ];
    for (const [name, status, body, read] of cases) {
      serve(status, body);
      onPage();
      const expected = await outcome(read);
      // The first body at a place is read on the page, and the same bytes again answered by the worker.
      onWorker();
      expect(await outcome(read), name + ", first").toStrictEqual(expected);
      await workerDone();
      expect(await outcome(read), name + ", again").toStrictEqual(expected);
      // After another body at its place, the worker reads it.
      onWorker();
      serve(200, large("null"));
      await outcome(read);
      await workerDone();
      serve(status, body);
      expect(await outcome(read), name + ", read by the worker").toStrictEqual(expected);
      await workerDone();
      expect(await outcome(read), name + ", again").toStrictEqual(expected);
      expect(handed, name).toStrictEqual(["kept", "read", "read"]);
    }
    // The failures read as they always have, first or later at their place.
    onWorker();
    const failures: string[][] = [];
    for (const [, status, body, read] of cases.slice(2, 8)) {
      serve(status, body);
      const failure = await outcome(read);
      await workerDone();
      serve(200, large("null"));
      await outcome(read);
      await workerDone();
      serve(status, body);
      const later = await outcome(read);
      failures.push([failure, later].map((read) => ("error" in read ? read.error : "")));
    }
    expect(failures.map(([first]) => first)).toStrictEqual(failures.map(([, later]) => later));
    expect(failures.map(([first]) => first)).toStrictEqual([
      "Could not load the model catalog. (the reply is not an object)",
      "Could not load the model catalog. (models is not a list)",
      "the trace reply is not in the expected form: the reply is not an object",
      "catalog locked",
      "HTTP 502",
      "Request failed (503)",
    ]);
  });

  it("keep the very objects of the last value when the same bytes come again, and only then", async () => {
    onWorker();
    serve(200, catalog);
    const first = await fetchCatalog();
    await workerDone();
    expect(await fetchCatalog()).toBe(first);

    serve(200, { ...catalog, models: [...models.slice(0, -1), { ...models.at(-1), displayName: "Renamed" }] });
    const renamed = await fetchCatalog();
    expect(renamed).not.toBe(first);
    expect(renamed.models.at(-1)?.displayName).toBe("Renamed");
    // Only what changed is new; it is the value the page's own reading gives.
    expect(renamed.models.slice(0, -1).every((model, i) => model === first.models[i])).toBe(true);
    expect(renamed.defaults).toBe(first.defaults);
    onPage();
    expect(await fetchCatalog()).toStrictEqual(renamed);
    onWorker();

    // A list the page decodes itself: the same list from the worker decodes to the same jobs.
    serve(200, { jobs: events.map((event, i) => ({ jobId: "job-" + i, state: event.kind, title: "Job " + i + " of a long queue" })) });
    const jobs = await fetchJobs();
    expect(jobs).toHaveLength(events.length);
    await workerDone();
    expect(await fetchJobs()).toBe(jobs);

    serve(200, trace);
    const followed = await fetchTrace("job-1", false);
    await workerDone();
    expect(await fetchTrace("job-1", false)).toBe(followed);
    // The same bytes at another place, or under another status, are a reply of their own.
    expect(await fetchTrace("job-1", true)).not.toBe(followed);
    serve(404, trace);
    await expect(fetchTrace("job-1", false)).rejects.toThrow("HTTP 404");
    serve(200, trace);
    const again = await fetchTrace("job-1", false);
    expect(again).not.toBe(followed);
    expect(again).toStrictEqual(followed);
    // A running job's trace moves on: its events are kept, its telemetry is the new one.
    const moved = { ...trace, telemetry: [{ group: "job", key: "wallSeconds", value: 61 }] };
    serve(200, moved);
    const later = await fetchTrace("job-1", false);
    expect(later.events).toBe(again.events);
    onPage();
    expect(await fetchTrace("job-1", false)).toStrictEqual(later);
  });

  it("read right when more places were asked than are remembered, or several at once", async () => {
    onWorker();
    const places = Array.from({ length: REMEMBERED_PLACES + 2 }, (_, i) => "job-" + i);
    const bodies = places.map((id) => ({ ...trace, id }));
    const read = (round: number) =>
      Promise.all(
        places.map(async (id, i) => {
          serve(200, bodies[i]);
          return fetchTrace(id, false);
        }),
      ).then((traces) => traces.map((value, i) => [round, value.id === places[i]]));
    // Each round asks every place; the first places were forgotten by the time they come again.
    for (const round of [1, 2, 3]) expect(await read(round)).toStrictEqual(places.map(() => [round, true]));
  });

  it("are read on the page when the worker cannot start, and after it stops", async () => {
    serve(200, trace);
    onPage();
    const expected = await fetchTrace("job-1", false);
    const port = (started: boolean, onBody: (port: WorkerPort, message: BodyRequest) => void): WorkerPort => {
      const made: WorkerPort = {
        onmessage: null,
        onerror: null,
        onmessageerror: null,
        postMessage: (message) => onBody(made, message),
        terminate() {},
      };
      setTimeout(() => (started ? made.onmessage?.({ data: { started: true } } as MessageEvent) : made.onerror?.(new ErrorEvent("error"))));
      return made;
    };
    const given = () => {
      throw new Error("a body given to a worker that did not start");
    };
    const starts: [string, () => WorkerPort][] = [
      [
        "refused at once",
        () => {
          throw new DOMException("refused by the policy", "SecurityError");
        },
      ],
      ["its script not loaded", () => port(false, given)],
    ];
    for (const [name, start] of starts) {
      readLargeRepliesWith(new ReplyWorkerReader(start));
      expect(await fetchTrace("job-1", false), name).toStrictEqual(expected);
      expect(await fetchTrace("job-1", false), name).toStrictEqual(expected);
    }
    // A worker that stops while it holds a body: that reply is lost, the next one is read here. The
    // first, read on the page, is kept by it.
    let kept = 0;
    const stopsOnRead = (made: WorkerPort, message: BodyRequest) =>
      setTimeout(() =>
        message.seed
          ? (kept++, made.onmessage?.({ data: { id: message.id, seeded: true } } as MessageEvent))
          : made.onerror?.(new ErrorEvent("error")),
      );
    readLargeRepliesWith(new ReplyWorkerReader(() => port(true, stopsOnRead)));
    expect(await fetchTrace("job-1", false)).toStrictEqual(expected);
    await waitUntil(() => kept === 1);
    await expect(fetchTrace("job-1", false)).rejects.toThrow("the trace reply is not in the expected form");
    expect(await fetchTrace("job-1", false)).toStrictEqual(expected);
    // A worker that stops before it kept the first body: that one was read, the next are read here.
    readLargeRepliesWith(new ReplyWorkerReader(() => port(true, (made) => setTimeout(() => made.onerror?.(new ErrorEvent("error"))))));
    expect(await fetchTrace("job-1", false)).toStrictEqual(expected);
    expect(await fetchTrace("job-1", false)).toStrictEqual(expected);
  });
});
