// The main window's floating Pellwick window, its launcher in the sidebar, and the pop-out.
import { Bot, ExternalLink, PanelTopClose, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { TooltipButton } from "../../../components/TooltipButton";
import { isNative } from "../../../native/commands";
import { PELLWICK_POPOUT, openPopOutWindow, type PopOutHandle } from "../../../shell/windowOpener";
import type { HostStatus } from "../host/usePellwickHost";
import "../pellwick.css";

const WIDTH = 420;
const HEIGHT = 680;
const MEASURE_FALLBACK = { width: 420, height: 640 };
const EDGE = 8;
const START = { left: 272, top: 56 };
const SLOT_SELECTOR = "[data-pellwick-launcher-slot]";

interface DocumentPictureInPicture {
  requestWindow(options: { width: number; height: number }): Promise<Window>;
  window?: Window | null;
}

function pictureInPicture(): DocumentPictureInPicture | undefined {
  return (window as unknown as { documentPictureInPicture?: DocumentPictureInPicture }).documentPictureInPicture;
}

/** A position kept 8 px inside the viewport for a window of that size. */
export function clampPosition(left: number, top: number, size: { width: number; height: number }, viewport: { width: number; height: number }) {
  const width = size.width > 0 ? size.width : MEASURE_FALLBACK.width;
  const height = size.height > 0 ? size.height : MEASURE_FALLBACK.height;
  return {
    left: Math.max(EDGE, Math.min(left, viewport.width - width - EDGE)),
    top: Math.max(EDGE, Math.min(top, viewport.height - height - EDGE)),
  };
}

function useLauncherSlot(): Element | null {
  const [slot, setSlot] = useState<Element | null>(() => document.querySelector(SLOT_SELECTOR));
  useEffect(() => {
    const find = () => setSlot(document.querySelector(SLOT_SELECTOR));
    find();
    const observer = new MutationObserver(find);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  return slot;
}

function useViewport() {
  const [viewport, setViewport] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const resize = () => setViewport({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", resize);
    return () => window.removeEventListener("resize", resize);
  }, []);
  return viewport;
}

function copyStylesheets(from: Document, to: Document) {
  for (const link of from.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')) {
    const copy = to.createElement("link");
    copy.rel = "stylesheet";
    copy.href = link.href;
    to.head.appendChild(copy);
  }
}

export interface PellwickWindowHost {
  status: HostStatus;
  message?: string;
  retry(): void;
}

const BADGE: Record<HostStatus, string> = { connected: "Ready", connecting: "Connecting", disconnected: "Offline" };

export function PellwickWindow({
  host,
  panel,
  workflowSection,
  openNativePopOut = openPopOutWindow(PELLWICK_POPOUT),
}: {
  host: PellwickWindowHost;
  panel: ReactNode;
  workflowSection?: ReactNode;
  openNativePopOut?: () => Promise<PopOutHandle | undefined>;
}) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState(START);
  const [popOut, setPopOut] = useState<PopOutHandle | null>(null);
  const [pipWindow, setPipWindow] = useState<Window | null>(null);
  const slot = useLauncherSlot();
  const viewport = useViewport();
  const frame = useRef<HTMLDivElement>(null);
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

  const drag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest("button") !== null || event.button !== 0) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const from = position;
    const move = (moveEvent: PointerEvent) => {
      const rect = frame.current?.getBoundingClientRect();
      setPosition(
        clampPosition(from.left + moveEvent.clientX - startX, from.top + moveEvent.clientY - startY, { width: rect?.width ?? 0, height: rect?.height ?? 0 }, {
          width: window.innerWidth,
          height: window.innerHeight,
        }),
      );
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
  };

  const offline = host.status === "disconnected" && host.message !== undefined && host.message !== "";
  const body = (
    <>
      {offline && (
        <div className="pellwick-window__offline">
          <p role="status" aria-live="polite">
            {host.message}
          </p>
          <button type="button" className="button" onClick={host.retry}>
            Retry connection
          </button>
        </div>
      )}
      {workflowSection !== undefined && workflowSection !== null && <div className="pellwick-window__workflow">{workflowSection}</div>}
      {panel}
    </>
  );
  const badge = (
    <span className={"pellwick-badge pellwick-badge--" + host.status} title={host.message}>
      {BADGE[host.status]}
    </span>
  );

  const launcher = (
    <button
      type="button"
      className={"pellwick-launcher" + (slot === null ? " pellwick-launcher--floating" : "")}
      aria-label="Open Pellwick"
      aria-expanded={open}
      onClick={launch}
    >
      <Bot size={18} aria-hidden="true" />
      <span className="pellwick-launcher__text">Pellwick</span>
    </button>
  );

  const width = Math.min(WIDTH, viewport.width - 16);
  const height = Math.min(HEIGHT, viewport.height - 80);

  return (
    <>
      {slot !== null ? createPortal(launcher, slot) : launcher}
      {open && popOut === null && pipWindow === null && (
        <div
          ref={frame}
          className="pellwick-window"
          role="dialog"
          aria-label="Pellwick"
          style={{ left: position.left, top: position.top, width, height }}
          onKeyDown={(event) => {
            if (event.key === "Escape") setOpen(false);
          }}
        >
          <div className="pellwick-window__bar" onPointerDown={drag}>
            <span className="pellwick-window__title">Pellwick</span>
            {badge}
            <span className="pellwick-window__spacer" />
            <TooltipButton
              className="icon-button"
              aria-label="Pop out Pellwick"
              tooltip={canPopOut ? "Open in its own window" : "Floating windows are not supported by this browser"}
              disabled={!canPopOut}
              onClick={() => void popOutNow()}
            >
              <ExternalLink size={16} aria-hidden="true" />
            </TooltipButton>
            <button type="button" className="icon-button" aria-label="Close Pellwick" onClick={() => setOpen(false)}>
              <X size={16} aria-hidden="true" />
            </button>
          </div>
          <div className="pellwick-window__body">{body}</div>
        </div>
      )}
      {pipWindow !== null &&
        createPortal(
          <div className="pellwick-window pellwick-window--pip">
            <div className="pellwick-window__bar">
              <span className="pellwick-window__title">Pellwick</span>
              {badge}
              <span className="pellwick-window__spacer" />
              <button type="button" className="icon-button" aria-label="Return Pellwick to app" title="Dock back into app" onClick={returnFromPip}>
                <PanelTopClose size={16} aria-hidden="true" />
              </button>
              <button type="button" className="icon-button" aria-label="Close floating Pellwick window" title="Close floating window" onClick={returnFromPip}>
                <X size={16} aria-hidden="true" />
              </button>
            </div>
            <div className="pellwick-window__body">{body}</div>
          </div>,
          pipWindow.document.body,
        )}
    </>
  );
}
