// Reply and request helpers several domains share; the value readers are in lib/readers.
import { ApiError, type ApiReply } from "./request";
import { decode, type Decoder } from "./decode";
import { isRecord } from "../lib/readers";

/** The failure of a reply: its error text, "HTTP {status}", the browser's reason, else the fallback. */
export function replyFailure(reply: ApiReply, fallback: string): ApiError {
  return new ApiError(reply, reply.failure ?? fallback);
}

/** The failure of a 2xx reply that lacks what the screen needs: its `error` when it gives one, else the fallback. */
export function incompleteReply(data: unknown, fallback: string): Error {
  const error = isRecord(data) ? data.error : undefined;
  return new Error(typeof error === "string" && error.trim() !== "" ? error : fallback);
}

/**
 * A 2xx reply decoded. One that does not decode fails with its own `error` when it gives one,
 * else with the operation's sentence and what was wrong with the reply.
 */
export function decodedReply<T>(data: unknown, decoder: Decoder<T>, fallback: string): T {
  const result = decode(data, decoder);
  if (result.ok) return result.value;
  const error = isRecord(data) ? data.error : undefined;
  throw new Error(typeof error === "string" && error.trim() !== "" ? error : fallback + " (" + result.error + ")");
}
