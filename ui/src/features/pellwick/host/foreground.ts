// Whether the user is in this page: the main window's focus, and a picture-in-picture window's
// while one is open.
import { pictureInPicture } from "../pictureInPicture";

export function pageHasFocus(): boolean {
  const pip = pictureInPicture()?.window;
  return document.hasFocus() || (pip?.document.hasFocus() ?? false);
}

/** Calls `changed` on every focus and blur of the window and of each picture-in-picture window; the answer stops it. */
export function watchForeground(changed: () => void): () => void {
  const stops: (() => void)[] = [];
  window.addEventListener("focus", changed);
  window.addEventListener("blur", changed);
  stops.push(() => {
    window.removeEventListener("focus", changed);
    window.removeEventListener("blur", changed);
  });
  const pip = pictureInPicture();
  if (pip !== undefined) {
    const onEnter = (event: Event) => {
      const pipWindow = (event as Event & { window?: Window }).window;
      if (pipWindow === undefined) return;
      const forget = () => {
        pipWindow.removeEventListener("focus", changed);
        pipWindow.removeEventListener("blur", changed);
        pipWindow.removeEventListener("pagehide", forget);
      };
      pipWindow.addEventListener("focus", changed);
      pipWindow.addEventListener("blur", changed);
      pipWindow.addEventListener("pagehide", forget);
      stops.push(forget);
    };
    pip.addEventListener("enter", onEnter);
    stops.push(() => pip.removeEventListener("enter", onEnter));
  }
  return () => {
    for (const stop of stops) stop();
  };
}
