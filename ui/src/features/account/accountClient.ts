// The account session: how a session is found and kept, sign-in, sign-up, reset and sign-out.
// Framework-free, so the React side only subscribes. Where the tokens live is tokenStore.ts,
// the calls to the account server accountServer.ts, their replies accountReplies.ts.
import { createAccountServer } from "./accountServer";
import {
  AuthUnreachableError,
  BROWSER_SIGN_IN_WINDOW_MS,
  PRODUCT,
  linkRefusedMessage,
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
  let state: AccountState = { auth: null, loading: true, unreachable: false, linkOffer: null, linkError: null };
  const listeners = new Set<() => void>();
  let started = false;
  // Session checks run one at a time: two refreshes at once would spend a rotated refresh
  // token twice and sign the user out.
  let queue: Promise<unknown> = Promise.resolve();
  let sharedCheck: Promise<AccountSession | null> | null = null;
  const now = deps.now ?? Date.now;
  // When this page last sent the user to a browser sign-in; a callback link is taken only
  // then, so a link from anywhere else can neither plant a session nor replace one. Any link
  // can be opened by any program, and the browser sign-in carries no state value back to tell
  // ours from a planted one: so a validated link is only offered, naming its account, and
  // stored once the user confirms it.
  let browserSignIn: { since: number } | null = null;
  let offered: { pair: TokenPair; session: AccountSession } | null = null;

  function setState(next: Partial<AccountState>) {
    const signedInAnew = next.auth != null && next.auth.token !== state.auth?.token;
    state = { ...state, ...next };
    // Any sign-in ends the browser sign-in's wait: a link that comes later replaces nothing.
    if (signedInAnew) endBrowserSignIn();
    for (const listener of listeners) listener();
  }

  /** The wait and any offer end; the state's offer goes with them. */
  function endBrowserSignIn(): void {
    browserSignIn = null;
    offered = null;
    state = { ...state, linkOffer: null };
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
   * A plain browser's return pair: checked, then validated with the server before it replaces
   * anything. The session it gives, or null when it was not taken; then the stored session
   * (or its absence) is exactly as it was.
   */
  async function takeReturnPair(pair: TokenPair): Promise<AccountSession | null> {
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
    if (browserSignIn === null) return false;
    const waited = now() - browserSignIn.since;
    if (waited >= 0 && waited <= BROWSER_SIGN_IN_WINDOW_MS) return true;
    browserSignIn = null;
    return false;
  }

  /** Why a callback's pair cannot be offered, or its validated session. */
  async function checkLinkPair(pair: TokenPair): Promise<{ session: AccountSession & { user: { email: string } } } | { refused: string }> {
    const accessProblem = tokenProblem(pair.accessToken);
    if (accessProblem !== null) return { refused: `its token cannot be used (${accessProblem})` };
    const refreshProblem = tokenProblem(pair.refreshToken);
    if (refreshProblem !== null) return { refused: `its refresh token cannot be used (${refreshProblem})` };
    const checked = await server.validate(pair.accessToken);
    if (checked.kind === "unreachable") return { refused: "the account server could not be reached to check it" };
    if (checked.kind !== "ok") return { refused: "the account server does not accept it" };
    const email = checked.value.user?.email;
    // The user confirms the account by its address; one that names none cannot be confirmed.
    if (email === undefined || email === "") return { refused: "the account server named no e-mail address for it" };
    return { session: { ...checked.value, user: { ...checked.value.user, email } } };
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
    setState({ auth, loading: false, unreachable: false, linkError: null });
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
      return settle(exclusive(async () => (await takeReturnPair(browserReturn)) ?? findValidAuth()));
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
      endBrowserSignIn();
      setState({ auth: null, loading: false, unreachable: false, linkError: null });
    },

    /** Browser sign-in with a provider ("github", "google"). */
    login(provider: string): void {
      const query = new URLSearchParams({ product: PRODUCT });
      if (!desktop) query.set("returnUrl", deps.returnUrl());
      const address = server.url("/auth/" + encodeURIComponent(provider)) + "?" + query.toString();
      if (desktop) {
        browserSignIn = { since: now() };
        setState({ linkError: null });
        deps.openExternal(address).catch(() => undefined);
      } else {
        deps.navigate(address);
      }
    },

    /**
     * Links handed to the desktop application. The first callback link among them is taken
     * only while a browser sign-in of this page is pending and nothing is offered yet; once
     * the server has validated it, it is offered for confirmation, naming its account. A link
     * the server refuses is reported and the wait goes on, so a junk link cannot make the
     * genuine one after it be ignored. Any other link is ignored.
     */
    async takeDeepLinks(links: readonly string[]): Promise<void> {
      const pair = pairFromDeepLinks(links);
      if (pair === null) return;
      await exclusive(async () => {
        const wait = browserSignIn;
        if (offered !== null || !browserSignInPending()) return;
        const checked = await checkLinkPair(pair);
        // The wait may have ended meanwhile (another sign-in, a cancel), or begun anew.
        if (browserSignIn !== wait || offered !== null) return;
        if ("refused" in checked) {
          setState({ linkError: linkRefusedMessage(checked.refused) });
          return;
        }
        offered = { pair, session: checked.session };
        setState({ linkOffer: { email: checked.session.user.email }, linkError: null });
      });
    },

    /** "Continue": the offered pair is stored and signs in; a store that refuses it is reported. */
    async confirmLinkSignIn(): Promise<void> {
      const offer = offered;
      if (offer === null) return;
      endBrowserSignIn();
      try {
        await exclusive(() => tokens.storeTokens(offer.pair));
      } catch (error) {
        setState({ linkError: error instanceof Error ? error.message : String(error) });
        return;
      }
      setState({ auth: offer.session, loading: false, unreachable: false, linkError: null });
    },

    /** "Cancel": back to the sign-in form with nothing stored. */
    cancelLinkSignIn(): void {
      endBrowserSignIn();
      setState({ linkError: null });
    },
  };
}

export type AccountController = ReturnType<typeof createAccountController>;
