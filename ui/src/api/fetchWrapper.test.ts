import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installApiFetchWrapper } from "./fetchWrapper";

function spyFetch() {
  const spy = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("{}"));
  window.fetch = spy as typeof fetch;
  return spy;
}

describe("the fetch wrapper", () => {
  it("in capture mode sends text /api URLs to the same origin with the token, and nothing else", async () => {
    const spy = spyFetch();
    window.__CORVANE_CAPTURE__ = { token: "cap-token" };
    expect(await installApiFetchWrapper(window)).toBe("capture");

    await fetch("/api/runs", { headers: { accept: "application/json" } });
    await fetch("/other");
    const request = new Request("http://localhost/api/jobs");
    await fetch(request);
    await fetch(new URL("http://localhost/api/x"));

    const [first, second, third, fourth] = spy.mock.calls;
    expect(first?.[0]).toBe("/api/runs");
    const headers = new Headers(first?.[1]?.headers);
    expect(headers.get("x-corvane-token")).toBe("cap-token");
    expect(headers.get("accept")).toBe("application/json");
    expect(second?.[1]).toBeUndefined();
    expect(third?.[0]).toBe(request);
    expect(third?.[1]).toBeUndefined();
    expect(fourth?.[1]).toBeUndefined();
  });

  it("in the desktop window sends /api requests to the API base with the shell's token", async () => {
    const spy = spyFetch();
    installFakeBridge({ get_api_config: () => ({ base: "http://127.0.0.1:4100", token: "api-token" }) });
    expect(await installApiFetchWrapper(window)).toBe("native");
    await fetch("/api/gpu-queue/alerts?x=1", { method: "POST" });
    expect(spy.mock.calls[0]?.[0]).toBe("http://127.0.0.1:4100/api/gpu-queue/alerts?x=1");
    expect(spy.mock.calls[0]?.[1]?.method).toBe("POST");
    expect(new Headers(spy.mock.calls[0]?.[1]?.headers).get("x-corvane-token")).toBe("api-token");
  });

  it("installs nothing in a plain browser, on a failed config, or when the base is empty", async () => {
    const cases: [string, (() => void) | null][] = [
      ["plain browser", null],
      ["empty capture token", () => (window.__CORVANE_CAPTURE__ = { token: "" })],
      ["config fails", () => installFakeBridge({ get_api_config: () => Promise.reject(new Error("no")) })],
      ["empty base", () => installFakeBridge({ get_api_config: () => ({ base: "", token: "" }) })],
      ["no base", () => installFakeBridge({ get_api_config: () => ({ token: "t" }) })],
    ];
    for (const [name, arrange] of cases) {
      const spy = spyFetch();
      delete window.__CORVANE_IPC__;
      delete window.__CORVANE_CAPTURE__;
      arrange?.();
      expect(await installApiFetchWrapper(window), name).toBe("none");
      expect(window.fetch, name).toBe(spy);
    }
  });
});
