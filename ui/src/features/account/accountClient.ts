// The account session: how a session is found and kept, sign-in, sign-up, reset and sign-out.
// Framework-free, so the React side only subscribes. Where the tokens live is tokenStore.ts,
// the calls to the account server accountServer.ts, their replies accountReplies.ts.
import { createAccountServer } from "./accountServer";
import {
  AuthUnreachableError,
  BROWSER_SIGN_IN_WINDOW_MS,
  PRODUCT,
  tokenProblem,
  type AccountDeps,
  type AccountSession,
  type AccountState,
  type FormBody,
  type Registration,
  type TokenPair,
} from "./accountTypes";
import { pairFromDeepLinks } from "./deepLinks";
import { createTokenStore } from "./tokenStore";

export * from "./accountTypes";
export { pairFromDeepLinks } from "./deepLinks";

export function createAccountController(deps: AccountDeps) {
  const desktop = deps.shared !== null;
  const tokens = createTokenStore(deps.storage, deps.shared);
  const server = createAccountServer(deps);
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

  /** The valid session, null for signed out; throws AuthUnreachableError or a store failure. */
  async function findValidAuth(): Promise<AccountSession | null> {
    await tokens.adoptSharedRecord();
    const access = tokens.accessToken();
    if (access === null) return null;
    const checked = await server.validate(access);
    if (checked.kind === "ok") return checked.value;
    if (checked.kind === "unreachable") throw new AuthUnreachableError();
    if (checked.kind === "unusable") {
      // No server will ever take it: the user signs in again instead of seeing a splash
      // that blames the connection for ever.
      await tokens.clearTokens();
      return null;
    }
    const refreshToken = tokens.currentRefreshToken();
    if (refreshToken === null) {
      await tokens.clearTokens();
      return null;
    }
    const renewed = await server.refresh(refreshToken);
    if (renewed.kind === "unreachable") throw new AuthUnreachableError();
    if (renewed.kind === "rejected" || renewed.kind === "unusable") {
      await tokens.clearTokens();
      return null;
    }
    await tokens.storeTokens(renewed.value);
    const again = await server.validate(renewed.value.accessToken);
    if (again.kind === "ok") return again.value;
    if (again.kind === "unreachable") throw new AuthUnreachableError();
    if (again.kind === "unusable") await tokens.clearTokens();
    return null;
  }

  /**
   * A pair from a callback link or a browser return: checked, then validated with the server
   * before it replaces anything. The session it gives, or null when it was not taken; then
   * the stored session (or its absence) is exactly as it was.
   */
  async function takeLinkPair(pair: TokenPair): Promise<AccountSession | null> {
    if (tokenProblem(pair.accessToken) !== null || tokenProblem(pair.refreshToken) !== null) return null;
    const checked = await server.validate(pair.accessToken);
    if (checked.kind !== "ok") return null;
    try {
      await tokens.storeTokens(pair);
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
      await tokens.storeTokens(pair);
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

  async function signInWith(path: string, body: FormBody, fallback: string): Promise<void> {
    const pair = await server.signInPair(path, { ...body, product: PRODUCT }, fallback);
    const auth = await storeThenCheck(pair);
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

    registerWithEmail({ email, password, displayName, privacyAccepted, marketingOptIn }: Registration): Promise<void> {
      const named: FormBody = displayName !== undefined && displayName !== "" ? { displayName } : {};
      return signInWith("/auth/register", { email, password, privacyAccepted, marketingOptIn, ...named }, "Registration failed");
    },

    async requestPasswordReset(email: string): Promise<void> {
      await server.postForm("/auth/forgot-password", { email, product: PRODUCT }, "Password reset request failed");
    },

    async logout(): Promise<void> {
      const refreshToken = tokens.currentRefreshToken();
      if (refreshToken !== null) await server.logout(refreshToken);
      await tokens.clearTokens();
      setState({ auth: null, loading: false, unreachable: false });
    },

    /** Browser sign-in with a provider ("github", "google"). */
    login(provider: string): void {
      const query = new URLSearchParams({ product: PRODUCT });
      if (!desktop) query.set("returnUrl", deps.returnUrl());
      const address = server.url("/auth/" + encodeURIComponent(provider)) + "?" + query.toString();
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
