// Finding the valid session with the account server, one check at a time: two refreshes at once
// would spend a rotated refresh token twice and sign the user out.
import type { createAccountServer } from "./accountServer";
import { AuthUnreachableError, tokenProblem, type AccountSession, type TokenPair } from "./accountTypes";
import type { TokenStore } from "./tokenStore";

export type AccountServer = ReturnType<typeof createAccountServer>;

export function createSessionChecks(tokens: TokenStore, server: AccountServer) {
  let queue: Promise<unknown> = Promise.resolve();
  let sharedCheck: Promise<AccountSession | null> | null = null;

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

  return {
    exclusive,
    findValidAuth,
    takeReturnPair,

    /** One check for every caller that asks while it runs. */
    getValidAuth(): Promise<AccountSession | null> {
      if (sharedCheck === null) {
        sharedCheck = exclusive(findValidAuth).finally(() => {
          sharedCheck = null;
        });
      }
      return sharedCheck;
    },

    /** Stores a pair, then checks it, after any check already running. */
    storeThenCheck(pair: TokenPair): Promise<AccountSession | null> {
      return exclusive(async () => {
        await tokens.storeTokens(pair);
        return findValidAuth();
      });
    },
  };
}
