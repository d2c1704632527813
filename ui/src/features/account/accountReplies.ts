// The account server's replies and the credential store's record, decoded where they arrive:
// a reply that is not of its form counts as a refusal, as it always did.
import { decode, leniently, object, optionalBoolean, optionalString, type Decoded, type Decoder, refined, string } from "../../api/decode";
import { recordOf } from "../../lib/readers";
import type { AccountUser } from "./accountTypes";

/** A token as it is stored and sent: text that is not empty. */
export const tokenText: Decoder<string> = refined(string, (value) => value !== "", "is not a token");

/** The user a validation names: any object is a user (its id as text, a number id written out), anything else none. */
const userOf = leniently((value): AccountUser | null => {
  if (typeof value !== "object" || value === null) return null;
  const { id, email } = recordOf(value);
  return {
    id: typeof id === "string" ? id : typeof id === "number" ? String(id) : undefined,
    email: typeof email === "string" ? email : undefined,
  };
});

/** /auth/validate: the session is valid only when `valid` is exactly true. */
export const validation = object({ valid: optionalBoolean, user: userOf, emailVerified: optionalBoolean });
export type Validation = Decoded<typeof validation>;

/** A new pair from /auth/refresh, /auth/login or /auth/register: both tokens, or none. */
export const tokenPair = object({ accessToken: tokenText, refreshToken: tokenText });

/** The record the credential store keeps: an access token, and its refresh token when there is one. */
export const sharedRecord = object({
  accessToken: tokenText,
  refreshToken: leniently((value) => (typeof value === "string" && value !== "" ? value : null)),
});

/** A refused form's reply: its `error` when it gives one as text. */
const refusal = object({ error: optionalString });

/** The reply's own error text, or undefined when it names none (or is no JSON object at all). */
export function refusalText(body: string): string | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return undefined;
  }
  const decoded = decode(parsed, refusal);
  return decoded.ok && decoded.value.error !== "" ? decoded.value.error : undefined;
}
