// What the updates section last heard: a check's answer, the running-jobs warning that waits
// for the user, the install's outcome and the last error. A new check or channel clears them all.
import type { UpdateCheck } from "../../../native/commands";

export interface UpdateResults {
  check: UpdateCheck | null;
  warning: string | null;
  outcome: string | null;
  error: string | null;
}

export const NO_RESULTS: UpdateResults = { check: null, warning: null, outcome: null, error: null };

export type UpdateResultsAction =
  | { type: "cleared" }
  | { type: "checked"; check: UpdateCheck }
  | { type: "warned"; warning: string }
  /** Cancel on the warning, which leaves the rest as it is. */
  | { type: "dismissed" }
  /** An install starts: the warning and the last error go; the check stays on screen. */
  | { type: "installing" }
  | { type: "installed"; outcome: string }
  | { type: "failed"; error: string };

export function updateResultsReducer(state: UpdateResults, action: UpdateResultsAction): UpdateResults {
  switch (action.type) {
    case "cleared":
      return NO_RESULTS;
    case "checked":
      return { ...state, check: action.check };
    case "warned":
      return { ...state, warning: action.warning };
    case "dismissed":
      return { ...state, warning: null };
    case "installing":
      return { ...state, warning: null, error: null };
    case "installed":
      return { ...state, outcome: action.outcome };
    case "failed":
      return { ...state, error: action.error };
  }
}
