// The sign-in card's state: the mode, what is typed and ticked, and the last attempt's outcome
// (its error or its notice). A new mode or a new attempt clears the last outcome.
import type { Registration } from "./accountTypes";

export type SignInMode = "create" | "signin";

export interface SignInState {
  mode: SignInMode;
  name: string;
  email: string;
  password: string;
  privacyAccepted: boolean;
  marketingOptIn: boolean;
  error: string | null;
  notice: string | null;
}

type Fields = Pick<SignInState, "name" | "email" | "password" | "privacyAccepted" | "marketingOptIn">;

export type SignInAction =
  | { type: "mode"; mode: SignInMode }
  | { type: "field"; change: Partial<Fields> }
  /** A form submit or a reset request starts: the last outcome goes. */
  | { type: "asking" }
  | { type: "refused"; error: string }
  | { type: "noticed"; notice: string };

export const START_SIGN_IN: SignInState = {
  mode: "create",
  name: "",
  email: "",
  password: "",
  privacyAccepted: false,
  marketingOptIn: false,
  error: null,
  notice: null,
};

export function signInReducer(state: SignInState, action: SignInAction): SignInState {
  switch (action.type) {
    case "mode":
      return { ...state, mode: action.mode, error: null, notice: null };
    case "field":
      return { ...state, ...action.change };
    case "asking":
      return { ...state, error: null, notice: null };
    case "refused":
      return { ...state, error: action.error };
    case "noticed":
      return { ...state, notice: action.notice };
  }
}

/** What the create-account form sends: a blank name is left out. */
export function registrationOf({ name, email, password, privacyAccepted, marketingOptIn }: SignInState): Registration {
  const displayName = name.trim();
  return { email, password, displayName: displayName === "" ? undefined : displayName, privacyAccepted, marketingOptIn };
}
