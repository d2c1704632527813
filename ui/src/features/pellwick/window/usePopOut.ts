// Where the Pellwick window can go besides the page: a native pop-out window of the shell,
// or else the browser's picture-in-picture window, with the panel moved into it.
import { useCallback, useEffect, useRef, useState } from "react";
import { isNative } from "../../../native/commands";
import type { PopOutHandle } from "../../../shell/windowOpener";
import { HEIGHT, WIDTH } from "./placement";
import { pictureInPicture } from "../pictureInPicture";

function copyStylesheets(from: Document, to: Document) {
  for (const link of from.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')) {
    const copy = to.createElement("link");
    copy.rel = "stylesheet";
    copy.href = link.href;
    to.head.appendChild(copy);
  }
}

/** Whether the window is open in the page, popped out, or in picture-in-picture, and the moves between. */
export function usePopOut(openNativePopOut: () => Promise<PopOutHandle | undefined>) {
  const [open, setOpen] = useState(false);
  const [popOut, setPopOut] = useState<PopOutHandle | null>(null);
  const [pipWindow, setPipWindow] = useState<Window | null>(null);
  const native = isNative();
  const canPopOut = native || pictureInPicture() !== undefined;

  const launch = () => {
    if (popOut !== null) void popOut.focus().catch(() => undefined);
    else if (pipWindow !== null) pipWindow.focus();
    else setOpen((was) => !was);
  };

  // The content moves back first; the window closes once nothing of the page is left in it.
  const closingPip = useRef<Window | null>(null);
  const returnFromPip = useCallback(() => {
    setPipWindow((current) => {
      closingPip.current = current;
      return null;
    });
    setOpen(true);
  }, []);
  useEffect(() => {
    if (pipWindow !== null || closingPip.current === null) return;
    const closing = closingPip.current;
    closingPip.current = null;
    closing.close();
  }, [pipWindow]);

  const popOutNow = async () => {
    if (native) {
      const handle = await openNativePopOut();
      if (handle === undefined) return;
      setOpen(false);
      setPopOut(handle);
      // The panel comes back to the main window once the pop-out is gone.
      handle.onClosed(() => {
        setPopOut(null);
        setOpen(true);
      });
      return;
    }
    const pip = pictureInPicture();
    if (pip === undefined) return;
    const opened = await pip.requestWindow({ width: WIDTH, height: HEIGHT });
    copyStylesheets(document, opened.document);
    opened.document.body.style.background = "#020617";
    opened.document.body.style.color = "#e2e8f0";
    opened.document.body.style.margin = "0";
    opened.addEventListener("pagehide", () => {
      setPipWindow(null);
      setOpen(true);
    });
    setOpen(false);
    setPipWindow(opened);
  };

  return { open, setOpen, popOut, pipWindow, canPopOut, launch, returnFromPip, popOutNow };
}
