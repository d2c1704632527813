import { afterEach, describe, expect, it, vi } from "vitest";
import { createFetchDouble, type Answer } from "../test/http";
import { INTAKE_TIMEOUT_TEXT, fetchIntake, fetchIntakeRunStatus, startIntakeRun } from "./models";

afterEach(() => {
  vi.useRealTimers();
});

function serve(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  return http;
}

async function failureOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("expected a failure");
}

// A fetch that answers only by failing once its request is aborted.
function hangingFetch() {
  window.fetch = (_input: RequestInfo | URL, init?: RequestInit) =>
    new Promise<Response>((_resolve, reject) => {
      init?.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError")));
    });
}

describe("the intake calls", () => {
  it("asks for a provider refresh through the query, and reads failures as the screen shows them", async () => {
    const http = serve({ "GET /api/intake": [{ json: { reachable: true } }, { json: { reachable: false } }] });
    await fetchIntake(false);
    await fetchIntake(true);
    expect(http.requests.map((request) => request.url)).toEqual(["/api/intake", "/api/intake?refresh=true"]);

    const cases: [answer: Answer, text: string][] = [
      [{ status: 503, json: { error: "  providers offline  " } }, "providers offline"],
      [{ status: 502, json: { error: "   " } }, "HTTP 502"],
      [{ status: 500, body: "<html>" }, "HTTP 500"],
      [{ status: 200, json: ["not", "a", "reply"] }, "Failed to load intake plan"],
      [() => Promise.reject(new TypeError("Load failed")), "Load failed"],
    ];
    for (const [answer, text] of cases) {
      serve({ "GET /api/intake": answer });
      expect(await failureOf(fetchIntake(false))).toBe(text);
    }
  });

  it("gives up after 15 seconds with its own text, while a page that is left just aborts", async () => {
    vi.useFakeTimers();
    hangingFetch();
    const slow = failureOf(fetchIntake(false));
    await vi.advanceTimersByTimeAsync(14_999);
    let settled = false;
    void slow.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await slow).toBe(INTAKE_TIMEOUT_TEXT);
    expect(INTAKE_TIMEOUT_TEXT).toBe(
      "Intake inventory request timed out after 15 seconds. Check the Corvane server and local model providers, then retry.",
    );

    const page = new AbortController();
    const left = failureOf(fetchIntake(false, page.signal));
    page.abort();
    expect(await left).not.toBe(INTAKE_TIMEOUT_TEXT);
  });

  it("starts a run and reads its status under the run's encoded id", async () => {
    const http = serve({
      "POST /api/intake/run": [
        { status: 409, json: { error: "busy" } },
        { status: 500, json: {} },
        { json: {} },
        { json: { id: "run/1" } },
      ],
      "GET /api/intake/run/run%2F1/status": [{ json: { state: "running" } }, { status: 404, json: { error: "gone" } }],
    });
    expect(await failureOf(startIntakeRun(false))).toBe("An intake job is already running.");
    expect(await failureOf(startIntakeRun(false))).toBe("HTTP 500");
    expect(await failureOf(startIntakeRun(false))).toBe("Failed to start intake");
    expect(await startIntakeRun(true)).toBe("run/1");
    expect(http.of("POST", "/api/intake/run").map((request) => request.body)).toEqual([
      { refreshMeasured: false },
      { refreshMeasured: false },
      { refreshMeasured: false },
      { refreshMeasured: true },
    ]);
    expect(await fetchIntakeRunStatus("run/1")).toEqual({ id: "run/1", state: "running" });
    expect(await failureOf(fetchIntakeRunStatus("run/1"))).toBe("gone");
  });
});
