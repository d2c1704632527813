import { describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { installFakeBridge } from "../test/fakeBridge";
import { SERVICES_NOT_READY, installApiFetchWrapper } from "./fetchWrapper";

function spyFetch() {
  const spy = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("{}"));
  window.fetch = spy;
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

describe("the desktop window's way to the local API", () => {
  const STOPPED = { ready: false, phase: "Services stopped", error: "The Corvane workflow service stopped unexpectedly." };

  /** A shell whose services are starting; each get_api_config hands out the next token. */
  function startingShell(status: () => unknown = () => ({ ready: false, phase: "Starting" })) {
    let issued = 0;
    const bridge = installFakeBridge({
      backend_status: status,
      get_api_config: () => ({ base: "http://127.0.0.1:4100", token: "token-" + ++issued }),
    });
    return { bridge, issued: () => issued };
  }
  const sentTokens = (spy: ReturnType<typeof spyFetch>) =>
    spy.mock.calls.map((call) => new Headers(call[1]?.headers).get("x-corvane-token"));

  it("sends nothing until ready, forgets the token when the services stop, and asks for it again once ready", async () => {
    const spy = spyFetch();
    const shell = startingShell();
    expect(await installApiFetchWrapper(window)).toBe("native");
    await expect(fetch("/api/gpu-queue/alerts")).rejects.toThrow(SERVICES_NOT_READY);
    expect(shell.issued()).toBe(0);

    shell.bridge.emit("backend-status", { ready: true, phase: "Ready" });
    await fetch("/api/gpu-queue/alerts");
    await fetch("/api/runs");
    expect(sentTokens(spy)).toEqual(["token-1", "token-1"]);

    shell.bridge.emit("backend-status", STOPPED);
    await expect(fetch("/api/gpu-queue/alerts")).rejects.toThrow(SERVICES_NOT_READY);
    // Only the local API waits: other requests go as ever.
    await fetch("/other");
    expect(spy.mock.calls.at(-1)?.[0]).toBe("/other");

    shell.bridge.emit("backend-status", { ready: true, phase: "Ready" });
    await fetch("/api/runs");
    expect(shell.issued()).toBe(2);
    expect(sentTokens(spy)).toEqual(["token-1", "token-1", null, "token-2"]);
  });

  it("drops a request that waited for the token when the services stop meanwhile", async () => {
    const spy = spyFetch();
    const config = deferred<unknown>();
    const bridge = installFakeBridge({
      backend_status: () => ({ ready: false, phase: "Starting" }),
      get_api_config: () => config.promise,
    });
    await installApiFetchWrapper(window);
    bridge.emit("backend-status", { ready: true, phase: "Ready" });
    const waiting = fetch("/api/runs");
    bridge.emit("backend-status", STOPPED);
    config.resolve({ base: "http://127.0.0.1:4100", token: "late" });
    await expect(waiting).rejects.toThrow(SERVICES_NOT_READY);
    expect(spy).not.toHaveBeenCalled();
  });

  it("takes an event over the status reply that was sent before it", async () => {
    const spy = spyFetch();
    const reply = deferred<unknown>();
    const shell = startingShell(() => reply.promise);
    const installing = installApiFetchWrapper(window);
    await vi.waitFor(() => expect(shell.bridge.listenerCount("backend-status")).toBe(1));
    shell.bridge.emit("backend-status", STOPPED);
    reply.resolve({ ready: true, phase: "Ready" });
    expect(await installing).toBe("native");
    await expect(fetch("/api/runs")).rejects.toThrow(SERVICES_NOT_READY);
    expect(spy).not.toHaveBeenCalled();
    expect(shell.issued()).toBe(0);
  });
});
