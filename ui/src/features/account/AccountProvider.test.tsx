import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { createFetchDouble } from "../../test/http";
import { TOKEN_KEYS } from "./accountClient";
import { AccountGate } from "./AccountGate";
import { AccountProvider, createPageAccountController } from "./AccountProvider";
import { DEV_AUTH_SERVER, resolveAuthServerBase } from "./authServer";

const VALID = { valid: true, user: { id: "u1", email: "ada@example.test" } };

function desktopBridge(currentLinks: string[] | null) {
  let stored: string | null = null;
  return installFakeBridge({
    read_shared_auth: () => stored,
    write_shared_auth: (args) => {
      stored = String(args.content);
      return true;
    },
    clear_shared_auth: () => true,
    "deep-link|is_registered": () => false,
    "deep-link|register": () => null,
    "deep-link|get_current": () => currentLinks,
    "shell|open": () => null,
  });
}

// The page's own account controller with the gate in front of the workbench.
function renderGatedWorkbench() {
  render(
    <AccountProvider controller={createPageAccountController(window)}>
      <AccountGate>the workbench</AccountGate>
    </AccountProvider>,
  );
}

describe("the account state in the desktop window", () => {
  it("registers the scheme, ignores the start link, and signs in from its own browser sign-in's callback once confirmed", async () => {
    window.CORVANE_AUTH_SERVER = "https://auth.test";
    const bridge = desktopBridge(["corvane://auth/callback?token=PLANTED&refresh=R0"]);
    const http = createFetchDouble({ "GET /auth/validate": { json: VALID } });
    window.fetch = http.fetch;
    renderGatedWorkbench();
    const github = await screen.findByRole("button", { name: "Continue with GitHub" });
    await vi.waitFor(() => expect(bridge.listenerCount("deep-link://new-url")).toBe(1));
    expect(bridge.callsOf("deep-link|register")).toEqual([{ protocol: "corvane" }]);
    expect(bridge.callsOf("deep-link|get_current")).toEqual([]);

    // A link nobody asked for, handed over while the form is shown, changes nothing.
    act(() => bridge.emit("deep-link://new-url", ["corvane://auth/callback?token=PLANTED&refresh=R0"]));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Continue with GitHub" })).toBeInTheDocument();

    // The callback names its account and waits for the user's word: "Cancel" stores nothing.
    await userEvent.click(github);
    expect(bridge.callsOf("shell|open")).toEqual([{ path: "https://auth.test/auth/github?product=corvane" }]);
    act(() => bridge.emit("deep-link://new-url", ["corvane://auth/callback?token=A0&refresh=R0"]));
    expect(await screen.findByRole("heading", { name: "Sign in to Corvane as ada@example.test?" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Continue with GitHub" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await userEvent.click(await screen.findByRole("button", { name: "Continue with GitHub" }));
    expect(bridge.callsOf("write_shared_auth")).toEqual([]);
    expect(window.localStorage.getItem(TOKEN_KEYS.accessToken)).toBeNull();

    act(() => bridge.emit("deep-link://new-url", ["corvane://auth/callback?token=A1&refresh=R1"]));
    await screen.findByRole("heading", { name: "Sign in to Corvane as ada@example.test?" });
    expect(bridge.callsOf("write_shared_auth")).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByText("the workbench")).toBeInTheDocument();
    expect(JSON.parse(String(bridge.callsOf("write_shared_auth")[0]?.content))).toEqual({ accessToken: "A1", refreshToken: "R1" });
    expect(bridge.callsOf("write_shared_auth")).toHaveLength(1);
    expect(window.localStorage.getItem(TOKEN_KEYS.accessToken)).toBe("A1");
    expect(http.requests.map((request) => request.headers.get("authorization"))).toEqual(["Bearer A0", "Bearer A1"]);
    expect(window.localStorage.getItem(TOKEN_KEYS.refreshToken)).toBeNull();
    expect(http.requests.every((request) => request.url.startsWith("https://auth.test/"))).toBe(true);
  });

  it("ignores links for other hosts, and shares one check between focus and visibility", async () => {
    window.CORVANE_AUTH_SERVER = "https://auth.test";
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const bridge = desktopBridge(null);
    let answer: (response: Response) => void = () => {};
    const http = createFetchDouble({
      "GET /auth/validate": [{ json: VALID }, () => new Promise<Response>((resolve) => (answer = resolve))],
    });
    window.fetch = http.fetch;
    renderGatedWorkbench();
    expect(await screen.findByText("the workbench")).toBeInTheDocument();
    await vi.waitFor(() => expect(bridge.listenerCount("deep-link://new-url")).toBe(1));
    act(() => bridge.emit("deep-link://new-url", ["corvane://evil/callback?token=X&refresh=Y"]));

    act(() => {
      window.dispatchEvent(new Event("focus"));
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await vi.waitFor(() => expect(http.of("GET", "/auth/validate")).toHaveLength(2));
    answer(new Response(JSON.stringify(VALID), { status: 200 }));
    await act(async () => {});
    expect(http.of("GET", "/auth/validate")).toHaveLength(2);
    expect(bridge.callsOf("write_shared_auth")).toEqual([]);
    expect(screen.getByText("the workbench")).toBeInTheDocument();
  });
});

describe("the account server's base", () => {
  it("is the configured one, else the development server for a plain browser on localhost, else the built-in origin", () => {
    const page = (host: string, configured?: unknown) =>
      ({ CORVANE_AUTH_SERVER: configured, location: { hostname: host } }) as unknown as Window;
    expect(resolveAuthServerBase(page("localhost", "https://auth.test/"), true)).toBe("https://auth.test");
    expect(resolveAuthServerBase(page("localhost"), false)).toBe(DEV_AUTH_SERVER);
    expect(resolveAuthServerBase(page("127.0.0.1", "  "), false)).toBe(DEV_AUTH_SERVER);
    // The desktop window's host is always localhost: there the built-in origin applies.
    expect(resolveAuthServerBase(page("localhost"), true)).toBe("https://account.orvinta.com");
    expect(resolveAuthServerBase(page("app.example.test"), false)).toBe("https://account.orvinta.com");
  });
});
