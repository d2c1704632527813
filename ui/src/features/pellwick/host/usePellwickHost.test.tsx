import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../../test/fakeBridge";
import { pellwickEngineBase, resetPellwickEngineBase } from "../runtime/engineBase";
import { CORVANE_HOST_CONFIG, type PellwickHostConfig } from "./config";
import { FakeWebSocket } from "../../../test/fakeWebSocket";
import { ENGINE_STOPPED_TEXT, KEY_REFUSED_TEXT, NOT_FOUND_TEXT, foreignEngineText, hostFailureText } from "./failureText";
import { discoverPellwickEngine, judgeHealth, pellwickEngineOrigin } from "./discovery";
import { usePellwickHost, type HostContext } from "./usePellwickHost";

const HOST_URL = "ws://127.0.0.1:9123/pellwick/v1/host";
const healthy = (extra: Record<string, unknown> = {}) => ({
  available: true,
  compatible: true,
  version: "1.2.3",
  protocol: 1,
  reason: null,
  host_url: HOST_URL,
  foreign_engine: false,
  ...extra,
});

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

function bridgeWith(discover: () => unknown): FakeBridge {
  return installFakeBridge({
    discover_pellwick_engine: discover,
    restart_pellwick_engine: () => healthy(),
    sign_pellwick_host_challenge: (args) => "sig:" + String(args.challenge),
  });
}

function mount(route = "/studio", config: PellwickHostConfig = CORVANE_HOST_CONFIG) {
  return renderHook(({ context }: { context: HostContext }) => usePellwickHost(context, config), {
    initialProps: { context: { values: { route } } },
  });
}

// Plays the engine's part of a handshake on the newest socket, up to the first pushes.
async function engineAccepts() {
  const socket = FakeWebSocket.latest();
  socket.accept();
  socket.deliver({ type: "challenge", payload: { challenge: "chal" } });
  await tick();
  socket.answer("authenticate", "authenticated");
  await tick();
  socket.answer("register", "registered");
  await tick();
  socket.answer("context.update");
  await tick();
  socket.answer("foreground.update");
  await tick();
  return socket;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  resetPellwickEngineBase();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the engine connection", () => {
  it("connects through the shell's signer, publishes the engine origin and reports each route change once", async () => {
    const bridge = bridgeWith(() => healthy());
    const { result, rerender } = mount("/studio");
    expect(result.current.status).toBe("connecting");
    await tick();
    const socket = await engineAccepts();
    expect(socket.url).toBe(HOST_URL);
    expect(bridge.callsOf("sign_pellwick_host_challenge")).toEqual([{ challenge: "chal" }]);
    expect(socket.requests("authenticate")[0]!.payload).toEqual({ response: "sig:chal" });
    expect(String(socket.requests("register")[0]!.payload!.instanceId)).toMatch(/^corvane-[0-9a-f-]{36}$/);
    expect(socket.requests("context.update")[0]!.payload).toEqual({ values: { route: "/studio" }, revision: expect.any(Number) });
    expect(socket.requests("foreground.update")[0]!.payload).toEqual({ foreground: expect.any(Boolean) });
    expect(result.current).toMatchObject({ status: "connected", engineVersion: "1.2.3", engineHttpUrl: "http://127.0.0.1:9123" });
    expect(result.current.message).toBeUndefined();
    expect(pellwickEngineBase()).toBe("http://127.0.0.1:9123");

    await tick(5);
    rerender({ context: { values: { route: "/runs" } } });
    rerender({ context: { values: { route: "/runs" } } });
    await tick();
    const pushes = socket.requests("context.update");
    expect(pushes).toHaveLength(2);
    expect(pushes[1]!.payload).toMatchObject({ values: { route: "/runs" } });
    expect(pushes[1]!.payload!.revision).toBeGreaterThan(pushes[0]!.payload!.revision as number);

    // Focus changes of the window are reported as they happen.
    act(() => {
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
    });
    expect(socket.requests("foreground.update")).toHaveLength(3);
  });

  it("says the engine stopped when the channel drops, and reconnects by itself a second later", async () => {
    const bridge = bridgeWith(() => healthy());
    const { result } = mount();
    await tick();
    const first = await engineAccepts();
    first.drop();
    await tick();
    expect(result.current).toMatchObject({ status: "disconnected", message: ENGINE_STOPPED_TEXT });
    await tick(999);
    expect(bridge.callsOf("discover_pellwick_engine")).toHaveLength(1);
    await tick(1);
    expect(bridge.callsOf("discover_pellwick_engine")).toHaveLength(2);
    expect(FakeWebSocket.instances).toHaveLength(2);
    // The client's own 2 s reconnect was cancelled: only the new attempt's socket exists.
    await engineAccepts();
    await tick(3000);
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(result.current.status).toBe("connected");
    expect(result.current.message).toBeUndefined();
  });

  it("keeps looking every 5 s while no compatible engine answers, and opens no socket meanwhile", async () => {
    const replies = [
      { available: true, compatible: false, reason: "Pellwick protocol mismatch (expected 1)", host_url: HOST_URL },
      { available: false, compatible: false, reason: null, host_url: HOST_URL },
      healthy(),
    ];
    const bridge = bridgeWith(() => replies.shift());
    const { result } = mount();
    await tick();
    expect(result.current).toMatchObject({ status: "disconnected", message: "Pellwick protocol mismatch (expected 1)" });
    await tick(5000);
    expect(result.current.message).toBe(NOT_FOUND_TEXT);
    expect(FakeWebSocket.instances).toHaveLength(0);
    await tick(5000);
    expect(bridge.callsOf("discover_pellwick_engine")).toHaveLength(3);
    await engineAccepts();
    expect(result.current.status).toBe("connected");
  });

  it("never opens the channel, nor signs, for an address off this machine or not ws(s)", async () => {
    for (const hostUrl of [
      "ws://192.168.1.20:8767/pellwick/v1/host",
      "http://127.0.0.1:8767/pellwick/v1/host",
      "ws://127.0.0.1.evil.test/x",
    ]) {
      FakeWebSocket.reset();
      resetPellwickEngineBase();
      const bridge = bridgeWith(() => healthy({ host_url: hostUrl }));
      const { result, unmount } = mount();
      await tick();
      expect(result.current, hostUrl).toMatchObject({ status: "disconnected", message: NOT_FOUND_TEXT });
      expect(FakeWebSocket.instances, hostUrl).toHaveLength(0);
      expect(bridge.callsOf("sign_pellwick_host_challenge"), hostUrl).toHaveLength(0);
      unmount();
    }
  });

  it("words a refused key for the user, and Retry restarts a foreign engine before trying again", async () => {
    for (const foreign of [false, true]) {
      FakeWebSocket.reset();
      const bridge = bridgeWith(() => healthy({ foreign_engine: foreign }));
      const { result, unmount } = mount();
      await tick();
      const socket = FakeWebSocket.latest();
      socket.accept();
      socket.deliver({ type: "challenge", payload: { challenge: "c" } });
      await tick();
      socket.answer("authenticate", "error", { message: "invalid challenge response" });
      await tick();
      expect(result.current).toMatchObject({ status: "disconnected", message: foreign ? foreignEngineText("9123") : KEY_REFUSED_TEXT });

      act(() => result.current.retry());
      expect(result.current.status).toBe("connecting");
      expect(result.current.message).toBeUndefined();
      await tick();
      const order = bridge.calls.map((call) => call.command).filter((c) => c !== "sign_pellwick_host_challenge");
      expect(order).toEqual(
        foreign
          ? ["discover_pellwick_engine", "restart_pellwick_engine", "discover_pellwick_engine"]
          : ["discover_pellwick_engine", "discover_pellwick_engine"],
      );
      unmount();
    }
  });

  it("in development mode signs with the shared secret over the page's own host, and without one stops with the keyring text", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ healthy: true, protocol: 1, version: "dev" }), { status: 200 })),
    );
    const noSecret = mount("/", { ...CORVANE_HOST_CONFIG, isDev: true, devSharedSecret: "   " });
    await tick();
    expect(noSecret.result.current).toMatchObject({
      status: "disconnected",
      message: "The Pellwick host authenticator is unavailable from the OS keyring.",
    });
    expect(FakeWebSocket.instances).toHaveLength(0);
    noSecret.unmount();

    const withSecret = mount("/", { ...CORVANE_HOST_CONFIG, isDev: true, devSharedSecret: " s3cret " });
    await tick();
    const socket = FakeWebSocket.latest();
    expect(socket.url).toBe("ws://" + window.location.host + "/pellwick/v1/host");
    expect(withSecret.result.current.engineHttpUrl).toBeUndefined();
    withSecret.unmount();
  });
});

describe("texts and addresses", () => {
  it("turns failures into the window's texts", () => {
    const cases: [unknown, string | null, string][] = [
      [new Error("invalid challenge response"), null, KEY_REFUSED_TEXT],
      [new Error("Invalid host SECRET given"), null, KEY_REFUSED_TEXT],
      ["unauthorised: authenticate first", "9400", foreignEngineText("9400")],
      [{ message: " Unauthorized " }, null, KEY_REFUSED_TEXT],
      [new Error("Unable to connect to Pellwick engine"), "8767", "Unable to connect to Pellwick engine"],
      ["  plain words  ", null, "plain words"],
      [{}, null, "Pellwick host registration failed."],
      [42, null, "Pellwick host registration failed."],
    ];
    for (const [error, foreign, text] of cases) expect(hostFailureText(error, foreign), String(error)).toBe(text);
  });

  it("derives the engine origin from loopback addresses only, and judges health bodies", () => {
    const origins: [unknown, string | undefined][] = [
      ["ws://127.0.0.1:8767/pellwick/v1/host?x=1#y", "http://127.0.0.1:8767"],
      ["wss://localhost:9000/h", "https://localhost:9000"],
      ["http://localhost:1234/", "http://localhost:1234"],
      ["ws://10.0.0.2:8767/", undefined],
      ["ws://localhost.example.test/", undefined],
      ["", undefined],
      ["not a url", undefined],
    ];
    for (const [hostUrl, origin] of origins) expect(pellwickEngineOrigin(hostUrl), String(hostUrl)).toBe(origin);

    expect(judgeHealth(undefined)).toEqual({
      available: false,
      compatible: false,
      reason: "Pellwick engine is not responding on localhost:8767",
    });
    expect(judgeHealth({ healthy: "yes", protocol: 1 })).toEqual({
      available: false,
      compatible: false,
      reason: "Pellwick engine health check did not report healthy",
    });
    expect(judgeHealth({ healthy: true, protocol: 2, version: "9" })).toEqual({
      available: true,
      compatible: false,
      version: "9",
      reason: "Pellwick protocol mismatch (expected 1, received 2)",
    });
    expect(judgeHealth({ healthy: true }).reason).toBe("Pellwick protocol mismatch (expected 1, received unknown)");
    expect(judgeHealth({ healthy: true, protocol: 1 })).toEqual({ available: true, compatible: true });
  });

  it("reads the shell's answer into the status it needs: a field of another form is none", async () => {
    const answers: [unknown, unknown][] = [
      [healthy(), { available: true, compatible: true, version: "1.2.3", protocol: 1, host_url: HOST_URL, foreign_engine: false }],
      [
        { available: "yes", compatible: 1, version: 2, host_url: { url: HOST_URL }, reason: "busy" },
        { available: false, compatible: false, reason: "busy" },
      ],
      ["not a status", { available: false, compatible: false, reason: "Pellwick engine is not responding on localhost:8767" }],
    ];
    for (const [answer, status] of answers) {
      bridgeWith(() => answer);
      expect(await discoverPellwickEngine(false)).toEqual(status);
    }
  });
});
