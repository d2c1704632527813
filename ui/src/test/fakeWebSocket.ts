// An in-process stand-in for the browser's WebSocket, driven by the test as the engine would.
import type { HostFields, HostMessage } from "../features/pellwick/host/hostClient";

export class FakeWebSocket extends EventTarget {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  static instances: FakeWebSocket[] = [];

  readonly url: string;
  readyState = FakeWebSocket.CONNECTING;
  readonly sent: HostMessage[] = [];

  constructor(url: string) {
    super();
    this.url = url;
    FakeWebSocket.instances.push(this);
  }

  static latest(): FakeWebSocket {
    const socket = FakeWebSocket.instances.at(-1);
    if (socket === undefined) throw new Error("no socket was opened");
    return socket;
  }

  static reset(): void {
    FakeWebSocket.instances = [];
  }

  send(data: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error("send on a socket that is not open");
    this.sent.push(JSON.parse(data) as HostMessage);
  }

  close(): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    queueMicrotask(() => this.dispatchEvent(new Event("close")));
  }

  // --- the engine's side ---

  accept(): void {
    this.readyState = FakeWebSocket.OPEN;
    this.dispatchEvent(new Event("open"));
  }

  refuse(): void {
    this.readyState = FakeWebSocket.CLOSED;
    this.dispatchEvent(new Event("error"));
    this.dispatchEvent(new Event("close"));
  }

  drop(): void {
    this.readyState = FakeWebSocket.CLOSED;
    this.dispatchEvent(new Event("close"));
  }

  /** Sends the page a frame: text as it is, anything else as JSON (an engine may send any form). */
  deliver(message: unknown): void {
    this.dispatchEvent(new MessageEvent("message", { data: typeof message === "string" ? message : JSON.stringify(message) }));
  }

  /** The requests of the page of one type, in order. */
  requests(type: string): HostMessage[] {
    return this.sent.filter((message) => message.type === type);
  }

  /** Answers the newest request of that type with a reply of `replyType`. */
  answer(type: string, replyType = "ack", payload: HostFields = {}): void {
    const request = this.requests(type).at(-1);
    if (request === undefined) throw new Error("no " + type + " request to answer");
    this.deliver({ type: replyType, requestId: request.requestId!, payload });
  }
}
