// The account session: where the tokens live, how a session is found and kept, sign-in,
// sign-up, reset and sign-out. Framework-free, so the React side only subscribes.

export const PRODUCT = "corvane";
export const DEEP_LINK_SCHEME = "corvane";
export const TOKEN_KEYS = { accessToken: "corvane_access_token", refreshToken: "corvane_refresh_token" } as const;

export const UNREACHABLE_MESSAGE = "Can't reach the account server. Check your connection and try again.";
export const PERSIST_FAILED_MESSAGE = "Could not persist authentication credentials in the OS credential store";
// The store's reason goes on a second line, with what the user can do about it.
export function persistFailedMessage(reason: string | null): string {
  if (!reason) return PERSIST_FAILED_MESSAGE;
  return `${PERSIST_FAILED_MESSAGE}\n${reason.replace(/\.$/, "")}. Unlock your desktop's keyring (or start a Secret Service), then sign in again.`;
}
export const LEGACY_NO_ACCESS_MESSAGE = "Legacy refresh credential has no access token";

const AUTH_TIMEOUT_MS = 10_000;
export const PERIODIC_CHECK_MS = 600_000;
/** How long after "Continue with …" the browser sign-in's callback link is taken. */
export const BROWSER_SIGN_IN_WINDOW_MS = 600_000;
export const MAX_TOKEN_LENGTH = 8192;

export class AuthUnreachableError extends Error {
  constructor() {
    super(UNREACHABLE_MESSAGE);
    this.name = "AuthUnreachableError";
  }
}

export interface AccountUser {
  id?: string;
  email?: string;
}

export interface AccountSession {
  /** Null when the validation reply named no user. */
  user: AccountUser | null;
  emailVerified: boolean;
  token: string;
}

export interface AccountState {
  auth: AccountSession | null;
  loading: boolean;
  unreachable: boolean;
}

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

// "unusable": the request could not even be built (a token no HTTP header can carry); the
// server was never asked, so this is neither its refusal nor its absence.
type Outcome<T> = { kind: "ok"; value: T } | { kind: "rejected" } | { kind: "unreachable" } | { kind: "unusable" };

export interface SharedAuthStore {
  read(): Promise<string | null>;
  write(content: string): Promise<boolean>;
  clear(): Promise<boolean>;
}

export interface AccountDeps {
  /** The account server's base URL, without a trailing "/". */
  authServer: string;
  fetch: typeof fetch;
  storage: Storage;
  /** Present in the desktop application: the OS credential store. */
  shared: SharedAuthStore | null;
  /** Opens an address in the default browser (desktop). */
  openExternal(url: string): Promise<void>;
  /** Sends the page to an address (plain browser). */
  navigate(url: string): void;
  /** The page's origin and path, for the browser sign-in's return. */
  returnUrl(): string;
  /** Milliseconds of the clock that times the browser sign-in; Date.now by default. */
  now?(): number;
}

/** Why a token cannot travel in an HTTP header, or null when it can. */
export function tokenProblem(token: string): string | null {
  if (token.trim() === "") return "it is empty";
  if (token.length > MAX_TOKEN_LENGTH) return "it is longer than 8 KiB";
  for (let i = 0; i < token.length; i++) {
    const code = token.charCodeAt(i);
    if (code < 0x20 || code === 0x7f) return "it holds a control character";
    if (code > 0x7e) return "it holds a character that is not ASCII";
  }
  return null;
}

function isText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function storageGet(storage: Storage, key: string): string | null {
  try {
    const value = storage.getItem(key);
    return value === "" ? null : value;
  } catch {
    return null;
  }
}

function storageSet(storage: Storage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Storage that refuses writes leaves the session in memory for this page only.
  }
}

function storageRemove(storage: Storage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // nothing to remove then
  }
}

function sessionFrom(reply: Record<string, unknown>, token: string): AccountSession {
  const rawUser = reply.user;
  let user: AccountUser | null = null;
  if (typeof rawUser === "object" && rawUser !== null) {
    const { id, email } = rawUser as Record<string, unknown>;
    user = {
      id: typeof id === "string" ? id : typeof id === "number" ? String(id) : undefined,
      email: typeof email === "string" ? email : undefined,
    };
  }
  return { user, emailVerified: reply.emailVerified === true, token };
}

function isUnreachableStatus(status: number): boolean {
  return status >= 500 || status === 408 || status === 429;
}

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return JSON.parse(text) as unknown;
}

export function createAccountController(deps: AccountDeps) {
  const { storage, shared } = deps;
  const desktop = shared !== null;
  let memoryRefresh: string | null = null;
  let state: AccountState = { auth: null, loading: true, unreachable: false };
  const listeners = new Set<() => void>();
  let started = false;
  // Session checks run one at a time: two refreshes at once would spend a rotated refresh
  // token twice and sign the user out.
  let queue: Promise<unknown> = Promise.resolve();
  let sharedCheck: Promise<AccountSession | null> | null = null;
  const now = deps.now ?? Date.now;
  // When this page last sent the user to a browser sign-in; a callback link is taken only
  // then, so a link from anywhere else can neither plant a session nor replace one.
  let browserSignInSince: number | null = null;

  function setState(next: Partial<AccountState>) {
    state = { ...state, ...next };
    for (const listener of listeners) listener();
  }

  function exclusive<T>(work: () => Promise<T>): Promise<T> {
    const run = queue.then(work, work);
    queue = run.catch(() => undefined);
    return run;
  }

  function url(path: string): string {
    return deps.authServer + path;
  }

  // --- tokens -------------------------------------------------------------------

  function currentRefreshToken(): string | null {
    return desktop ? memoryRefresh : storageGet(storage, TOKEN_KEYS.refreshToken);
  }

  async function storeTokens(pair: TokenPair): Promise<void> {
    if (shared !== null) {
      const content = JSON.stringify({ accessToken: pair.accessToken, refreshToken: pair.refreshToken });
      const written = await shared.write(content).catch((error: unknown) => {
        throw new Error(persistFailedMessage(error instanceof Error ? error.message : String(error)));
      });
      if (!written) throw new Error(PERSIST_FAILED_MESSAGE);
      memoryRefresh = pair.refreshToken;
      storageSet(storage, TOKEN_KEYS.accessToken, pair.accessToken);
      storageRemove(storage, TOKEN_KEYS.refreshToken);
      return;
    }
    storageSet(storage, TOKEN_KEYS.accessToken, pair.accessToken);
    storageSet(storage, TOKEN_KEYS.refreshToken, pair.refreshToken);
  }

  async function clearTokens(): Promise<void> {
    memoryRefresh = null;
    storageRemove(storage, TOKEN_KEYS.accessToken);
    storageRemove(storage, TOKEN_KEYS.refreshToken);
    if (shared !== null) await shared.clear().catch(() => false);
  }

  async function adoptSharedRecord(): Promise<void> {
    if (shared === null) return;
    let record: Record<string, unknown> | null = null;
    try {
      const text = await shared.read();
      const parsed: unknown = text === null ? null : JSON.parse(text);
      record = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : null;
    } catch {
      record = null;
    }
    if (record !== null && isText(record.accessToken)) {
      storageSet(storage, TOKEN_KEYS.accessToken, record.accessToken);
      memoryRefresh = isText(record.refreshToken) ? record.refreshToken : null;
      storageRemove(storage, TOKEN_KEYS.refreshToken);
      return;
    }
    const legacy = storageGet(storage, TOKEN_KEYS.refreshToken);
    if (legacy === null) {
      memoryRefresh = null;
      return;
    }
    try {
      const access = storageGet(storage, TOKEN_KEYS.accessToken);
      if (access === null) throw new Error(LEGACY_NO_ACCESS_MESSAGE);
      await storeTokens({ accessToken: access, refreshToken: legacy });
    } catch {
      memoryRefresh = null;
    } finally {
      storageRemove(storage, TOKEN_KEYS.refreshToken);
    }
  }

  // --- account server -----------------------------------------------------------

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
    const reply = called.value;
    if (typeof reply !== "object" || reply === null || (reply as Record<string, unknown>).valid !== true) {
      return { kind: "rejected" };
    }
    return { kind: "ok", value: sessionFrom(reply as Record<string, unknown>, accessToken) };
  }

  async function refresh(refreshToken: string): Promise<Outcome<TokenPair>> {
    const called = await callForReply(
      "/auth/refresh",
      { method: "POST", body: JSON.stringify({ refreshToken }) },
      { "Content-Type": "application/json" },
    );
    if (called.kind !== "ok") return called;
    const reply = called.value;
    const { accessToken, refreshToken: next } = (typeof reply === "object" && reply !== null ? reply : {}) as Record<
      string,
      unknown
    >;
    // A 2xx without a new pair cannot be stored; the old refresh token may already be spent.
    if (!isText(accessToken) || !isText(next)) return { kind: "rejected" };
    return { kind: "ok", value: { accessToken, refreshToken: next } };
  }

  /** The valid session, null for signed out; throws AuthUnreachableError or a store failure. */
  async function findValidAuth(): Promise<AccountSession | null> {
    await adoptSharedRecord();
    const access = storageGet(storage, TOKEN_KEYS.accessToken);
    if (access === null) return null;
    const checked = await validate(access);
    if (checked.kind === "ok") return checked.value;
    if (checked.kind === "unreachable") throw new AuthUnreachableError();
    if (checked.kind === "unusable") {
      // No server will ever take it: the user signs in again instead of seeing a splash
      // that blames the connection for ever.
      await clearTokens();
      return null;
    }
    const refreshToken = currentRefreshToken();
    if (refreshToken === null) {
      await clearTokens();
      return null;
    }
    const renewed = await refresh(refreshToken);
    if (renewed.kind === "unreachable") throw new AuthUnreachableError();
    if (renewed.kind === "rejected" || renewed.kind === "unusable") {
      await clearTokens();
      return null;
    }
    await storeTokens(renewed.value);
    const again = await validate(renewed.value.accessToken);
    if (again.kind === "ok") return again.value;
    if (again.kind === "unreachable") throw new AuthUnreachableError();
    if (again.kind === "unusable") await clearTokens();
    return null;
  }

  /**
   * A pair from a callback link or a browser return: checked, then validated with the server
   * before it replaces anything. The session it gives, or null when it was not taken; then
   * the stored session (or its absence) is exactly as it was.
   */
  async function takeLinkPair(pair: TokenPair): Promise<AccountSession | null> {
    if (tokenProblem(pair.accessToken) !== null || tokenProblem(pair.refreshToken) !== null) return null;
    const checked = await validate(pair.accessToken);
    if (checked.kind !== "ok") return null;
    try {
      await storeTokens(pair);
    } catch {
      return null;
    }
    return checked.value;
  }

  /** One check for every caller that asks while it runs. */
  function getValidAuth(): Promise<AccountSession | null> {
    if (sharedCheck === null) {
      sharedCheck = exclusive(findValidAuth).finally(() => {
        sharedCheck = null;
      });
    }
    return sharedCheck;
  }

  /** Stores a pair, then checks it, after any check already running. */
  function storeThenCheck(pair: TokenPair): Promise<AccountSession | null> {
    return exclusive(async () => {
      await storeTokens(pair);
      return findValidAuth();
    });
  }

  /** Whether a browser sign-in this page started is waiting for its callback. */
  function browserSignInPending(): boolean {
    if (browserSignInSince === null) return false;
    const waited = now() - browserSignInSince;
    if (waited >= 0 && waited <= BROWSER_SIGN_IN_WINDOW_MS) return true;
    browserSignInSince = null;
    return false;
  }

  function settle(pending: Promise<AccountSession | null>): Promise<void> {
    return pending.then(
      (auth) => setState({ auth, loading: false, unreachable: false }),
      (error: unknown) => setState({ auth: null, loading: false, unreachable: error instanceof AuthUnreachableError }),
    );
  }

  // --- sign-in forms --------------------------------------------------------------

  async function postForm(path: string, body: Record<string, unknown>, fallback: string): Promise<unknown> {
    const response = await deps.fetch(url(path), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      redirect: "error",
      cache: "no-store",
    });
    const text = await response.text();
    if (!response.ok) {
      let error: unknown;
      try {
        error = (JSON.parse(text) as Record<string, unknown> | null)?.error;
      } catch {
        error = undefined;
      }
      throw new Error(isText(error) ? error : fallback);
    }
    return JSON.parse(text) as unknown;
  }

  async function signInWith(path: string, body: Record<string, unknown>, fallback: string): Promise<void> {
    const reply = await postForm(path, { ...body, product: PRODUCT }, fallback);
    const { accessToken, refreshToken } = (typeof reply === "object" && reply !== null ? reply : {}) as Record<
      string,
      unknown
    >;
    if (!isText(accessToken) || !isText(refreshToken)) throw new Error(fallback);
    const auth = await storeThenCheck({ accessToken, refreshToken });
    setState({ auth, loading: false, unreachable: false });
  }

  return {
    getState: (): AccountState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getValidAuth,

    /**
     * The first use of the state starts the first check; later calls do nothing. A plain
     * browser's return pair is taken only when the server validates it; otherwise the start
     * finds the session as if it had not come.
     */
    start(browserReturn: TokenPair | null = null): Promise<void> {
      if (started) return Promise.resolve();
      started = true;
      if (browserReturn === null) return settle(getValidAuth());
      return settle(exclusive(async () => (await takeLinkPair(browserReturn)) ?? findValidAuth()));
    },

    retry(): Promise<void> {
      setState({ loading: true, unreachable: false });
      return settle(getValidAuth());
    },

    /** Focus, visibility and the timer: replaces the state only for another session or none. */
    async periodicCheck(): Promise<void> {
      if (state.loading || state.auth === null) return;
      let next: AccountSession | null;
      try {
        next = await getValidAuth();
      } catch {
        return;
      }
      const current = state.auth;
      if (current === null) return;
      if (next === null || next.token !== current.token || next.user?.id !== current.user?.id) {
        setState({ auth: next, loading: false, unreachable: false });
      }
    },

    loginWithEmail(email: string, password: string): Promise<void> {
      return signInWith("/auth/login", { email, password }, "Login failed");
    },

    registerWithEmail(fields: {
      email: string;
      password: string;
      displayName?: string;
      privacyAccepted: boolean;
      marketingOptIn: boolean;
    }): Promise<void> {
      const body: Record<string, unknown> = {
        email: fields.email,
        password: fields.password,
        privacyAccepted: fields.privacyAccepted,
        marketingOptIn: fields.marketingOptIn,
      };
      if (fields.displayName !== undefined && fields.displayName !== "") body.displayName = fields.displayName;
      return signInWith("/auth/register", body, "Registration failed");
    },

    async requestPasswordReset(email: string): Promise<void> {
      await postForm("/auth/forgot-password", { email, product: PRODUCT }, "Password reset request failed");
    },

    async logout(): Promise<void> {
      const refreshToken = currentRefreshToken();
      if (refreshToken !== null) {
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
      await clearTokens();
      setState({ auth: null, loading: false, unreachable: false });
    },

    /** Browser sign-in with a provider ("github", "google"). */
    login(provider: string): void {
      const query = new URLSearchParams({ product: PRODUCT });
      if (!desktop) query.set("returnUrl", deps.returnUrl());
      const address = url("/auth/" + encodeURIComponent(provider)) + "?" + query.toString();
      if (desktop) {
        browserSignInSince = now();
        deps.openExternal(address).catch(() => undefined);
      } else {
        deps.navigate(address);
      }
    },

    /**
     * Links handed to the desktop application. The first callback link among them is taken
     * only while a browser sign-in of this page is pending, and ends that wait; its pair then
     * signs in once the server has validated it. Any other link is ignored.
     */
    async takeDeepLinks(links: readonly string[]): Promise<void> {
      const pair = pairFromDeepLinks(links);
      if (pair === null || !browserSignInPending()) return;
      browserSignInSince = null;
      const auth = await exclusive(() => takeLinkPair(pair));
      if (auth !== null) setState({ auth, loading: false, unreachable: false });
    },
  };
}

export type AccountController = ReturnType<typeof createAccountController>;

/** The first "corvane://auth" callback link with both tokens, or null. */
export function pairFromDeepLinks(links: readonly string[]): TokenPair | null {
  for (const link of links) {
    let parsed: URL;
    try {
      parsed = new URL(link);
    } catch {
      continue;
    }
    if (parsed.protocol !== DEEP_LINK_SCHEME + ":" || parsed.hostname !== "auth") continue;
    if (!["", "/", "/callback"].includes(parsed.pathname)) continue;
    const accessToken = parsed.searchParams.get("token");
    const refreshToken = parsed.searchParams.get("refresh");
    if (isText(accessToken) && isText(refreshToken)) return { accessToken, refreshToken };
  }
  return null;
}
