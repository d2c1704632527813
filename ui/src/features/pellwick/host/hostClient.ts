// One WebSocket connection to the engine's host channel: the challenge handshake, requests
// with their replies, and the engine's own requests (commands and highlights).
import { challengeOf, commandOf, errorMessageOf, highlightOf, readHostFrame, type HostFrame } from "./messages";

/** Fields carried as they are: a request's payload, a command's parameters and output. */
export type HostFields = { readonly [field: string]: unknown };

/** A frame as the page sends it. */
export interface HostMessage {
  type: string;
  requestId?: string;
  payload?: HostFields;
}

export interface HostManifest {
  appId: string;
  appVersion: string;
  manifestVersion: string;
  protocol: { minimum: number; maximum: number };
  documentationBundle: { id: string; version: string };
  commands: unknown[];
  anchors: unknown[];
}

export interface HostCommandRequest {
  operation: "execute" | "rollback";
  commandId: string;
  parameters: HostFields;
  undoStrategy: unknown;
  rollbackToken: unknown;
}

export interface HostCommandResult {
  success: boolean;
  output?: HostFields;
  rollbackToken?: unknown;
  error?: string;
}

export interface HighlightRequest {
  anchorId: string;
  label: string;
  navigation: HostFields;
}

export interface PellwickHostClientOptions {
  url: string;
  instanceId: string;
  manifest: HostManifest;
  onExecuteCommand?: (request: HostCommandRequest) => Promise<HostCommandResult> | HostCommandResult;
  onHighlight?: (request: HighlightRequest) => void;
  signChallenge?: (challenge: string) => Promise<string>;
  sharedSecret?: string;
  /** How long the handshake waits for the challenge and each request for its reply. */
  replyTimeoutMs?: number;
}

export const NOT_OPEN = "Pellwick host connection is not open";
export const REQUEST_FAILED = "Pellwick engine request failed";
export const UNABLE_TO_CONNECT = "Unable to connect to Pellwick engine";
export const NO_SIGNER = "Pellwick host challenge signer is unavailable";
const NO_EXECUTOR = "Host has no Pellwick command executor";
const EXECUTOR_FAILED = "Host command executor failed";
export const RECONNECT_DELAY_MS = 2000;
// An engine that accepts the socket and then stays silent must not hold the page at
// "connecting" for ever.
export const REPLY_TIMEOUT_MS = 10_000;

interface Waiter<T> {
  resolve(value: T): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

/** HMAC-SHA-256 of the challenge under the secret, as 64 lowercase hexadecimal digits. */
export async function hmacSha256Hex(secret: string, message: string): Promise<string> {
  const encoder = new TextEncoder();
  const key = await crypto.subtle.importKey("raw", encoder.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  const signature = new Uint8Array(await crypto.subtle.sign("HMAC", key, encoder.encode(message)));
  return Array.from(signature, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export class PellwickHostClient {
  onDisconnect: (() => void) | undefined;
  onReconnect: (() => void) | undefined;

  private readonly options: PellwickHostClientOptions;
  private socket: WebSocket | undefined;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private closed = false;
  private counter = 0;
  private readonly pending = new Map<string, Waiter<HostFrame>>();
  private bufferedChallenge: HostFrame | undefined;
  private challengeWaiter: Waiter<HostFrame> | undefined;

  constructor(options: PellwickHostClientOptions) {
    this.options = options;
  }

  private get timeoutMs(): number {
    return this.options.replyTimeoutMs ?? REPLY_TIMEOUT_MS;
  }

  /** Opens the socket and completes once the engine has answered "register". */
  async connect(): Promise<void> {
    this.closed = false;
    this.bufferedChallenge = undefined;
    const socket = new WebSocket(this.options.url);
    this.socket = socket;
    const opened = new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(UNABLE_TO_CONNECT));
        socket.close();
      }, this.timeoutMs);
      socket.addEventListener("open", () => {
        clearTimeout(timer);
        resolve();
      });
      socket.addEventListener("error", () => {
        clearTimeout(timer);
        reject(new Error(UNABLE_TO_CONNECT));
      });
      socket.addEventListener("close", () => {
        clearTimeout(timer);
        reject(new Error(UNABLE_TO_CONNECT));
      });
    });
    socket.addEventListener("close", () => this.handleClose(socket));
    socket.addEventListener("message", (event: MessageEvent) => this.handleFrame(event.data));

    await opened;
    const challenge = challengeOf(await this.waitForChallenge());
    const response = await this.respond(challenge);
    if (!response) throw new Error(NO_SIGNER);
    await this.request("authenticate", { response });
    await this.request("register", { instanceId: this.options.instanceId, manifest: this.options.manifest });
  }

  async updateContext(context: HostFields): Promise<void> {
    await this.request("context.update", context);
  }

  async setForeground(foreground: boolean): Promise<void> {
    await this.request("foreground.update", { foreground });
  }

  close(): void {
    this.closed = true;
    if (this.reconnectTimer !== undefined) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
    const socket = this.socket;
    this.socket = undefined;
    this.failWaiting();
    socket?.close();
  }

  private async respond(challenge: string): Promise<string | undefined> {
    if (this.options.signChallenge) return this.options.signChallenge(challenge);
    if (this.options.sharedSecret !== undefined && this.options.sharedSecret !== "") {
      return hmacSha256Hex(this.options.sharedSecret, challenge);
    }
    return undefined;
  }

  private waitForChallenge(): Promise<HostFrame> {
    const buffered = this.bufferedChallenge;
    if (buffered !== undefined) {
      this.bufferedChallenge = undefined;
      return Promise.resolve(buffered);
    }
    return new Promise<HostFrame>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.challengeWaiter = undefined;
        reject(new Error(REQUEST_FAILED));
      }, this.timeoutMs);
      this.challengeWaiter = { resolve, reject, timer };
    });
  }

  private request(type: string, payload: HostFields): Promise<HostFrame> {
    this.counter += 1;
    const requestId = "host-" + this.counter;
    const socket = this.socket;
    if (socket === undefined || socket.readyState !== WebSocket.OPEN) return Promise.reject(new Error(NOT_OPEN));
    const answered = new Promise<HostFrame>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(requestId);
        reject(new Error(REQUEST_FAILED));
      }, this.timeoutMs);
      this.pending.set(requestId, { resolve, reject, timer });
    });
    socket.send(JSON.stringify({ type, requestId, payload }));
    return answered;
  }

  // The challenge wait and every pending request fail at once rather than at their time limit.
  private failWaiting(): void {
    const waiter = this.challengeWaiter;
    this.challengeWaiter = undefined;
    if (waiter !== undefined) {
      clearTimeout(waiter.timer);
      waiter.reject(new Error(NOT_OPEN));
    }
    const pending = [...this.pending.values()];
    this.pending.clear();
    for (const request of pending) {
      clearTimeout(request.timer);
      request.reject(new Error(NOT_OPEN));
    }
  }

  private handleClose(socket: WebSocket): void {
    // A socket of an earlier connection closing late says nothing about the current one.
    if (this.socket !== socket) return;
    this.socket = undefined;
    this.failWaiting();
    if (this.closed) return;
    this.onDisconnect?.();
    if (this.closed) return;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = undefined;
      if (this.closed) return;
      this.connect().then(
        () => this.onReconnect?.(),
        () => undefined,
      );
    }, RECONNECT_DELAY_MS);
  }

  private handleFrame(data: unknown): void {
    const message = readHostFrame(data);
    if (message === undefined) return;
    switch (message.type) {
      case "challenge": {
        const waiter = this.challengeWaiter;
        if (waiter !== undefined) {
          this.challengeWaiter = undefined;
          clearTimeout(waiter.timer);
          waiter.resolve(message);
        } else {
          this.bufferedChallenge = message;
        }
        return;
      }
      case "command.execute":
      case "command.rollback":
        void this.runCommand(message);
        return;
      case "ui.highlight":
        this.options.onHighlight?.(highlightOf(message));
        return;
      default: {
        const requestId = message.requestId;
        if (typeof requestId !== "string") return;
        const waiter = this.pending.get(requestId);
        if (waiter === undefined) return;
        this.pending.delete(requestId);
        clearTimeout(waiter.timer);
        if (message.type === "error") {
          const text = errorMessageOf(message);
          waiter.reject(new Error(text !== undefined && text !== "" ? text : REQUEST_FAILED));
        } else {
          waiter.resolve(message);
        }
      }
    }
  }

  private async runCommand(message: HostFrame): Promise<void> {
    const { commandId, parameters, undoStrategy, rollbackToken } = commandOf(message);
    const request: HostCommandRequest = {
      operation: message.type === "command.rollback" ? "rollback" : "execute",
      commandId,
      parameters,
      undoStrategy,
      rollbackToken,
    };
    let result: HostCommandResult;
    const executor = this.options.onExecuteCommand;
    if (executor === undefined) {
      result = { success: false, error: NO_EXECUTOR };
    } else {
      try {
        result = await executor(request);
      } catch (error) {
        const text = error instanceof Error ? error.message : "";
        result = { success: false, error: text !== "" ? text : EXECUTOR_FAILED };
      }
    }
    const socket = this.socket;
    if (socket === undefined || socket.readyState !== WebSocket.OPEN) return;
    socket.send(
      JSON.stringify({
        type: "command.result",
        requestId: message.requestId,
        payload: { success: result.success, output: result.output ?? {}, rollbackToken: result.rollbackToken, error: result.error },
      }),
    );
  }
}
