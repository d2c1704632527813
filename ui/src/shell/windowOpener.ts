import {
  closeWindow,
  createWebviewWindow,
  focusWindow,
  isNative,
  listWindowLabels,
  onWindowDestroyed,
  unminimizeWindow,
  windowBrowserArgs,
} from "../native/commands";

export interface PopOutDefinition {
  label: string;
  title: string;
  url: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

export const PELLWICK_POPOUT: PopOutDefinition = {
  label: "pellwick-popout",
  title: "Corvane Pellwick",
  url: "/?pellwick-popout=1",
  width: 440,
  height: 700,
  minWidth: 320,
  minHeight: 400,
};

export function chatPopOut(url: string): PopOutDefinition {
  return { label: "corvane-chat-popout", title: "Corvane Chat", url, width: 1100, height: 780, minWidth: 640, minHeight: 420 };
}

export interface PopOutHandle {
  label: string;
  focus(): Promise<void>;
  close(): Promise<void>;
  /** Runs once, when the window is destroyed. */
  onClosed(callback: () => void): void;
}

function handleFor(label: string): PopOutHandle {
  return {
    label,
    async focus() {
      await unminimizeWindow(label);
      await focusWindow(label);
    },
    close: () => closeWindow(label),
    onClosed(callback) {
      let done = false;
      let stop: (() => void) | undefined;
      onWindowDestroyed((destroyed) => {
        if (done || destroyed !== label) return;
        done = true;
        stop?.();
        callback();
      })
        .then((unlisten) => {
          if (done) unlisten();
          else stop = unlisten;
        })
        .catch(() => undefined);
    },
  };
}

// The page's own pages go to the framework as paths; other addresses as they are.
function windowUrl(url: string): string {
  const resolved = new URL(url, window.location.href);
  if (resolved.origin === window.location.origin) return resolved.pathname + resolved.search + resolved.hash;
  return resolved.href;
}

const opening = new Map<string, Promise<PopOutHandle | undefined>>();

async function open(definition: PopOutDefinition): Promise<PopOutHandle | undefined> {
  if (!isNative()) return undefined;
  try {
    const handle = handleFor(definition.label);
    if ((await listWindowLabels()).includes(definition.label)) {
      await handle.focus();
      return handle;
    }
    const browserArgs = await windowBrowserArgs();
    await createWebviewWindow({
      label: definition.label,
      url: windowUrl(definition.url),
      title: definition.title,
      width: definition.width,
      height: definition.height,
      minWidth: definition.minWidth,
      minHeight: definition.minHeight,
      resizable: true,
      minimizable: true,
      maximizable: true,
      closable: true,
      decorations: true,
      center: true,
      ...(browserArgs === null ? {} : { additionalBrowserArgs: browserArgs }),
    });
    return handle;
  } catch (error) {
    console.error("Could not open the Pellwick window:", error);
    return undefined;
  }
}

/**
 * The action that opens a pop-out window, or brings back the one with the same label.
 * Clicks while a window is being opened share that opening, so a label is never created twice.
 */
export function openPopOutWindow(definition: PopOutDefinition): () => Promise<PopOutHandle | undefined> {
  return () => {
    const pending = opening.get(definition.label);
    if (pending !== undefined) return pending;
    const started = open(definition).finally(() => opening.delete(definition.label));
    opening.set(definition.label, started);
    return started;
  };
}
