// Where the panel header's avatar goes; the avatar itself lives in ../avatar/.
export type AvatarState = "idle" | "thinking" | "executing";

export interface PellwickAvatarSlotProps {
  state: AvatarState;
  /** The engine's HTTP origin (or the local API's forward), for the avatar's settings and models. */
  engineUrl: string;
}

// AVATAR: render the avatar here with these props.
export function PellwickAvatarSlot(_props: PellwickAvatarSlotProps) {
  return null;
}
