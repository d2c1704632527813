import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { PellwickWindow, clampPosition, type PellwickWindowHost } from "./PellwickWindow";

const panel = <p>the panel</p>;

function host(overrides: Partial<PellwickWindowHost> = {}): PellwickWindowHost {
  return { status: "connected", retry: vi.fn(), ...overrides };
}

describe("the floating Pellwick window", () => {
  it("puts its launcher into the sidebar slot, toggles the window, and closes on Escape", async () => {
    const slot = document.createElement("div");
    slot.setAttribute("data-pellwick-launcher-slot", "");
    document.body.appendChild(slot);
    try {
      const { rerender } = render(<PellwickWindow host={host()} panel={panel} />);
      const launcher = within(slot).getByRole("button", { name: "Open Pellwick" });
      await userEvent.click(launcher);
      const dialog = screen.getByRole("dialog", { name: "Pellwick" });
      expect(dialog).toHaveTextContent("PellwickReady");
      expect(dialog).toHaveStyle({ left: "272px", top: "56px" });
      expect(within(dialog).getByText("the panel")).toBeInTheDocument();
      // Outside the shell and without picture-in-picture there is nowhere to pop out to.
      const popOut = within(dialog).getByRole("button", { name: "Pop out Pellwick" });
      expect(popOut).toBeDisabled();
      expect(popOut).toHaveAccessibleDescription("Floating windows are not supported by this browser");

      const retry = vi.fn();
      rerender(<PellwickWindow host={host({ status: "disconnected", message: "The engine stopped.", retry })} panel={panel} />);
      expect(screen.getByText("Offline")).toHaveAttribute("title", "The engine stopped.");
      expect(screen.getByRole("status")).toHaveTextContent("The engine stopped.");
      await userEvent.click(screen.getByRole("button", { name: "Retry connection" }));
      expect(retry).toHaveBeenCalledTimes(1);
      rerender(<PellwickWindow host={host({ status: "connecting" })} panel={panel} />);
      expect(screen.getByText("Connecting")).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: "Retry connection" })).toBeNull();

      fireEvent.keyDown(screen.getByText("the panel"), { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
      await userEvent.click(launcher);
      await userEvent.click(screen.getByRole("button", { name: "Close Pellwick" }));
      expect(screen.queryByRole("dialog")).toBeNull();
    } finally {
      slot.remove();
    }
  });

  it("pops out into its own window, where the launcher then leads, and comes back when that window closes", async () => {
    const labels = ["main"];
    const bridge = installFakeBridge({
      "window|get_all_windows": () => [...labels],
      window_browser_args: () => null,
      "webview|create_webview_window": () => {
        labels.push("pellwick-popout");
        return null;
      },
      "window|unminimize": () => null,
      "window|set_focus": () => null,
    });
    render(<PellwickWindow host={host()} panel={panel} />);
    const launcher = screen.getByRole("button", { name: "Open Pellwick" });
    await userEvent.click(launcher);
    const popOut = screen.getByRole("button", { name: "Pop out Pellwick" });
    expect(popOut).toHaveAccessibleDescription("Open in its own window");
    expect(screen.queryByRole("tooltip")).toBeNull();
    await userEvent.hover(popOut);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Open in its own window");
    await userEvent.click(popOut);
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    // The pointer never left the button, yet its tooltip is gone with the window it opened.
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(bridge.callsOf("webview|create_webview_window")).toHaveLength(1);

    await userEvent.click(launcher);
    expect(screen.queryByText("the panel")).toBeNull();
    expect(bridge.callsOf("window|set_focus")).toEqual([{ label: "pellwick-popout" }]);

    await vi.waitFor(() => expect(bridge.listenerCount("window://destroyed")).toBe(1));
    act(() => bridge.emit("window://destroyed", { label: "pellwick-popout" }));
    expect(within(screen.getByRole("dialog", { name: "Pellwick" })).getByText("the panel")).toBeInTheDocument();
  });

  it("outside the shell moves into a picture-in-picture window and back", async () => {
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const pipWindow = frame.contentWindow!;
    const close = vi.spyOn(pipWindow, "close");
    const requestWindow = vi.fn(async () => pipWindow);
    Object.assign(window, { documentPictureInPicture: { requestWindow } });
    try {
      render(<PellwickWindow host={host()} panel={panel} />);
      await userEvent.click(screen.getByRole("button", { name: "Open Pellwick" }));
      await userEvent.click(screen.getByRole("button", { name: "Pop out Pellwick" }));
      const pip = within(pipWindow.document.body);
      await pip.findByText("the panel");
      expect(requestWindow).toHaveBeenCalledWith({ width: 420, height: 680 });
      expect(pipWindow.document.body.style.background).toBe("rgb(2, 6, 23)");
      expect(screen.queryByText("the panel")).toBeNull();
      expect(pip.getByRole("button", { name: "Close floating Pellwick window" })).toHaveAttribute("title", "Close floating window");
      await userEvent.click(pip.getByRole("button", { name: "Return Pellwick to app" }));
      expect(within(screen.getByRole("dialog", { name: "Pellwick" })).getByText("the panel")).toBeInTheDocument();
      expect(pip.queryByText("the panel")).toBeNull();
      expect(close).toHaveBeenCalledTimes(1);
    } finally {
      delete (window as { documentPictureInPicture?: unknown }).documentPictureInPicture;
      frame.remove();
    }
  });

  it("keeps a dragged window 8 px inside the viewport", () => {
    const viewport = { width: 1000, height: 800 };
    const cases: [number, number, { width: number; height: number }, { left: number; top: number }][] = [
      [300, 100, { width: 420, height: 680 }, { left: 300, top: 100 }],
      [-50, -20, { width: 420, height: 680 }, { left: 8, top: 8 }],
      [900, 700, { width: 420, height: 680 }, { left: 572, top: 112 }],
      // Not measurable: taken as 420 × 640.
      [900, 700, { width: 0, height: 0 }, { left: 572, top: 152 }],
    ];
    for (const [left, top, size, expected] of cases) expect(clampPosition(left, top, size, viewport)).toEqual(expected);
  });
});
