import { afterEach, describe, expect, it, vi } from "vitest";
import { pageHasFocus, watchForeground } from "./foreground";

/** A picture-in-picture window: events, and a document whose focus the test sets. */
function pipWindow(focused: boolean) {
  return Object.assign(new EventTarget(), { document: { hasFocus: () => focused } }) as unknown as Window;
}

function openPictureInPicture(opened: Window) {
  const pip = Object.assign(new EventTarget(), { window: opened });
  Object.defineProperty(window, "documentPictureInPicture", { value: pip, configurable: true });
  return () => pip.dispatchEvent(Object.assign(new Event("enter"), { window: opened }));
}

afterEach(() => {
  delete (window as { documentPictureInPicture?: unknown }).documentPictureInPicture;
  vi.restoreAllMocks();
});

describe("the page's foreground", () => {
  it("follows focus and blur of the window and of a picture-in-picture window until it closes or the watch stops", () => {
    const opened = pipWindow(false);
    const enter = openPictureInPicture(opened);
    const changed = vi.fn();
    const stop = watchForeground(changed);
    window.dispatchEvent(new Event("blur"));
    enter();
    opened.dispatchEvent(new Event("focus"));
    opened.dispatchEvent(new Event("blur"));
    expect(changed).toHaveBeenCalledTimes(3);
    opened.dispatchEvent(new Event("pagehide"));
    opened.dispatchEvent(new Event("focus"));
    expect(changed).toHaveBeenCalledTimes(3);
    enter();
    stop();
    for (const target of [window, opened]) target.dispatchEvent(new Event("focus"));
    expect(changed).toHaveBeenCalledTimes(3);
  });

  it.each([
    [false, false, false],
    [true, false, true],
    [false, true, true],
  ])("is in front when the window has focus (%s) or the picture-in-picture window has (%s): %s", (main, pip, front) => {
    vi.spyOn(document, "hasFocus").mockReturnValue(main);
    openPictureInPicture(pipWindow(pip));
    expect(pageHasFocus()).toBe(front);
  });
});
