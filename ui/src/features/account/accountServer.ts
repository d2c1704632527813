// The calls to the account server. Session calls (validate, refresh) answer with an outcome:
// no answer or a server-side status is "unreachable", any other refusal "rejected". Form calls
// (sign-in, sign-up, reset) throw the server's error text or the form's own sentence.
import { decode } from "../../api/decode";
import { refusalText, tokenPair, validation } from "./accountReplies";
import { AUTH_TIMEOUT_MS, tokenProblem, type AccountDeps, type AccountSession, type FormBody, type TokenPair } from "./accountTypes";

// "unusable": the request could not even be built (a token no HTTP header can carry); the
// server was never asked, so this is neither its refusal nor its absence.
export type Outcome<T> = { kind: "ok"; value: T } | { kind: "rejected" } | { kind: "unreachable" } | { kind: "unusable" };

function isUnreachableStatus(status: number): boolean {
  return status >= 500 || status === 408 || status === 429;
}

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return JSON.parse(text) as unknown;
}

export function createAccountServer(deps: Pick<AccountDeps, "authServer" | "fetch">) {
  function url(path: string): string {
    return deps.authServer + path;
  }

  /** The JSON reply of a session call: unreachable on no answer or a server-side status. */
  async function callForReply(path: string, init: RequestInit, headers: Record<string, string>): Promise<Outcome<unknown>> {
    let built: Headers;
    try {
      built = new Headers(headers);
    } catch {
      return { kind: "unusable" };
    }
    let response: Response;
    try {
      response = await deps.fetch(url(path), {
        ...init,
        headers: built,
        redirect: "error",
        cache: "no-store",
        signal: AbortSignal.timeout(AUTH_TIMEOUT_MS),
      });
    } catch {
      // Network failure, time-out, or a redirect the browser refused to follow.
      return { kind: "unreachable" };
    }
    if (!response.ok) return isUnreachableStatus(response.status) ? { kind: "unreachable" } : { kind: "rejected" };
    try {
      return { kind: "ok", value: await readJson(response) };
    } catch {
      return { kind: "rejected" };
    }
  }

  async function validate(accessToken: string): Promise<Outcome<AccountSession>> {
    if (tokenProblem(accessToken) !== null) return { kind: "unusable" };
    const called = await callForReply("/auth/validate", {}, { Authorization: "Bearer " + accessToken });
    if (called.kind !== "ok") return called;
    const reply = decode(called.value, validation);
    if (!reply.ok || reply.value.valid !== true) return { kind: "rejected" };
    return { kind: "ok", value: { user: reply.value.user, emailVerified: reply.value.emailVerified === true, token: accessToken } };
  }

  async function refresh(refreshToken: string): Promise<Outcome<TokenPair>> {
    const called = await callForReply(
      "/auth/refresh",
      { method: "POST", body: JSON.stringify({ refreshToken }) },
      { "Content-Type": "application/json" },
    );
    if (called.kind !== "ok") return called;
    // A 2xx without a new pair cannot be stored; the old refresh token may already be spent.
    const pair = decode(called.value, tokenPair);
    return pair.ok ? { kind: "ok", value: pair.value } : { kind: "rejected" };
  }

  /** A form's JSON reply; a refusal throws the server's error text, else `fallback`. */
  async function postForm(path: string, body: FormBody, fallback: string): Promise<unknown> {
    const response = await deps.fetch(url(path), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      redirect: "error",
      cache: "no-store",
    });
    const text = await response.text();
    if (!response.ok) throw new Error(refusalText(text) ?? fallback);
    return JSON.parse(text) as unknown;
  }

  /** The pair a sign-in form gives; a reply without both tokens throws `fallback`. */
  async function signInPair(path: string, body: FormBody, fallback: string): Promise<TokenPair> {
    const pair = decode(await postForm(path, body, fallback), tokenPair);
    if (!pair.ok) throw new Error(fallback);
    return pair.value;
  }

  /** Ends the session on the server; no answer is no matter, the tokens go here anyway. */
  async function logout(refreshToken: string): Promise<void> {
    await deps
      .fetch(url("/auth/logout"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refreshToken }),
        redirect: "error",
        cache: "no-store",
        signal: AbortSignal.timeout(AUTH_TIMEOUT_MS),
      })
      .catch(() => undefined);
  }

  return { url, validate, refresh, postForm, signInPair, logout };
}
