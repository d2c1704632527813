import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { PortsSection } from "./PortsSection";
import { deferred, renderSection } from "../../../test/settingsSection";

const settings = (overrides: Record<string, unknown> = {}) => ({
  current: 8767,
  saved: null,
  default: 8767,
  envOverride: false,
  running: 8767,
  ...overrides,
});
const field = () => screen.getByRole("spinbutton", { name: "Pellwick engine" });

describe("the Ports section", () => {
  it("validates before saving, shows the still-running notice, and restarts the engine onto the saved port", async () => {
    const user = userEvent.setup();
    let stored = settings();
    const saving = deferred<unknown>();
    const restarts: unknown[] = [
      { available: true, compatible: false, reason: "Port 9000 is already in use by another program (node)." },
      { available: true, compatible: true },
    ];
    const bridge = installFakeBridge({
      get_pellwick_port_settings: () => stored,
      set_pellwick_engine_port: ({ port }) =>
        saving.promise.then(() => {
          stored = settings({ current: port, saved: port });
          return stored;
        }),
      restart_pellwick_engine: () => {
        const reply = restarts.shift();
        if ((reply as { compatible: boolean }).compatible) stored = { ...stored, running: stored.current };
        return reply;
      },
    });
    renderSection(<PortsSection />);
    await waitFor(() => expect(field()).toHaveValue(8767));
    expect(
      screen.getByText(/ Defaults: 8767\. Agents that read this app's published endpoint follow a change automatically\.$/),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reset to defaults" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Restart engine now" })).toBeNull();

    for (const typed of ["80", "70000", "9000.5", "abc"]) {
      await user.clear(field());
      if (typed !== "abc") await user.type(field(), typed);
      await user.click(screen.getByRole("button", { name: "Save ports" }));
      expect(screen.getByRole("alert")).toHaveTextContent("The Pellwick engine must be a number from 1024 to 65535.");
    }
    expect(bridge.callsOf("set_pellwick_engine_port")).toEqual([]);

    await user.clear(field());
    await user.type(field(), "9000");
    await user.click(screen.getByRole("button", { name: "Save ports" }));
    expect(screen.getByRole("button", { name: "Save ports" })).toBeDisabled();
    await act(async () => saving.resolve(undefined));
    expect(await screen.findByText("Saved. Corvane is still using port 8767; restart it to apply the new port.")).toBeInTheDocument();
    expect(screen.queryByText("Ports saved.")).toBeNull();
    expect(bridge.callsOf("set_pellwick_engine_port")).toEqual([{ port: 9000 }]);
    expect(field()).toHaveValue(9000);
    expect(screen.getByRole("button", { name: "Reset to defaults" })).toBeEnabled();

    await user.click(screen.getByRole("button", { name: "Restart engine now" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Port 9000 is already in use by another program (node).");
    await user.click(screen.getByRole("button", { name: "Restart engine now" }));
    expect(await screen.findByText("Corvane engine restarted.")).toBeInTheDocument();
    expect(screen.queryByText(/still using port/)).toBeNull();
  });

  it("reports the shell's refusals, an unknown restart failure, a reset, and a stopped engine as soon as it loads", async () => {
    const user = userEvent.setup();
    const bridge = installFakeBridge({
      get_pellwick_port_settings: () => settings({ current: 9100, saved: 9100, running: null }),
      set_pellwick_engine_port: () => {
        throw new Error("Port 9200 (Corvane's Pellwick engine) is already in use by another program (node).");
      },
      reset_pellwick_engine_port: () => settings({ running: 8767 }),
      restart_pellwick_engine: () => ({ available: false, compatible: false }),
    });
    renderSection(<PortsSection />);
    expect(await screen.findByText("Saved. Corvane's engine is stopped; start it on the configured port.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Restart engine now" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The Pellwick engine did not start.");

    await user.clear(field());
    await user.type(field(), "9200");
    await user.click(screen.getByRole("button", { name: "Save ports" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Port 9200 (Corvane's Pellwick engine) is already in use by another program (node).",
    );

    await user.click(screen.getByRole("button", { name: "Reset to defaults" }));
    expect(await screen.findByText("Ports reset to the defaults.")).toBeInTheDocument();
    expect(field()).toHaveValue(8767);
    expect(bridge.callsOf("reset_pellwick_engine_port")).toEqual([{}]);
  });

  it("is read-only under PELLWICK_ENGINE_PORT, and a missing command is the section's error", async () => {
    installFakeBridge({ get_pellwick_port_settings: () => settings({ current: 9300, envOverride: true, running: 9300 }) });
    const { unmount } = renderSection(<PortsSection />);
    expect(
      await screen.findByText(
        "The PELLWICK_ENGINE_PORT environment variable controls this port. Change it in the environment, then restart Corvane.",
      ),
    ).toBeInTheDocument();
    expect(field()).toBeDisabled();
    expect(field()).toHaveValue(9300);
    expect(screen.queryByRole("button", { name: "Save ports" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Reset to defaults" })).toBeNull();
    unmount();

    installFakeBridge({});
    renderSection(<PortsSection />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Command get_pellwick_port_settings not found");
    expect(screen.queryByRole("spinbutton")).toBeNull();
  });
});
