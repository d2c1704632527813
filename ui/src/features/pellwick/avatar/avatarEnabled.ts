import { useMutation } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { decodeOr } from "../../../api/decode";
import { avatarSettingsReply } from "../runtime/replies";

/** What the avatar switch needs of the engine's runtime client; any client's replies are read as the engine's. */
export interface AvatarSettingsClient {
  getAvatarSettings?: () => Promise<unknown>;
  updateAvatarSettings?: (settings: { enabled: boolean }) => Promise<unknown>;
}

export const AVATAR_ENABLED_EVENT = "pellwick-avatar-enabled-changed";
export const LEGACY_AVATAR_ENABLED_EVENT = "wendrel-avatar-enabled-changed";

export const CANNOT_SAVE_TEXT = "This engine cannot save the animated head setting.";

export interface AvatarEnabled {
  enabled: boolean;
  loaded: boolean;
  error: string | null;
  setEnabled: (enabled: boolean) => Promise<void>;
}

function enabledOf(reply: unknown): boolean | undefined {
  return decodeOr(reply, avatarSettingsReply, undefined)?.enabled;
}

function errorMessage(reason: unknown): string {
  if (reason instanceof Error && reason.message !== "") return reason.message;
  if (typeof reason === "string" && reason !== "") return reason;
  return "Could not complete that request.";
}

/** Tells every avatar and switch of the page (and of other Lumvale pages in it) the new flag. */
export function announceAvatarEnabled(enabled: boolean): void {
  for (const name of [AVATAR_ENABLED_EVENT, LEGACY_AVATAR_ENABLED_EVENT]) {
    window.dispatchEvent(new CustomEvent(name, { detail: enabled }));
  }
}

/** The engine's avatar-enabled setting: true until the engine says false. */
export function usePellwickAvatarEnabled(client: AvatarSettingsClient): AvatarEnabled {
  const [enabled, setEnabledState] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useRef(enabled);

  const show = useCallback((value: boolean) => {
    current.current = value;
    setEnabledState(value);
  }, []);

  useEffect(() => {
    let alive = true;
    const read = client.getAvatarSettings;
    if (read === undefined) {
      setLoaded(true);
      return;
    }
    Promise.resolve()
      .then(() => read.call(client))
      .then(
        (reply) => {
          if (alive && enabledOf(reply) === false) show(false);
        },
        () => undefined,
      )
      .finally(() => {
        if (alive) setLoaded(true);
      });
    return () => {
      alive = false;
    };
  }, [client, show]);

  useEffect(() => {
    const adopt = (event: Event) => {
      const detail = "detail" in event ? event.detail : undefined;
      if (typeof detail === "boolean") show(detail);
    };
    window.addEventListener(AVATAR_ENABLED_EVENT, adopt);
    window.addEventListener(LEGACY_AVATAR_ENABLED_EVENT, adopt);
    return () => {
      window.removeEventListener(AVATAR_ENABLED_EVENT, adopt);
      window.removeEventListener(LEGACY_AVATAR_ENABLED_EVENT, adopt);
    };
  }, [show]);

  // The switch shows the new value at once and goes back to the one before if the save fails;
  // what the engine saved is shown and told to the page.
  const { mutateAsync } = useMutation({
    mutationFn: async (next: boolean) => {
      const update = client.updateAvatarSettings;
      if (update === undefined) throw new Error(CANNOT_SAVE_TEXT);
      return enabledOf(await update.call(client, { enabled: next })) ?? next;
    },
    onMutate: (next) => {
      const previous = current.current;
      setError(null);
      show(next);
      return { previous };
    },
    onSuccess: (saved) => {
      show(saved);
      announceAvatarEnabled(saved);
    },
    onError: (reason, _next, context) => {
      if (context !== undefined) show(context.previous);
      setError(errorMessage(reason));
    },
  });

  const setEnabled = useCallback(
    (next: boolean) =>
      mutateAsync(next).then(
        () => undefined,
        () => undefined,
      ),
    [mutateAsync],
  );

  return { enabled, loaded, error, setEnabled };
}
