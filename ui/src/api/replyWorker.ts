// The reply worker: large reply bodies are compared, parsed and decoded here, away from the page's
// frames (see replyBody.ts). It tells the page it runs once it has started, so the page hands it
// no body before it knows the worker loaded.
import { bodyAnswerer, type BodyRequest } from "./replyBody";
import { offThreadDecodings } from "./replyDecodings";

interface WorkerScope {
  onmessage: ((event: MessageEvent<BodyRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

// This file runs as the worker, whose global scope the page's DOM types do not describe.
declare const self: WorkerScope;
const answer = bodyAnswerer(offThreadDecodings);

self.onmessage = (event) => {
  const given = answer(event.data);
  self.postMessage(given, "body" in given ? [given.body] : []);
};
self.postMessage({ started: true }, []);
