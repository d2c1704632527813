import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { serveOnWindow } from "../../test/http";
import { PreferencesPage } from "./PreferencesPage";
import { renderSection } from "../../test/settingsSection";

const SHELL_SECTIONS = [
  "Ports",
  "Database (advanced)",
  "Appearance",
  "Startup",
  "Integrations",
  "Crash diagnostics",
  "Updates",
  "About",
  "Diagnostics",
  "System & account",
];
const headings = () => screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent);

describe("the Preferences page", () => {
  it("in a plain browser has no Ports, Startup or Updates, and asks the shell nothing", async () => {
    serveOnWindow({ "GET /api/diagnostics-preferences": { json: { crashDiagnosticsEnabled: false } } });
    renderSection(<PreferencesPage />);
    expect(screen.getByRole("heading", { level: 1, name: "Settings" })).toBeInTheDocument();
    expect(screen.getByText("Connect Corvane and the rest of the lumvale to your AI agents.")).toBeInTheDocument();
    expect(headings().filter((title) => SHELL_SECTIONS.includes(title ?? ""))).toEqual(
      SHELL_SECTIONS.filter((title) => !["Ports", "Startup", "Updates"].includes(title)),
    );
    const about = screen.getByRole("region", { name: "About" });
    expect(within(about).getByText("Unknown")).toBeInTheDocument();
    expect(within(about).queryByText("Build")).toBeNull();
    expect(
      within(screen.getByRole("navigation", { name: "System & account" }))
        .getAllByRole("link")
        .map((link) => link.getAttribute("href")),
    ).toEqual(["/health", "/metrics", "/history", "/trends", "/account"]);
    expect(screen.getByRole("link", { name: "Open Diagnostics" })).toHaveAttribute("href", "/health");
  });

  it("in the desktop window keeps the order, and a section whose shell command is missing shows that alone", async () => {
    installFakeBridge({
      app_about: () => ({ version: "0.4.10", buildProfile: "local-test" }),
      autostart_status: () => true,
      update_get_channel: () => "release",
      "window|set_theme": () => null,
    });
    serveOnWindow({ "GET /api/diagnostics-preferences": { json: { crashDiagnosticsEnabled: true } } });
    renderSection(<PreferencesPage />);
    expect(headings().filter((title) => SHELL_SECTIONS.includes(title ?? ""))).toEqual(SHELL_SECTIONS);
    const ports = screen.getByRole("region", { name: "Ports" });
    expect(await within(ports).findByRole("alert")).toHaveTextContent("Command get_pellwick_port_settings not found");
    const about = screen.getByRole("region", { name: "About" });
    expect(await within(about).findByText("Local test build")).toBeInTheDocument();
    expect(within(about).getByText("0.4.10")).toBeInTheDocument();
    expect(await screen.findByText(/^Version 0\.4\.10/)).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("checkbox", { name: "Start Corvane when I sign in" })).toBeChecked());
    await waitFor(() => expect(screen.getByRole("switch", { name: "Send crash diagnostics" })).toBeChecked());
  });
});
