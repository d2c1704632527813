// Reply and request helpers several domains share; the value readers are in lib/readers.
import { ApiError, apiRequest, type ApiReply, type ApiRequestInit } from "./request";
import { decode, type Decoder } from "./decode";
import { isRecord } from "../lib/readers";

/** The failure of a reply: its error text, "HTTP {status}", the browser's reason, else the fallback. */
export function replyFailure(reply: ApiReply, fallback: string): ApiError {
  return new ApiError(reply, reply.failure ?? fallback);
}

/**
 * A JSON request whose failure is its message: the reply's `error`, else "Request failed ({status})".
 * It always names the body JSON, as the job services expect.
 */
export async function requestJson(path: string, init: ApiRequestInit = {}): Promise<unknown> {
  const reply = await apiRequest(path, { ...init, headers: { "content-type": "application/json", ...init.headers } });
  if (reply.status === 0) throw new Error(reply.failure ?? "Request failed");
  if (!reply.ok) {
    const error = isRecord(reply.data) ? reply.data.error : undefined;
    throw new Error(typeof error === "string" && error.trim() !== "" ? error : "Request failed (" + reply.status + ")");
  }
  return reply.data;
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
