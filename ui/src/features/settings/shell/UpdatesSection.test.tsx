import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { busyWarningText } from "../../../api/settingsShell";
import { installFakeBridge } from "../../../test/fakeBridge";
import { serveOnWindow } from "../../../test/http";
import { deferred, renderSection } from "../../../test/settingsSection";
import { UpdatesSection } from "./UpdatesSection";

const check = (overrides: Record<string, unknown> = {}) => ({
  currentVersion: "0.4.10",
  channel: "release",
  status: "available",
  latestVersion: "0.5.0",
  releaseNotes: "Faster start\n<b>Fixed</b> the tray",
  isCritical: true,
  unsupported: false,
  installerAvailable: true,
  manualNote: null,
  sequence: 7,
  ...overrides,
});
const queue = (statuses: string[]) => ({ json: { jobs: statuses.map((status) => ({ status })) } });
const channel = () => screen.getByRole("combobox", { name: "Update channel" });

describe("the busy warning", () => {
  it.each([
    [1, 0, "1 model job is running. Updating restarts Corvane and will stop it."],
    [2, 0, "2 model jobs are running. Updating restarts Corvane and will stop them."],
    [0, 1, "1 waiting. Updating restarts Corvane and will stop it."],
    [0, 3, "3 waiting. Updating restarts Corvane and will stop them."],
    [1, 1, "1 model job is running and 1 waiting. Updating restarts Corvane and will stop them."],
    [2, 1, "2 model jobs are running and 1 waiting. Updating restarts Corvane and will stop them."],
    [0, 0, null],
  ])("with %i running and %i queued says %s", (running, queued, text) => {
    expect(busyWarningText(running, queued)).toBe(text);
  });
});

describe("the Updates section", () => {
  it("checks the shell's channel, warns about running model jobs, then installs with progress and the outcome", async () => {
    const user = userEvent.setup();
    const installing = deferred<unknown>();
    window.localStorage.setItem("corvane_access_token", "access-1");
    const bridge = installFakeBridge({
      app_about: () => ({ version: "0.4.10", buildProfile: "release" }),
      update_get_channel: () => "beta",
      update_check: ({ channel: asked }) => check({ channel: asked }),
      update_install: () => installing.promise,
    });
    serveOnWindow({ "GET /api/v1/model-lifecycle/queue": queue(["running", "queued", "running", "completed", "failed"]) });
    renderSection(<UpdatesSection />);
    expect(await screen.findByText(/^Version 0\.4\.10/)).toBeInTheDocument();
    await waitFor(() => expect(channel()).toHaveValue("beta"));

    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText("0.5.0 is available (important fix)")).toBeInTheDocument();
    expect(bridge.callsOf("update_check")).toEqual([{ channel: "beta" }]);
    // Release notes are text, line breaks and all: the markup in them stays letters.
    const notes = screen.getByText(/Faster start/);
    expect(notes.textContent).toBe("Faster start\n<b>Fixed</b> the tray");
    expect(notes.querySelector("b")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Update and restart" }));
    expect(
      await screen.findByText("2 model jobs are running and 1 waiting. Updating restarts Corvane and will stop them."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Update and restart" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText(/model jobs are running/)).toBeNull();
    expect(bridge.callsOf("update_install")).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Update and restart" }));
    await user.click(await screen.findByRole("button", { name: "Update anyway" }));
    await waitFor(() => expect(bridge.listenerCount("update-progress")).toBe(1));
    expect(bridge.callsOf("update_install")).toEqual([{ channel: "beta", accessToken: "access-1" }]);
    expect(screen.getByText("Downloading the update…")).toBeInTheDocument();
    expect(channel()).toBeDisabled();
    act(() => bridge.emit("update-progress", { downloaded: 4096, total: 0 }));
    expect(screen.getByText("Downloading the update…")).toBeInTheDocument();
    act(() => bridge.emit("update-progress", { downloaded: 333, total: 1000 }));
    expect(screen.getByText("Downloading the update… 33%")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Update download" })).toHaveAttribute("value", "33");
    await act(async () =>
      installing.resolve({ kind: "restarting", message: "Installing the update. The app will close and open again.", path: null }),
    );
    expect(await screen.findByText("Installing the update. The app will close and open again.")).toBeInTheDocument();
    expect(bridge.listenerCount("update-progress")).toBe(0);
    expect(screen.queryByRole("button", { name: "Update and restart" })).toBeNull();
  });

  it.each([
    [check({ status: "up-to-date", latestVersion: "0.4.10" }), "You are up to date (0.4.10)."],
    [
      check({ status: "ahead", latestVersion: "0.4.2" }),
      "This install (0.4.10) is newer than the latest release build (0.4.2); nothing to update.",
    ],
    [
      check({ status: "available", unsupported: true }),
      "This version is older than the oldest version we still support. It keeps working, but updating is recommended.",
    ],
  ])("says what the check found (%#)", async (reply, text) => {
    const user = userEvent.setup();
    installFakeBridge({ update_get_channel: () => "release", update_check: () => reply });
    renderSection(<UpdatesSection />);
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.getByText(/^Version unknown/)).toBeInTheDocument();
  });

  it("keeps the channel the shell refused, and an update without a readable queue or installer", async () => {
    const user = userEvent.setup();
    const stored = deferred<string>();
    const bridge = installFakeBridge({
      update_get_channel: () => stored.promise,
      update_set_channel: () => {
        throw new Error("Could not save the update settings: Permission denied");
      },
      update_check: () => check({ isCritical: false, releaseNotes: null }),
      update_install: () => {
        throw new Error("The download server needs you to sign in");
      },
    });
    serveOnWindow({ "GET /api/v1/model-lifecycle/queue": { status: 503, json: { jobs: [{ status: "running" }] } } });
    renderSection(<UpdatesSection />);
    expect(channel()).toHaveValue("release");
    await act(async () => stored.resolve("release"));
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText("0.5.0 is available")).toBeInTheDocument();

    await user.selectOptions(channel(), "beta");
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save the update settings: Permission denied");
    expect(channel()).toHaveValue("release");
    expect(screen.queryByText(/is available/)).toBeNull();
    expect(bridge.callsOf("update_set_channel")).toEqual([{ channel: "beta" }]);

    // A queue that cannot be read is no warning: the install goes ahead, and its failure shows.
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    await user.click(await screen.findByRole("button", { name: "Update and restart" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The download server needs you to sign in");
    expect(bridge.callsOf("update_install")).toEqual([{ channel: "release", accessToken: null }]);
    expect(within(screen.getByRole("alert")).queryByText(/model job/)).toBeNull();
  });
});
