import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CORVANE_HOST_MANIFEST } from "./config";
import { FakeWebSocket } from "../../../test/fakeWebSocket";
import { PellwickHostClient, type PellwickHostClientOptions } from "./hostClient";

const flush = () => vi.advanceTimersByTimeAsync(0);

function client(options: Partial<PellwickHostClientOptions> = {}) {
  return new PellwickHostClient({
    url: "ws://127.0.0.1:8767/pellwick/v1/host",
    instanceId: "corvane-test",
    manifest: CORVANE_HOST_MANIFEST,
    signChallenge: async (challenge) => "signed:" + challenge,
    ...options,
  });
}

// Runs the handshake up to a registered client.
async function connected(host: PellwickHostClient) {
  const done = host.connect();
  const socket = FakeWebSocket.latest();
  socket.accept();
  socket.deliver({ type: "challenge", requestId: "engine-1", payload: { challenge: "abc" } });
  await flush();
  socket.answer("authenticate", "authenticated");
  await flush();
  socket.answer("register", "registered");
  await done;
  return socket;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the host handshake", () => {
  it("answers a challenge that came with the open, then authenticates and registers with counted ids", async () => {
    const host = client();
    const done = host.connect();
    const socket = FakeWebSocket.latest();
    socket.accept();
    // Sent in the same moment the socket opened, before the handshake waits for it.
    socket.deliver({ type: "challenge", requestId: "engine-1", payload: { challenge: "c-1" } });
    await flush();
    expect(socket.sent).toEqual([{ type: "authenticate", requestId: "host-1", payload: { response: "signed:c-1" } }]);
    socket.answer("authenticate", "authenticated");
    await flush();
    expect(socket.sent[1]).toEqual({
      type: "register",
      requestId: "host-2",
      payload: { instanceId: "corvane-test", manifest: CORVANE_HOST_MANIFEST },
    });
    socket.answer("register", "registered");
    await done;

    const pushed = host.updateContext({ values: { route: "/runs" }, revision: 5 });
    socket.answer("context.update");
    await pushed;
    const foreground = host.setForeground(true);
    socket.answer("foreground.update");
    await foreground;
    expect(socket.sent.slice(2)).toEqual([
      { type: "context.update", requestId: "host-3", payload: { values: { route: "/runs" }, revision: 5 } },
      { type: "foreground.update", requestId: "host-4", payload: { foreground: true } },
    ]);
  });

  it("signs with the shared secret as HMAC-SHA-256 in lowercase hex", async () => {
    vi.useRealTimers();
    const host = client({ signChallenge: undefined, sharedSecret: "riverstone-lanternfly-oaken" });
    const done = host.connect();
    const socket = FakeWebSocket.latest();
    socket.accept();
    socket.deliver({ type: "challenge", payload: { challenge: "Zm9v-YmFy_challenge" } });
    await vi.waitFor(() => expect(socket.requests("authenticate")).toHaveLength(1));
    // Worked out independently with Node's crypto.createHmac.
    const expected = "3ff61e8a36efcaf4fd41294129d244f6f900df3b62555ab451688e83156c4637";
    expect(socket.requests("authenticate")[0]!.payload).toEqual({ response: expected });
    socket.answer("authenticate", "authenticated");
    await vi.waitFor(() => expect(socket.requests("register")).toHaveLength(1));
    socket.answer("register", "registered");
    await done;
  });

  it("fails with one clear text for each way the handshake can go wrong", async () => {
    type Step = (socket: FakeWebSocket) => Promise<void> | void;
    const challenge: Step = async (socket) => {
      socket.accept();
      socket.deliver({ type: "challenge", payload: { challenge: "c" } });
      await flush();
    };
    const cases: [string, Partial<PellwickHostClientOptions>, Step, string][] = [
      ["refused socket", {}, (socket) => socket.refuse(), "Unable to connect to Pellwick engine"],
      [
        "no signer and no secret",
        { signChallenge: undefined, sharedSecret: "" },
        challenge,
        "Pellwick host challenge signer is unavailable",
      ],
      [
        "authenticate refused with a message",
        {},
        async (socket) => {
          await challenge(socket);
          socket.answer("authenticate", "error", { message: "invalid challenge response" });
        },
        "invalid challenge response",
      ],
      [
        "register refused without a message",
        {},
        async (socket) => {
          await challenge(socket);
          socket.answer("authenticate", "authenticated");
          await flush();
          socket.answer("register", "error");
        },
        "Pellwick engine request failed",
      ],
      [
        "no challenge within 10 s",
        {},
        async (socket) => {
          socket.accept();
          await vi.advanceTimersByTimeAsync(10_000);
        },
        "Pellwick engine request failed",
      ],
      [
        "no reply within 10 s",
        {},
        async (socket) => {
          await challenge(socket);
          await vi.advanceTimersByTimeAsync(10_000);
        },
        "Pellwick engine request failed",
      ],
      [
        "socket never opens",
        {},
        async () => {
          await vi.advanceTimersByTimeAsync(10_000);
        },
        "Unable to connect to Pellwick engine",
      ],
      [
        "socket closes while authenticate waits",
        {},
        async (socket) => {
          await challenge(socket);
          socket.drop();
        },
        "Pellwick host connection is not open",
      ],
    ];
    for (const [name, options, step, text] of cases) {
      FakeWebSocket.reset();
      const host = client(options);
      const outcome = host.connect().then(
        () => "connected",
        (error: Error) => error.message,
      );
      await step(FakeWebSocket.latest());
      expect(await outcome, name).toBe(text);
      host.close();
    }
  });

  it("fails every pending request at once when the socket closes, and refuses requests while closed", async () => {
    const host = client();
    const socket = await connected(host);
    const first = host.updateContext({ values: {} }).catch((error: Error) => error.message);
    const second = host.setForeground(false).catch((error: Error) => error.message);
    socket.drop();
    expect(await Promise.all([first, second])).toEqual(["Pellwick host connection is not open", "Pellwick host connection is not open"]);
    await expect(host.setForeground(true)).rejects.toThrow("Pellwick host connection is not open");
    host.close();
  });
});

describe("messages from the engine", () => {
  it("answers commands, passes highlights on, and drops what matches nothing", async () => {
    const onHighlight = vi.fn();
    const executor = vi.fn(async (request: { commandId: string }) => {
      if (request.commandId === "boom") throw new Error("it broke");
      if (request.commandId === "silent") throw {};
      return { success: true, rollbackToken: "r-1" };
    });
    const bare = client({ onHighlight });
    const bareSocket = await connected(bare);
    bareSocket.deliver({ type: "command.execute", requestId: "engine-7", payload: { commandId: "x" } });
    bareSocket.deliver({ type: "ui.highlight", requestId: "engine-8", payload: { anchorId: "a", label: "Runs" } });
    bareSocket.deliver("not json");
    bareSocket.deliver({ type: "ack", requestId: "host-99" });
    await flush();
    expect(bareSocket.requests("command.result")).toEqual([
      {
        type: "command.result",
        requestId: "engine-7",
        payload: { success: false, output: {}, error: "Host has no Pellwick command executor" },
      },
    ]);
    expect(onHighlight).toHaveBeenCalledWith({ anchorId: "a", label: "Runs", navigation: {} });
    expect(bareSocket.sent).toHaveLength(3); // authenticate, register, one result

    const withExecutor = client({ onExecuteCommand: executor });
    const socket = await connected(withExecutor);
    socket.deliver({ type: "command.rollback", requestId: "e-1", payload: { commandId: "ok", rollbackToken: "t" } });
    socket.deliver({ type: "command.execute", requestId: "e-2", payload: { commandId: "boom" } });
    socket.deliver({ type: "command.execute", requestId: "e-3", payload: { commandId: "silent" } });
    await flush();
    expect(executor.mock.calls[0]![0]).toEqual({
      operation: "rollback",
      commandId: "ok",
      parameters: {},
      undoStrategy: undefined,
      rollbackToken: "t",
    });
    expect(socket.requests("command.result").map((m) => [m.requestId, m.payload])).toEqual([
      ["e-1", { success: true, output: {}, rollbackToken: "r-1" }],
      ["e-2", { success: false, output: {}, error: "it broke" }],
      ["e-3", { success: false, output: {}, error: "Host command executor failed" }],
    ]);
  });
});

describe("frames the engine sends in another form", () => {
  it("reads payload fields as the channel always did: text of any value, objects or empty ones, frames without a type dropped", async () => {
    const onHighlight = vi.fn();
    const executor = vi.fn(async () => ({ success: true }));
    const socket = await connected(client({ onHighlight, onExecuteCommand: executor }));
    const cases: [unknown, unknown][] = [
      [
        { anchorId: 7, label: null, navigation: ["not", "an object"] },
        { anchorId: "7", label: "", navigation: {} },
      ],
      ["not an object", { anchorId: "", label: "", navigation: {} }],
      [
        { anchorId: "a", navigation: { route: "/runs" } },
        { anchorId: "a", label: "", navigation: { route: "/runs" } },
      ],
    ];
    for (const [payload] of cases) socket.deliver({ type: "ui.highlight", payload });
    socket.deliver({
      type: "command.execute",
      requestId: "e-1",
      payload: { commandId: 12, parameters: "none", undoStrategy: { kind: "snapshot" } },
    });
    socket.deliver({ requestId: "e-2", payload: {} });
    socket.deliver({ type: 5, requestId: "e-3" });
    await flush();
    expect(onHighlight.mock.calls.map(([request]) => request)).toEqual(cases.map(([, read]) => read));
    expect(executor.mock.calls).toEqual([
      [{ operation: "execute", commandId: "12", parameters: {}, undoStrategy: { kind: "snapshot" }, rollbackToken: undefined }],
    ]);
    expect(socket.requests("command.result").map((m) => m.requestId)).toEqual(["e-1"]);
  });
});

describe("the client's own reconnect", () => {
  it("reconnects 2 s after an unexpected close, and not at all once closed", async () => {
    const host = client();
    const onDisconnect = vi.fn();
    const onReconnect = vi.fn();
    host.onDisconnect = onDisconnect;
    host.onReconnect = onReconnect;
    const first = await connected(host);
    first.drop();
    expect(onDisconnect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(FakeWebSocket.instances).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    const second = FakeWebSocket.latest();
    expect(second).not.toBe(first);
    second.accept();
    second.deliver({ type: "challenge", payload: { challenge: "again" } });
    await flush();
    second.answer("authenticate", "authenticated");
    await flush();
    second.answer("register", "registered");
    await flush();
    expect(onReconnect).toHaveBeenCalledTimes(1);
    // The request counter is never reset within one client.
    expect(second.sent.map((m) => m.requestId)).toEqual(["host-3", "host-4"]);

    second.drop();
    host.close();
    await vi.advanceTimersByTimeAsync(5000);
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(onDisconnect).toHaveBeenCalledTimes(2);
  });
});
