import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { THEME_EVENT, THEME_KEY } from "../../../lib/theme";
import { installFakeBridge } from "../../../test/fakeBridge";
import { serveOnWindow } from "../../../test/http";
import { AppearanceSection } from "./AppearanceSection";
import { deferred, renderSection } from "../../../test/settingsSection";

const pressed = () => screen.getAllByRole("button", { pressed: true }).map((button) => button.textContent);
const headSwitch = () => screen.getByRole("switch", { name: "Animated Pellwick head" });

describe("the Appearance section", () => {
  it("sets the theme through the page's controller, which the shell's window follows, and stays in step with other controllers", async () => {
    const user = userEvent.setup();
    const bridge = installFakeBridge({ "window|set_theme": () => null });
    serveOnWindow({ "GET /api/pellwick/v1/avatar-settings": { json: { enabled: true } } });
    renderSection(<AppearanceSection />);
    expect(pressed()).toEqual(["Dark"]);
    await user.click(screen.getByRole("button", { name: "Light" }));
    expect(pressed()).toEqual(["Light"]);
    expect(window.localStorage.getItem(THEME_KEY)).toBe("light");
    await user.click(screen.getByRole("button", { name: "System" }));
    await waitFor(() => expect(bridge.callsOf("window|set_theme").slice(-2)).toEqual([{ value: "light" }, { value: null }]));
    expect(document.documentElement.dataset.theme).toMatch(/^(light|dark)$/);
    // Another window of the page family chose dark.
    act(() => {
      window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: { key: THEME_KEY, value: "dark" } }));
    });
    expect(pressed()).toEqual(["Dark"]);
    await waitFor(() => expect(bridge.callsOf("window|set_theme").at(-1)).toEqual({ value: "dark" }));
  });

  it("shows the engine's avatar setting once it has loaded, and a refused change returns the switch with the reason", async () => {
    const user = userEvent.setup();
    const read = deferred<Response>();
    const http = serveOnWindow({
      "GET /api/pellwick/v1/avatar-settings": () => read.promise,
      "PUT /api/pellwick/v1/avatar-settings": { status: 500, json: { error: "avatar settings are read-only" } },
    });
    renderSection(<AppearanceSection />);
    expect(headSwitch()).toBeDisabled();
    expect(screen.getByText("Show the Pellwick's animated face in every Lumvale app.")).toBeInTheDocument();
    await act(async () => read.resolve(new Response(JSON.stringify({ enabled: false }), { status: 200 })));
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    expect(headSwitch()).not.toBeChecked();
    await user.click(headSwitch());
    expect(await screen.findByRole("alert")).toBeInTheDocument();
    expect(headSwitch()).not.toBeChecked();
    expect(http.of("PUT", "/api/pellwick/v1/avatar-settings")[0]?.body).toEqual({ enabled: true });
  });
});
