// The reply worker: large reply bodies are compared, parsed and decoded here, away from the page's
// frames (see replyBody.ts). It tells the page it runs once it has started, so the page hands it
// no body before it knows the worker loaded.
import { bodyAnswerer, type BodyRequest } from "./replyBody";
import { offThreadDecodings } from "./replyDecodings";

interface WorkerScope {
  onmessage: ((event: MessageEvent<BodyRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const answer = bodyAnswerer(offThreadDecodings);

scope.onmessage = (event) => {
  const given = answer(event.data);
  scope.postMessage(given, "body" in given ? [given.body] : []);
};
scope.postMessage({ started: true }, []);
