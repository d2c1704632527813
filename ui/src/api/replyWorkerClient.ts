// The page's side of the reply worker (replyWorker.ts): large bodies go to it whole, their buffers
// moved rather than copied, and their values come back. The worker is started on the first large
// reply, and a body is handed over only once it has said it runs: a worker that cannot start (a
// policy refusing it, an engine without module workers) leaves those bodies, and every later one,
// to be read on the page as before.
import { readLargeRepliesWith, type OffThreadReader } from "./request";
import type { ReplyDecoding } from "./decode";
import { present } from "../lib/present";
import {
  bodyValue,
  parsedBody,
  PlaceMemory,
  REMEMBERED_PLACES,
  valueOfBody,
  valueOfDelta,
  valueOfJson,
  type BodyAnswer,
  type BodyRequest,
  type BodyValue,
} from "./replyBody";

/** Set once the reply worker has started in this page. */
export const REPLY_WORKER_STARTED_MARK = "corvane:reply-worker-started";

/** What the reply worker says: that it runs, or its answer for one body. */
export type WorkerMessage = BodyAnswer | { started: true };

/** What a worker is to the reader: the few members of a Worker it uses. */
export interface WorkerPort {
  onmessage: ((event: MessageEvent<WorkerMessage>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(message: BodyRequest, transfer: Transferable[]): void;
  terminate(): void;
}

type Outcome = { value: BodyValue } | { thrown: string };
type Waiting = {
  request: BodyRequest;
  decoding: ReplyDecoding<unknown> | undefined;
  resolve(value: BodyValue): void;
  reject(error: Error): void;
  /** For a body the page read itself: what it answered, remembered once the worker holds the body. */
  readHere?: Outcome;
};

export class ReplyWorkerReader implements OffThreadReader {
  private worker: WorkerPort | null = null;
  private started = false;
  private broken = false;
  private nextId = 1;
  private readonly queued: Waiting[] = [];
  private readonly waiting = new Map<number, Waiting>();
  // The last answer at each place, kept in step with the worker's memory of the bodies: the worker
  // answers "the same" only for a place it holds, and it holds the places this holds.
  private readonly answers = new PlaceMemory<Outcome>(REMEMBERED_PLACES);

  constructor(private readonly startWorker: () => WorkerPort) {}

  read(
    place: string,
    body: ArrayBuffer,
    reply: { ok: boolean; status: number },
    decoding: ReplyDecoding<unknown> | undefined,
    remember: boolean,
  ): Promise<BodyValue> {
    const request: BodyRequest = { id: this.nextId++, place, body, ok: reply.ok, status: reply.status, decoding: decoding?.name, remember };
    return new Promise<BodyValue>((resolve, reject) => {
      const entry: Waiting = { request, decoding, resolve, reject };
      if (!this.broken) this.ensureWorker();
      if (this.broken) readHere(entry);
      else if (remember && this.answers.get(place) === undefined) this.readFirst(entry);
      else this.hand(entry);
    });
  }

  private hand(entry: Waiting): void {
    if (this.started) this.post(entry);
    else this.queued.push(entry);
  }

  // The first body at a place has nothing to be compared with, and read here it is parsed once
  // rather than parsed, decoded and written out as text in the worker and parsed again here. Its
  // buffer then goes to the worker, so that the next body at this place is compared there.
  private readFirst(entry: Waiting): void {
    entry.readHere = readHere(entry);
    entry.request.seed = true;
    this.hand(entry);
  }

  private ensureWorker(): void {
    if (this.worker !== null) return;
    try {
      this.worker = this.startWorker();
    } catch {
      this.broken = true;
      return;
    }
    this.worker.onmessage = (event) => this.answered(event.data);
    this.worker.onerror = () => this.fail();
    this.worker.onmessageerror = () => this.fail();
  }

  private post(entry: Waiting): void {
    this.waiting.set(entry.request.id, entry);
    present(this.worker, "the reply worker").postMessage(entry.request, [entry.request.body]);
  }

  private answered(answer: WorkerMessage): void {
    if ("started" in answer) {
      this.started = true;
      performance.mark(REPLY_WORKER_STARTED_MARK);
      for (const entry of this.queued.splice(0)) this.post(entry);
      return;
    }
    const entry = this.waiting.get(answer.id);
    if (entry === undefined) return;
    this.waiting.delete(answer.id);
    const { place, remember } = entry.request;
    if ("seeded" in answer) {
      // Remembered now, in the order the worker's memory took it.
      this.answers.set(place, present(entry.readHere, "the answer of the body read here"));
      return;
    }
    let outcome: Outcome | undefined;
    if ("same" in answer) outcome = this.answers.get(place);
    else if ("thrown" in answer) outcome = { thrown: answer.thrown };
    else if ("body" in answer) outcome = { value: valueOfBody(answer.body) };
    else if ("valueJson" in answer) outcome = { value: valueOfJson(answer.valueJson) };
    else {
      // Told against the value answered last time here, which the worker holds as this does.
      const last = this.answers.get(place);
      outcome =
        last !== undefined && "value" in last && last.value.decoded?.ok
          ? { value: valueOfDelta(last.value.decoded.value, answer.deltaJson) }
          : undefined;
    }
    if (outcome === undefined) {
      entry.reject(new Error("The reply worker answered for a reply it was not given"));
      return;
    }
    if (remember) this.answers.set(place, outcome);
    if ("thrown" in outcome) entry.reject(new Error(outcome.thrown));
    else entry.resolve(outcome.value);
  }

  // A worker that failed to start, or stopped: what it was not yet given is read here, what it held
  // is lost with it and reads as an unreadable body, and from now on every body is read here.
  private fail(): void {
    this.broken = true;
    this.worker?.terminate();
    for (const entry of this.queued.splice(0)) if (entry.readHere === undefined) readHere(entry);
    for (const entry of this.waiting.values())
      if (entry.readHere === undefined) entry.resolve(bodyValue(null, entry.request.ok, entry.request.place, entry.decoding));
    this.waiting.clear();
  }
}

/** Reads `entry`'s body on the page and settles it; the outcome is what a later "the same" answers. */
function readHere(entry: Waiting): Outcome {
  const { body, ok, place } = entry.request;
  try {
    const value = bodyValue(parsedBody(new Uint8Array(body)), ok, place, entry.decoding);
    entry.resolve(value);
    return { value };
  } catch (error) {
    const thrown = error instanceof Error ? error : new Error(String(error));
    entry.reject(thrown);
    return { thrown: thrown.message };
  }
}

/** Large replies are read by the reply worker from now on. */
export function installReplyWorker(): void {
  readLargeRepliesWith(new ReplyWorkerReader(() => new Worker(new URL("./replyWorker.ts", import.meta.url), { type: "module" })));
}
