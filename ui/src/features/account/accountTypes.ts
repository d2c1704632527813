// What the account session is made of: its constants and texts, the session and its state,
// what the controller is given, and which tokens can travel in a header at all.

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

/** Why a callback link was not offered for confirmation; the browser sign-in still waits. */
export function linkRefusedMessage(reason: string): string {
  return `A sign-in link was refused: ${reason}. Still waiting for the browser sign-in.`;
}

export const AUTH_TIMEOUT_MS = 10_000;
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
  /** A browser sign-in's callback, validated, waiting for the user to confirm the account it names. */
  linkOffer: { email: string } | null;
  /** Why the last callback link was not taken, until the next attempt. */
  linkError: string | null;
}

/** The fields an account form posts: texts and ticked boxes. */
export type FormBody = Readonly<Record<string, string | boolean>>;

/** What the create-account form sends; a blank name is left out. */
export interface Registration {
  email: string;
  password: string;
  displayName?: string;
  privacyAccepted: boolean;
  marketingOptIn: boolean;
}

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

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
