// The Pellwick avatar: what the panel's header and the settings screen use.
export {
  AVATAR_KIND_KEY,
  AVATAR_MODEL_KEY,
  LEGACY_KEYS,
  VRM_PAN_X_KEY,
  VRM_PAN_Y_KEY,
  VRM_ROTATION_KEY,
  VRM_ZOOM_KEY,
  readAvatarKind,
  readAvatarValue,
  readChosenModel,
  readVrmView,
  writeAvatarKind,
  writeAvatarValue,
  writeChosenModel,
  writeVrmView,
  type AvatarKind,
  type VrmModelEntry,
  type VrmView,
} from "./storage";
export {
  AVATAR_ENABLED_EVENT,
  CANNOT_SAVE_TEXT,
  LEGACY_AVATAR_ENABLED_EVENT,
  announceAvatarEnabled,
  usePellwickAvatarEnabled,
  type AvatarEnabled,
  type AvatarSettingsClient,
} from "./avatarEnabled";
export { AVATAR_STATES, type PellwickAvatarState } from "./faceMath";
export { fetchVrmModels, usePellwickAvatarChoice, useVrmModels, vrmFileUrl, vrmListUrl, type AvatarChoice } from "./avatarChoice";
export { PellwickFaceAvatar, type PellwickFaceAvatarProps } from "./PellwickFaceAvatar";
export { PellwickVrmAvatar, type PellwickVrmAvatarProps } from "./vrm/PellwickVrmAvatar";
export {
  PANEL_FACE_SIZE,
  PANEL_VRM_SIZE,
  PellwickAvatar,
  PellwickAvatarHeader,
  PellwickAvatarRow,
  type PellwickAvatarHeaderProps,
  type PellwickAvatarProps,
} from "./PellwickAvatar";

/** The avatar's state from the panel's busy flag and whether its mode is Explain. */
export function avatarStateFor(busy: boolean, explaining: boolean): "idle" | "thinking" | "executing" {
  if (!busy) return "idle";
  return explaining ? "thinking" : "executing";
}
