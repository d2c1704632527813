// The desktop's browser sign-in. A callback link is taken only while a sign-in this page started
// waits for it, so a link from anywhere else can neither plant a session nor replace one. Any
// link can be opened by any program, and the browser sign-in carries no state value back to tell
// ours from a planted one: so a validated link is only offered, naming its account, and stored
// once the user confirms it.
import { BROWSER_SIGN_IN_WINDOW_MS, tokenProblem, type AccountSession, type TokenPair } from "./accountTypes";
import type { AccountServer } from "./sessionChecks";

export type LinkCheck = { session: AccountSession & { user: { email: string } } } | { refused: string };

/** Why a callback's pair cannot be offered, or its validated session. */
export async function checkLinkPair(server: AccountServer, pair: TokenPair): Promise<LinkCheck> {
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

export interface LinkOffer {
  pair: TokenPair;
  session: AccountSession;
}

/** The wait for a browser sign-in's callback and the link offered from it. */
export function createBrowserSignInWait(now: () => number) {
  let wait: { since: number } | null = null;
  let offered: LinkOffer | null = null;
  return {
    begin(): void {
      wait = { since: now() };
    },
    /** The wait and any offer end. */
    end(): void {
      wait = null;
      offered = null;
    },
    /** The current wait, to tell later whether it ended or began anew meanwhile. */
    current: (): object | null => wait,
    offered: (): LinkOffer | null => offered,
    offer(next: LinkOffer): void {
      offered = next;
    },
    /** Whether a browser sign-in this page started is waiting for its callback. */
    pending(): boolean {
      if (wait === null) return false;
      const waited = now() - wait.since;
      if (waited >= 0 && waited <= BROWSER_SIGN_IN_WINDOW_MS) return true;
      wait = null;
      return false;
    },
  };
}
