// The account session: how a session is found and kept, sign-in, sign-up, reset and sign-out.
// Framework-free, so the React side only subscribes. Where the tokens live is tokenStore.ts,
// the calls to the account server accountServer.ts, their replies accountReplies.ts, the checks
// that find the session sessionChecks.ts and the browser sign-in's wait browserSignIn.ts.
import { createAccountServer } from "./accountServer";
import {
  AuthUnreachableError,
  PRODUCT,
  linkRefusedMessage,
  type AccountDeps,
  type AccountSession,
  type AccountState,
  type TokenPair,
} from "./accountTypes";
import { checkLinkPair, createBrowserSignInWait } from "./browserSignIn";
import { pairFromDeepLinks } from "./deepLinks";
import { createSessionChecks } from "./sessionChecks";
import { createSignInForms } from "./signInForms";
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
  const checks = createSessionChecks(tokens, server);
  const { exclusive, findValidAuth, getValidAuth } = checks;
  const browserSignIn = createBrowserSignInWait(deps.now ?? Date.now);

  function setState(next: Partial<AccountState>) {
    const signedInAnew = next.auth != null && next.auth.token !== state.auth?.token;
    state = { ...state, ...next };
    // Any sign-in ends the browser sign-in's wait: a link that comes later replaces nothing.
    if (signedInAnew) endBrowserSignIn();
    for (const listener of listeners) listener();
  }

  /** The wait and any offer end; the state's offer goes with them. */
  function endBrowserSignIn(): void {
    browserSignIn.end();
    state = { ...state, linkOffer: null };
  }

  function settle(pending: Promise<AccountSession | null>): Promise<void> {
    return pending.then(
      (auth) => setState({ auth, loading: false, unreachable: false }),
      (error: unknown) => setState({ auth: null, loading: false, unreachable: error instanceof AuthUnreachableError }),
    );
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
      return settle(exclusive(async () => (await checks.takeReturnPair(browserReturn)) ?? findValidAuth()));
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

    ...createSignInForms({
      server,
      storeThenCheck: checks.storeThenCheck,
      signedIn: (auth) => setState({ auth, loading: false, unreachable: false, linkError: null }),
    }),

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
        browserSignIn.begin();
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
        const wait = browserSignIn.current();
        if (browserSignIn.offered() !== null || !browserSignIn.pending()) return;
        const checked = await checkLinkPair(server, pair);
        // The wait may have ended meanwhile (another sign-in, a cancel), or begun anew.
        if (browserSignIn.current() !== wait || browserSignIn.offered() !== null) return;
        if ("refused" in checked) {
          setState({ linkError: linkRefusedMessage(checked.refused) });
          return;
        }
        browserSignIn.offer({ pair, session: checked.session });
        setState({ linkOffer: { email: checked.session.user.email }, linkError: null });
      });
    },

    /** "Continue": the offered pair is stored and signs in; a store that refuses it is reported. */
    async confirmLinkSignIn(): Promise<void> {
      const offer = browserSignIn.offered();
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
