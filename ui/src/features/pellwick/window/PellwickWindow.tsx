// The main window's floating Pellwick window, its launcher in the sidebar, and the pop-out.
import { Bot, ExternalLink, PanelTopClose, X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { TooltipButton } from "../../../components/TooltipButton";
import { PELLWICK_POPOUT, openPopOutWindow, type PopOutHandle } from "../../../shell/windowOpener";
import type { HostStatus } from "../host/usePellwickHost";
import { HEIGHT, WIDTH, useDragPosition, useLauncherSlot, useViewport } from "./placement";
import { usePopOut } from "./usePopOut";
import "../pellwick.css";

export { clampPosition } from "./placement";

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
  const { open, setOpen, popOut, pipWindow, canPopOut, launch, returnFromPip, popOutNow } = usePopOut(openNativePopOut);
  const slot = useLauncherSlot();
  const viewport = useViewport();
  const frame = useRef<HTMLDivElement>(null);
  const { position, drag } = useDragPosition(frame);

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
              <button
                type="button"
                className="icon-button"
                aria-label="Return Pellwick to app"
                title="Dock back into app"
                onClick={returnFromPip}
              >
                <PanelTopClose size={16} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label="Close floating Pellwick window"
                title="Close floating window"
                onClick={returnFromPip}
              >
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
