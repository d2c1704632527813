import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../test/deferred";
import { createFetchDouble, jsonResponse, type Answer } from "../../../test/http";
import { withQueryClient } from "../../../test/render";
import { usePellwickAvatarEnabled, type AvatarSettingsClient } from "./avatarEnabled";
import { PellwickAvatarHeader } from "./PellwickAvatar";
import { Dropdown } from "../panel/Dropdown";

/** The settings screen's switch, as it uses the hook. */
function AvatarSwitch({ client }: { client: AvatarSettingsClient }) {
  const { enabled, loaded, error, setEnabled } = usePellwickAvatarEnabled(client);
  return (
    <div>
      <label>
        <input type="checkbox" checked={enabled} disabled={!loaded} onChange={(event) => void setEnabled(event.target.checked)} />
        Animated Pellwick head
      </label>
      {error !== null && <p role="alert">{error}</p>}
    </div>
  );
}

/** The hook saves through a mutation, so what uses it renders under a query client, as in the app. */
const renderWithClient = (ui: ReactElement) => render(ui, { wrapper: withQueryClient() });

const headSwitch = () => screen.getByRole("checkbox", { name: "Animated Pellwick head" });

function recordEvents() {
  const seen: Array<[string, unknown]> = [];
  for (const name of ["pellwick-avatar-enabled-changed", "wendrel-avatar-enabled-changed"]) {
    const listener = (event: Event) => seen.push([name, (event as CustomEvent).detail]);
    window.addEventListener(name, listener);
  }
  return seen;
}

describe("the avatar-enabled switch", () => {
  it.each([
    ["says false", false, () => Promise.resolve({ enabled: false })],
    ["says true", true, () => Promise.resolve({ enabled: true })],
    ["fails", true, () => Promise.reject(new Error("Pellwick request failed (500)"))],
    ["answers without the flag", true, () => Promise.resolve({})],
    ["answers with a flag that is not a boolean", true, () => Promise.resolve({ enabled: "false" })],
  ])("is on until the engine says otherwise: when the read %s it shows %s", async (_case, shown, read) => {
    const pending = deferred<void>();
    const client = { getAvatarSettings: () => pending.promise.then(read), updateAvatarSettings: vi.fn() };
    renderWithClient(<AvatarSwitch client={client} />);
    expect(headSwitch()).toBeChecked();
    expect(headSwitch()).toBeDisabled();
    await act(async () => pending.resolve());
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    expect((headSwitch() as HTMLInputElement).checked).toBe(shown);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the new value at once, keeps what the engine answered, and tells the page through both events", async () => {
    const saving = deferred<unknown>();
    const client = { getAvatarSettings: async () => ({ enabled: true }), updateAvatarSettings: vi.fn(() => saving.promise) };
    const seen = recordEvents();
    renderWithClient(<AvatarSwitch client={client} />);
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    await userEvent.click(headSwitch());
    expect(headSwitch()).not.toBeChecked();
    expect(client.updateAvatarSettings).toHaveBeenCalledWith({ enabled: false });
    expect(seen).toEqual([]);
    await act(async () => saving.resolve({ enabled: false }));
    expect(headSwitch()).not.toBeChecked();
    expect(seen).toEqual([
      ["pellwick-avatar-enabled-changed", false],
      ["wendrel-avatar-enabled-changed", false],
    ]);
  });

  it("takes the engine's answer when it differs from what was asked", async () => {
    const client = { getAvatarSettings: async () => ({ enabled: true }), updateAvatarSettings: async () => ({ enabled: true }) };
    const seen = recordEvents();
    renderWithClient(<AvatarSwitch client={client} />);
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    await userEvent.click(headSwitch());
    await waitFor(() => expect(seen).toHaveLength(2));
    expect(headSwitch()).toBeChecked();
    expect(seen.map(([, detail]) => detail)).toEqual([true, true]);
  });

  it.each([
    [
      "the save fails",
      { updateAvatarSettings: () => Promise.reject(new Error("Pellwick request failed (503)")) },
      "Pellwick request failed (503)",
    ],
    ["the engine cannot save it", {}, "This engine cannot save the animated head setting."],
  ])("goes back to the previous value with the error's text when %s", async (_case, save, text) => {
    const client: AvatarSettingsClient = { getAvatarSettings: async () => ({ enabled: false }), ...save };
    const seen = recordEvents();
    renderWithClient(<AvatarSwitch client={client} />);
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    expect(headSwitch()).not.toBeChecked();
    await userEvent.click(headSwitch());
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(headSwitch()).not.toBeChecked();
    expect(seen).toEqual([]);
  });

  it("follows either event from elsewhere on the page, and ignores one without a flag", async () => {
    renderWithClient(<AvatarSwitch client={{ getAvatarSettings: async () => ({ enabled: true }) }} />);
    await waitFor(() => expect(headSwitch()).toBeEnabled());
    act(() => void window.dispatchEvent(new CustomEvent("wendrel-avatar-enabled-changed", { detail: false })));
    expect(headSwitch()).not.toBeChecked();
    act(() => void window.dispatchEvent(new CustomEvent("pellwick-avatar-enabled-changed", { detail: "true" })));
    expect(headSwitch()).not.toBeChecked();
    act(() => void window.dispatchEvent(new CustomEvent("pellwick-avatar-enabled-changed", { detail: true })));
    expect(headSwitch()).toBeChecked();
  });
});

const ENGINE = "/api/pellwick";
const LIST = "GET /api/pellwick/v1/avatar/vrm";
const MODELS = [
  { filename: "pellwick.vrm", name: "Pellwick" },
  { filename: "tall.vrm", name: "Pellwick (tall)" },
];

const enabledClient: AvatarSettingsClient = { getAvatarSettings: async () => ({ enabled: true }) };

function serve(routes: Record<string, Answer | Answer[]>) {
  const double = createFetchDouble(routes);
  vi.stubGlobal("fetch", double.fetch);
  return double;
}

const face = () => screen.queryByRole("img", { name: "Pellwick avatar" });
const avatarRow = () => screen.queryByRole("group", { name: "Avatar" });

describe("the header's avatar", () => {
  beforeEach(() => {
    // jsdom has no WebGL: a 3D avatar shows that it cannot draw.
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("shows the drawn face at 44 px by default, and no row while the engine offers no model", async () => {
    const double = serve({ [LIST]: { json: { models: [] } } });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    expect(face()).toHaveAttribute("width", "44");
    await waitFor(() => expect(double.requests).toHaveLength(1));
    expect(double.requests[0]!.init?.cache).toBe("no-store");
    expect(avatarRow()).toBeNull();
  });

  it.each([
    ["the engine's setting is off", { getAvatarSettings: async () => ({ enabled: false }) }, false],
    ["the panel switches it off", enabledClient, true],
  ])("shows no avatar when %s", async (_case, client, panelDisabled) => {
    serve({ [LIST]: { json: { models: MODELS } } });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={client} disabled={panelDisabled} />);
    await waitFor(() => expect(face()).toBeNull());
    expect(screen.queryByText("WebGL not available")).toBeNull();
  });

  it("hides and shows the avatar as the switch elsewhere changes", async () => {
    serve({ [LIST]: { json: { models: [] } } });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    act(() => void window.dispatchEvent(new CustomEvent("pellwick-avatar-enabled-changed", { detail: false })));
    expect(face()).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent("wendrel-avatar-enabled-changed", { detail: true })));
    expect(face()).not.toBeNull();
  });

  it("reads a 3D choice kept under the legacy names, writes it forward, and shows the 3D avatar at 100 px", async () => {
    window.localStorage.setItem("wendrel-avatar-kind", "vrm");
    window.localStorage.setItem("wendrel-avatar-vrm", JSON.stringify(MODELS[1]));
    serve({ [LIST]: { json: { models: MODELS } } });
    const { container } = renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    expect(await screen.findByText("WebGL not available")).toBeInTheDocument();
    expect(container.querySelector(".pellwick-vrm")).toHaveStyle({ width: "100px", height: "100px" });
    expect(face()).toBeNull();
    expect(window.localStorage.getItem("pellwick-avatar-kind")).toBe("vrm");
    const row = await screen.findByRole("group", { name: "Avatar" });
    expect(within(row).getByRole("button", { name: "3D" })).toHaveAttribute("aria-pressed", "true");
    expect(within(row).getByRole("button", { name: "VRM model: Pellwick (tall)" })).toBeInTheDocument();
  });

  it("replaces a stored model the engine no longer lists by the first one listed", async () => {
    window.localStorage.setItem("pellwick-avatar-kind", "vrm");
    window.localStorage.setItem("pellwick-avatar-vrm", JSON.stringify({ filename: "retired.vrm", name: "Retired" }));
    serve({ [LIST]: { json: { models: MODELS } } });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    const row = await screen.findByRole("group", { name: "Avatar" });
    expect(await within(row).findByRole("button", { name: "VRM model: Pellwick" })).toBeInTheDocument();
    for (const key of ["pellwick-avatar-vrm", "wendrel-avatar-vrm"]) {
      expect(JSON.parse(window.localStorage.getItem(key)!)).toEqual(MODELS[0]);
    }
  });

  it.each([
    ["fails", { status: 500, json: { detail: "down" } }],
    ["answers without a list", { json: { models: "none" } }],
    ["answers with entries that name no file", { json: { models: [{ name: "no file" }, 7, null] } }],
  ])("offers no row and keeps the stored model when the list %s", async (_case, answer) => {
    window.localStorage.setItem("pellwick-avatar-kind", "vrm");
    window.localStorage.setItem("pellwick-avatar-vrm", JSON.stringify(MODELS[1]));
    const double = serve({ [LIST]: answer });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    await waitFor(() => expect(double.of("GET", "/api/pellwick/v1/avatar/vrm")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(avatarRow()).toBeNull();
    expect(JSON.parse(window.localStorage.getItem("pellwick-avatar-vrm")!)).toEqual(MODELS[1]);
  });

  it("switches between 2D and 3D and between models, storing each choice", async () => {
    const double = serve({ [LIST]: { json: { models: MODELS } } });
    renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    const row = await screen.findByRole("group", { name: "Avatar" });
    expect(within(row).getByRole("button", { name: "2D" })).toHaveAttribute("aria-pressed", "true");
    expect(within(row).queryByRole("button", { name: "VRM model: Pellwick" })).toBeNull();

    await userEvent.click(within(row).getByRole("button", { name: "3D" }));
    expect(await screen.findByText("WebGL not available")).toBeInTheDocument();
    expect(window.localStorage.getItem("wendrel-avatar-kind")).toBe("vrm");
    expect(JSON.parse(window.localStorage.getItem("pellwick-avatar-vrm")!)).toEqual(MODELS[0]);

    await userEvent.click(within(row).getByRole("button", { name: "VRM model: Pellwick" }));
    await userEvent.click(screen.getByRole("option", { name: "Pellwick (tall)" }));
    expect(within(row).getByRole("button", { name: "VRM model: Pellwick (tall)" })).toBeInTheDocument();
    expect(JSON.parse(window.localStorage.getItem("wendrel-avatar-vrm")!)).toEqual(MODELS[1]);

    await userEvent.click(within(row).getByRole("button", { name: "2D" }));
    expect(face()).not.toBeNull();
    expect(window.localStorage.getItem("pellwick-avatar-kind")).toBe("svg");
    expect(double.of("GET", "/api/pellwick/v1/avatar/vrm")).toHaveLength(1);
  });

  it("asks the new engine for its list when the engine address changes, and drops the old engine's late answer", async () => {
    const late = deferred<Response>();
    const double = serve({
      [LIST]: () => late.promise,
      "GET /v1/avatar/vrm": { json: { models: [MODELS[1]] } },
    });
    const view = renderWithClient(<PellwickAvatarHeader state="idle" engineUrl={ENGINE} client={enabledClient} />);
    view.rerender(<PellwickAvatarHeader state="idle" engineUrl="http://127.0.0.1:8767" client={enabledClient} />);
    const row = await screen.findByRole("group", { name: "Avatar" });
    await userEvent.click(within(row).getByRole("button", { name: "3D" }));
    expect(within(row).getByRole("button", { name: "VRM model: Pellwick (tall)" })).toBeInTheDocument();
    await act(async () => late.resolve(jsonResponse(200, { models: [MODELS[0]] })));
    await userEvent.click(within(row).getByRole("button", { name: "VRM model: Pellwick (tall)" }));
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["✓Pellwick (tall)"]);
    expect(double.requests.map((request) => request.url)).toEqual(["/api/pellwick/v1/avatar/vrm", "http://127.0.0.1:8767/v1/avatar/vrm"]);
  });
});

describe("the panel's dropdown", () => {
  const options = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta" },
  ];

  it("opens by click or keyboard, marks the chosen option, and closes on Escape or a click elsewhere", async () => {
    const onChange = vi.fn();
    const onOuterEscape = vi.fn();
    render(
      <div onKeyDown={(event) => event.key === "Escape" && onOuterEscape()}>
        <button type="button">elsewhere</button>
        <Dropdown label="Pick" value="a" options={options} onChange={onChange} />
      </div>,
    );
    const button = screen.getByRole("button", { name: "Pick: Alpha" });
    await userEvent.click(button);
    expect(screen.getByRole("option", { name: "Alpha" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("option", { name: "Beta" })).toHaveAttribute("aria-selected", "false");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onOuterEscape).not.toHaveBeenCalled();

    button.focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("listbox", { name: "Pick" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "elsewhere" }));
    expect(screen.queryByRole("listbox")).toBeNull();

    button.focus();
    await userEvent.keyboard(" ");
    await userEvent.click(screen.getByRole("option", { name: "Beta" }));
    expect(onChange).toHaveBeenCalledWith("b");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("shows the raw value when no option matches it", () => {
    render(<Dropdown label="Pick" value="gone.vrm" options={options} onChange={() => undefined} />);
    expect(screen.getByRole("button", { name: "Pick: gone.vrm" })).toBeInTheDocument();
  });
});
