// Deployment addresses the page needs besides the account server: the privacy notice and
// the account terms, opened in the default browser from the sign-up form.
import { resolveAuthServer } from "./auth-config.mjs";
export const DEFAULT_PRIVACY_NOTICE_URL = "https://orvinta.com/privacy";
export const DEFAULT_ACCOUNT_TERMS_URL = "https://orvinta.com/account-terms";

/**
 * An https address from the build environment, or the default when unset or blank.
 *
 * @param {string} name the variable, named in the error
 * @param {string | undefined} raw
 * @param {string} fallback
 */
export function resolvePageAddress(name, raw, fallback) {
  const value = typeof raw === "string" ? raw.trim() : "";
  if (value === "") return fallback;
  let parsed;
  try {
    parsed = new URL(value);
  } catch {
    parsed = null;
  }
  if (parsed === null || parsed.protocol !== "https:" || parsed.username !== "" || parsed.password !== "") {
    throw new Error(name + " must be an https address: got " + JSON.stringify(value));
  }
  return parsed.href;
}

/**
 * The compile-time constants of the page, for Vite's `define`.
 *
 * @param {Record<string, string | undefined>} env
 * @returns {Record<string, string>}
 */
export function buildSettingsDefines(env) {
  return {
    // The page's last fallback: the same release origin that /auth-config.js names.
    __CORVANE_DEFAULT_AUTH_SERVER__: JSON.stringify(resolveAuthServer(env.CORVANE_AUTH_SERVER)),
    __CORVANE_PRIVACY_NOTICE_URL__: JSON.stringify(
      resolvePageAddress("CORVANE_PRIVACY_NOTICE_URL", env.CORVANE_PRIVACY_NOTICE_URL, DEFAULT_PRIVACY_NOTICE_URL),
    ),
    __CORVANE_ACCOUNT_TERMS_URL__: JSON.stringify(
      resolvePageAddress("CORVANE_ACCOUNT_TERMS_URL", env.CORVANE_ACCOUNT_TERMS_URL, DEFAULT_ACCOUNT_TERMS_URL),
    ),
  };
}
