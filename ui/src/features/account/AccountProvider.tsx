import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import {
  clearSharedAuth,
  deepLinkIsRegistered,
  deepLinkRegister,
  isNative,
  onDeepLink,
  readSharedAuth,
  shellOpen,
  writeSharedAuth,
} from "../../native/commands";
import {
  DEEP_LINK_SCHEME,
  PERIODIC_CHECK_MS,
  createAccountController,
  type AccountController,
  type AccountState,
  type TokenPair,
} from "./accountClient";
import { resolveAuthServerBase } from "./authServer";

export function createPageAccountController(win: Window = window): AccountController {
  const native = isNative();
  return createAccountController({
    authServer: resolveAuthServerBase(win, native),
    fetch: (input, init) => win.fetch(input, init),
    storage: win.localStorage,
    shared: native ? { read: readSharedAuth, write: writeSharedAuth, clear: clearSharedAuth } : null,
    openExternal: shellOpen,
    navigate: (address) => win.location.assign(address),
    returnUrl: () => win.location.origin + win.location.pathname,
  });
}

/** A plain browser's return from the sign-in page: the pair, with the query dropped from the address. */
function takeBrowserReturn(win: Window): TokenPair | null {
  const query = new URLSearchParams(win.location.search);
  const accessToken = query.get("token");
  const refreshToken = query.get("refresh");
  if (accessToken === null || refreshToken === null) return null;
  win.history.replaceState(win.history.state, "", win.location.pathname);
  return accessToken !== "" && refreshToken !== "" ? { accessToken, refreshToken } : null;
}

// The link that started the program is not asked for: no browser sign-in of this page can
// be waiting for it, so it could only be a link someone else made.
async function followDeepLinks(controller: AccountController, alive: () => boolean): Promise<() => void> {
  const handle = (links: string[]) => {
    if (alive()) void controller.takeDeepLinks(links);
  };
  try {
    if (!(await deepLinkIsRegistered(DEEP_LINK_SCHEME))) await deepLinkRegister(DEEP_LINK_SCHEME);
  } catch {
    // Registration is a convenience; the running instance still gets links handed over.
  }
  try {
    return await onDeepLink(handle);
  } catch {
    return () => {}; // no deep links then
  }
}

interface AccountContextValue {
  controller: AccountController;
  state: AccountState;
}

const AccountContext = createContext<AccountContextValue | null>(null);

export function AccountProvider({ controller: given, children }: { controller?: AccountController; children: ReactNode }) {
  const controller = useMemo(() => given ?? createPageAccountController(), [given]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    void controller.start(isNative() ? null : takeBrowserReturn(window));
  }, [controller]);

  useEffect(() => {
    if (!isNative()) return;
    let alive = true;
    let stop: (() => void) | undefined;
    void followDeepLinks(controller, () => alive).then((unlisten) => {
      if (alive) stop = unlisten;
      else unlisten();
    });
    return () => {
      alive = false;
      stop?.();
    };
  }, [controller]);

  const signedIn = state.auth !== null && !state.loading;
  useEffect(() => {
    if (!signedIn) return;
    const check = () => void controller.periodicCheck();
    const onVisibility = () => {
      if (document.visibilityState === "visible") check();
    };
    const timer = window.setInterval(check, PERIODIC_CHECK_MS);
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [controller, signedIn]);

  const value = useMemo(() => ({ controller, state }), [controller, state]);
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}

export function useAccount(): AccountState & Omit<AccountController, "getState" | "subscribe" | "getValidAuth" | "takeDeepLinks"> {
  const context = useContext(AccountContext);
  if (context === null) throw new Error("useAccount needs an AccountProvider");
  const { controller, state } = context;
  return {
    ...state,
    start: controller.start,
    retry: controller.retry,
    periodicCheck: controller.periodicCheck,
    login: controller.login,
    loginWithEmail: controller.loginWithEmail,
    registerWithEmail: controller.registerWithEmail,
    requestPasswordReset: controller.requestPasswordReset,
    logout: controller.logout,
    confirmLinkSignIn: controller.confirmLinkSignIn,
    cancelLinkSignIn: controller.cancelLinkSignIn,
  };
}
