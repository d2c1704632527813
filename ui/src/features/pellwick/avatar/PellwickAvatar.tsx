import { useId, type ReactNode } from "react";
import { usePellwickAvatarChoice, type AvatarChoice } from "./avatarChoice";
import { usePellwickAvatarEnabled, type AvatarSettingsClient } from "./avatarEnabled";
import { Dropdown } from "../panel/Dropdown";
import { PellwickFaceAvatar } from "./PellwickFaceAvatar";
import type { VrmModelEntry } from "./storage";
import { PellwickVrmAvatar } from "./vrm/PellwickVrmAvatar";
import type { RendererFactory } from "./vrm/vrmScene";
import "./avatar.css";

export const PANEL_VRM_SIZE = 100;
export const PANEL_FACE_SIZE = 44;

export interface PellwickAvatarProps {
  state: string;
  engineUrl: string;
  /** The engine's avatar setting. */
  enabled: boolean;
  choice: Pick<AvatarChoice, "kind" | "model">;
  makeRenderer?: RendererFactory;
}

/** The header's avatar: none when disabled, the 3D model when one is chosen, else the drawn face. */
export function PellwickAvatar({ state, engineUrl, enabled, choice, makeRenderer }: PellwickAvatarProps) {
  if (!enabled) return null;
  if (choice.kind === "vrm" && choice.model !== null) {
    return <PellwickVrmAvatar state={state} size={PANEL_VRM_SIZE} engineUrl={engineUrl} model={choice.model} makeRenderer={makeRenderer} />;
  }
  return <PellwickFaceAvatar state={state} size={PANEL_FACE_SIZE} />;
}

export function modelLabel(model: VrmModelEntry): string {
  return model.name || model.filename;
}

/** "Avatar": 2D or 3D, and with 3D the model; shown only while the engine offers a model. */
export function PellwickAvatarRow({ choice }: { choice: AvatarChoice }) {
  const labelId = useId();
  if (choice.models.length === 0) return null;
  return (
    <div className="pellwick-avatar-row" role="group" aria-labelledby={labelId}>
      <span id={labelId} className="pellwick-avatar-row__label">
        Avatar
      </span>
      <button type="button" aria-pressed={choice.kind === "svg"} onClick={() => choice.setKind("svg")}>
        2D
      </button>
      <button type="button" aria-pressed={choice.kind === "vrm"} onClick={() => choice.setKind("vrm")}>
        3D
      </button>
      {choice.kind === "vrm" && (
        <Dropdown
          label="VRM model"
          value={choice.model?.filename ?? ""}
          options={choice.models.map((model) => ({ value: model.filename, label: modelLabel(model) }))}
          onChange={(filename) => {
            const model = choice.models.find((listed) => listed.filename === filename);
            if (model !== undefined) choice.setModel(model);
          }}
        />
      )}
    </div>
  );
}

export interface PellwickAvatarHeaderProps {
  state: string;
  /** The engine's HTTP origin, or "/api/pellwick" until it is known. */
  engineUrl: string;
  client: AvatarSettingsClient;
  /** The panel's own switch-off, besides the engine's setting. */
  disabled?: boolean;
  /** The title block beside the avatar. */
  children?: ReactNode;
  makeRenderer?: RendererFactory;
}

/** The panel header's avatar part: the avatar beside the title, the "Avatar" row below. */
export function PellwickAvatarHeader({ state, engineUrl, client, disabled = false, children, makeRenderer }: PellwickAvatarHeaderProps) {
  const { enabled } = usePellwickAvatarEnabled(client);
  const choice = usePellwickAvatarChoice(engineUrl);
  return (
    <div className="pellwick-avatar-header">
      <div className="pellwick-avatar-header__top">
        <PellwickAvatar state={state} engineUrl={engineUrl} enabled={enabled && !disabled} choice={choice} makeRenderer={makeRenderer} />
        {children}
      </div>
      <PellwickAvatarRow choice={choice} />
    </div>
  );
}
