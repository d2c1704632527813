import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { PELLWICK_POPOUT, openPopOutWindow } from "./windowOpener";

describe("the window opener", () => {
  it("creates a window once, then brings the existing one back instead of creating it again", async () => {
    const labels = ["main"];
    const bridge = installFakeBridge({
      "window|get_all_windows": () => [...labels],
      window_browser_args: () => null,
      "webview|create_webview_window": async (args) => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        labels.push((args.options as { label: string }).label);
        return null;
      },
      "window|unminimize": () => null,
      "window|set_focus": () => null,
    });
    const open = openPopOutWindow(PELLWICK_POPOUT);
    const [first, second] = await Promise.all([open(), open()]);
    expect(first?.label).toBe("pellwick-popout");
    expect(second).toBe(first);
    expect(bridge.callsOf("webview|create_webview_window")).toEqual([
      {
        options: {
          label: "pellwick-popout",
          url: "/?pellwick-popout=1",
          title: "Corvane Pellwick",
          width: 440,
          height: 700,
          minWidth: 320,
          minHeight: 400,
          resizable: true,
          minimizable: true,
          maximizable: true,
          closable: true,
          decorations: true,
          center: true,
        },
      },
    ]);

    const again = await open();
    expect(again?.label).toBe("pellwick-popout");
    expect(bridge.callsOf("webview|create_webview_window")).toHaveLength(1);
    expect(bridge.calls.slice(-2).map((call) => [call.command, call.args])).toEqual([
      ["window|unminimize", { label: "pellwick-popout" }],
      ["window|set_focus", { label: "pellwick-popout" }],
    ]);

    const closed = vi.fn();
    again!.onClosed(closed);
    await vi.waitFor(() => expect(bridge.listenerCount("window://destroyed")).toBe(1));
    bridge.emit("window://destroyed", { label: "other" });
    bridge.emit("window://destroyed", { label: "pellwick-popout" });
    bridge.emit("window://destroyed", { label: "pellwick-popout" });
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it("passes the browser arguments on, and leaves one console line when the window cannot be made", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installFakeBridge({
      "window|get_all_windows": () => ["main"],
      window_browser_args: () => "--flag",
      "webview|create_webview_window": () => Promise.reject(new Error("a window cannot show that")),
    });
    expect(await openPopOutWindow(PELLWICK_POPOUT)()).toBeUndefined();
    expect((bridge.callsOf("webview|create_webview_window")[0]?.options as Record<string, unknown>).additionalBrowserArgs).toBe("--flag");
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]?.[0]).toBe("Could not open the Pellwick window:");
  });

  it("does nothing outside the desktop window", async () => {
    expect(await openPopOutWindow(PELLWICK_POPOUT)()).toBeUndefined();
  });
});
