// The avatar's choices in browser storage. Every key has a partner under the engine's older
// name, which other Lumvale apps may still read: both are written and removed together, and
// a value found only under the old name is copied forward on first read.
import { decodeOr, object, string, text } from "../../../api/decode";
import { isRecord } from "../../../lib/readers";

export const AVATAR_KIND_KEY = "pellwick-avatar-kind";
export const AVATAR_MODEL_KEY = "pellwick-avatar-vrm";
export const VRM_ROTATION_KEY = "pellwick-vrm-rotation";
export const VRM_ZOOM_KEY = "pellwick-vrm-zoom";
export const VRM_PAN_X_KEY = "pellwick-vrm-pan-x";
export const VRM_PAN_Y_KEY = "pellwick-vrm-pan-y";

export const LEGACY_KEYS: Readonly<Record<string, string>> = {
  [AVATAR_KIND_KEY]: "wendrel-avatar-kind",
  [AVATAR_MODEL_KEY]: "wendrel-avatar-vrm",
  [VRM_ROTATION_KEY]: "wendrel-vrm-rot",
  [VRM_ZOOM_KEY]: "wendrel-vrm-zoom",
  [VRM_PAN_X_KEY]: "wendrel-vrm-panx",
  [VRM_PAN_Y_KEY]: "wendrel-vrm-pany",
};

export type AvatarKind = "svg" | "vrm";

/**
 * A model as the engine lists it: the file name, the name shown (as text), and the rest kept
 * as received, since the whole entry is stored and other apps read it.
 */
export interface VrmModelEntry {
  filename: string;
  name?: string;
  readonly [key: string]: unknown;
}

const modelFields = object({ filename: string, name: text });

export const DEFAULT_ROTATION = Math.PI;
export const DEFAULT_ZOOM = 3.5;
export const MIN_ZOOM = 1.5;
export const MAX_ZOOM = 8;

export interface VrmView {
  rotation: number;
  zoom: number;
  panX: number;
  panY: number;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The value under `key`, else under its legacy partner (copied to `key` on the way). */
export function readAvatarValue(key: string): string | null {
  const store = storage();
  if (store === null) return null;
  try {
    const current = store.getItem(key);
    if (current !== null) return current;
    const legacy = LEGACY_KEYS[key];
    const old = legacy === undefined ? null : store.getItem(legacy);
    if (old !== null) store.setItem(key, old);
    return old;
  } catch {
    return null;
  }
}

/** Writes `value` under both names; null removes both. Storage failures are ignored. */
export function writeAvatarValue(key: string, value: string | null): void {
  const store = storage();
  if (store === null) return;
  for (const name of [key, LEGACY_KEYS[key]]) {
    if (name === undefined) continue;
    try {
      if (value === null) store.removeItem(name);
      else store.setItem(name, value);
    } catch {
      // the choice lasts for this page only
    }
  }
}

export function readAvatarKind(): AvatarKind {
  return readAvatarValue(AVATAR_KIND_KEY) === "vrm" ? "vrm" : "svg";
}

export function writeAvatarKind(kind: AvatarKind): void {
  writeAvatarValue(AVATAR_KIND_KEY, kind);
}

/** A model entry from a peer or from storage, or null when it has no text `filename`. */
export function asModelEntry(value: unknown): VrmModelEntry | null {
  const fields = decodeOr(value, modelFields, null);
  if (fields === null || fields.filename === "" || !isRecord(value)) return null;
  // The entry as received, its fields in their order, with the name as it is shown.
  const entry: VrmModelEntry = { ...value, ...fields };
  if (fields.name === undefined) delete entry.name;
  return entry;
}

export function readChosenModel(): VrmModelEntry | null {
  const text = readAvatarValue(AVATAR_MODEL_KEY);
  if (text === null) return null;
  try {
    return asModelEntry(JSON.parse(text));
  } catch {
    return null;
  }
}

export function writeChosenModel(model: VrmModelEntry | null): void {
  writeAvatarValue(AVATAR_MODEL_KEY, model === null ? null : JSON.stringify(model));
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

function readNumber(key: string, fallback: number): number {
  const text = readAvatarValue(key);
  if (text === null || text.trim() === "") return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

/** The stored 3D view; a value that is not a finite number is its default. */
export function readVrmView(): VrmView {
  return {
    rotation: readNumber(VRM_ROTATION_KEY, DEFAULT_ROTATION),
    zoom: clampZoom(readNumber(VRM_ZOOM_KEY, DEFAULT_ZOOM)),
    panX: readNumber(VRM_PAN_X_KEY, 0),
    panY: readNumber(VRM_PAN_Y_KEY, 0),
  };
}

export function writeVrmView(view: VrmView): void {
  writeAvatarValue(VRM_ROTATION_KEY, String(view.rotation));
  writeAvatarValue(VRM_ZOOM_KEY, String(view.zoom));
  writeAvatarValue(VRM_PAN_X_KEY, String(view.panX));
  writeAvatarValue(VRM_PAN_Y_KEY, String(view.panY));
}
