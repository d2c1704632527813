// The launch form's state: what is chosen (kind, profile, model, effort, folder, shell only) and
// what the last launch said (its status, its error, the embedded local chat it opened).
import type { LocalLaunch } from "../../api/chat";
import { DEFAULT_WORKING_FOLDER, profilesOf, type LaunchKind } from "./chatRules";
import { present } from "../../lib/present";

export interface LaunchState {
  kind: LaunchKind;
  /** A launch profile's id, or "local:" and a local model configuration's id. */
  profileValue: string;
  model: string;
  effort: string;
  folder: string;
  shellOnly: boolean;
  status: string | null;
  error: string | null;
  embedded: LocalLaunch | null;
}

export type LaunchAction =
  | { type: "kind"; kind: LaunchKind }
  | { type: "profile"; value: string }
  | { type: "choice"; change: Partial<Pick<LaunchState, "model" | "effort" | "folder" | "shellOnly">> }
  | { type: "launching" }
  | { type: "handedOff"; status: string }
  | { type: "localOpened"; opened: LocalLaunch }
  | { type: "failed"; error: string };

const firstProfileId = (kind: LaunchKind) => present(profilesOf(kind)[0], "a " + kind + " launch profile").id;

export function startLaunch(kind: LaunchKind): LaunchState {
  return {
    kind,
    profileValue: firstProfileId(kind),
    model: "",
    effort: "",
    folder: DEFAULT_WORKING_FOLDER,
    shellOnly: false,
    status: null,
    error: null,
    embedded: null,
  };
}

export function launchReducer(state: LaunchState, action: LaunchAction): LaunchState {
  switch (action.type) {
    // Another kind starts from its first profile and the profile's own model.
    case "kind":
      return { ...state, kind: action.kind, profileValue: firstProfileId(action.kind), model: "", status: null, error: null };
    case "profile":
      return { ...state, profileValue: action.value, status: null, error: null };
    case "choice":
      return { ...state, ...action.change };
    case "launching":
      return { ...state, error: null };
    case "handedOff":
      return { ...state, status: action.status };
    case "localOpened":
      return {
        ...state,
        embedded: action.opened,
        status:
          "REZ chat is open below on " +
          action.opened.profileId +
          ". Switch models in its picker; each is loaded when you send a message." +
          (action.opened.warnings.length > 0 ? " " + action.opened.warnings.join(" ") : ""),
      };
    case "failed":
      return { ...state, error: action.error };
  }
}
