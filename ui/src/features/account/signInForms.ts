// The sign-in forms: e-mail sign-in, registration and the password-reset request.
import { PRODUCT, type AccountSession, type FormBody, type Registration, type TokenPair } from "./accountTypes";
import type { AccountServer } from "./sessionChecks";

interface FormDeps {
  server: AccountServer;
  /** Stores the pair a form got, then checks it. */
  storeThenCheck: (pair: TokenPair) => Promise<AccountSession | null>;
  signedIn: (auth: AccountSession | null) => void;
}

export function createSignInForms({ server, storeThenCheck, signedIn }: FormDeps) {
  async function signInWith(path: string, body: FormBody, fallback: string): Promise<void> {
    const pair = await server.signInPair(path, { ...body, product: PRODUCT }, fallback);
    signedIn(await storeThenCheck(pair));
  }

  return {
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
  };
}
