import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createAccountController, TOKEN_KEYS, type SharedAuthStore } from "../features/account/accountClient";
import { createFetchDouble, type Answer } from "../test/http";
import { AppShell } from "./AppShell";

const SIGNED_IN = { valid: true, user: { id: "u1", email: "ada@example.test" }, emailVerified: false };

function start(path: string, routes: Record<string, Answer | Answer[]>, shared: SharedAuthStore | null = null) {
  window.history.replaceState(null, "", path);
  const http = createFetchDouble({
    "GET /api/gpu-queue/alerts": { json: { alerts: [] } },
    "GET /api/gpu-queue/diagnosis": { json: { diagnoses: [] } },
    ...routes,
  });
  window.fetch = http.fetch;
  const account = createAccountController({
    authServer: "https://auth.test",
    fetch: http.fetch,
    storage: window.localStorage,
    shared,
    openExternal: async () => {},
    navigate: () => {},
    returnUrl: () => window.location.origin,
  });
  render(<AppShell account={account} />);
  return { http, account };
}

describe("the main window", () => {
  it("checks the account, then shows the sign-in page; signing in opens the workbench on the Studio", async () => {
    const { http } = start("/", {
      "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } },
      "GET /auth/validate": { json: SIGNED_IN },
    });
    expect(screen.getByRole("status")).toHaveTextContent("Checking your account…");
    const submit = await screen.findByRole("button", { name: "Create free account" });
    expect(screen.getByRole("group", { name: "Sign-in mode" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Create account" })).toHaveAttribute("aria-pressed", "true");

    await userEvent.type(screen.getByLabelText("Email"), "ada@example.test");
    await userEvent.type(screen.getByLabelText("Password"), "pw");
    expect(submit).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: /I agree to the privacy notice and account terms\./ }));
    expect(submit).toBeEnabled();

    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.queryByLabelText("Name (optional)")).toBeNull();
    expect(screen.getByLabelText("Password")).toHaveAttribute("autocomplete", "current-password");
    await userEvent.click(screen.getByRole("button", { name: "Sign in with email" }));

    expect(await screen.findByRole("heading", { name: "Studio" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/studio");
    expect(screen.getByRole("link", { name: "Studio" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByText("ada@example.test")).toBeInTheDocument();
    expect(http.of("POST", "/auth/login")[0]?.body).toMatchObject({ email: "ada@example.test", password: "pw" });
  });

  it("shows the failure texts of the sign-in page", async () => {
    start("/", {
      "POST /auth/forgot-password": [{ json: {} }, { status: 429, json: { error: "Too many requests" } }],
      "POST /auth/login": { status: 401, json: { error: "Invalid email or password" } },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Enter your account email first.");
    await userEvent.type(screen.getByLabelText("Email"), "ada@example.test");
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(await screen.findByText("If an account exists for that email, a reset link has been sent.")).toHaveAttribute("role", "status");
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Too many requests");
    await userEvent.type(screen.getByLabelText("Password"), "wrong");
    await userEvent.click(screen.getByRole("button", { name: "Sign in with email" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Invalid email or password");
  });

  it("holds an unreachable account server on the splash until Try again succeeds", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    start("/index.html", { "GET /auth/validate": [{ status: 503, json: {} }, { json: SIGNED_IN }] });
    const retry = await screen.findByRole("button", { name: "Try again" });
    expect(screen.getByText("Can't reach the account server. Check your connection and try again.")).toBeInTheDocument();
    await userEvent.click(retry);
    // The page file the window opens is the app's root: it lands on the Studio.
    expect(await screen.findByRole("heading", { name: "Studio" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/studio");
  });

  it("lays out the sidebar: highlight, sections, collapse, an empty card for a session without a user", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    start("/composites/abc", {
      "GET /auth/validate": { json: { valid: true } },
      "GET /api/composites/abc": { json: { composite: { id: "abc", title: "Composite" } } },
    });
    expect(await screen.findByRole("heading", { name: "Composite" })).toBeInTheDocument();
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(within(nav).getByRole("link", { name: "Runs" })).toHaveAttribute("aria-current", "page");
    expect(
      within(nav)
        .getAllByRole("link")
        .filter((link) => link.hasAttribute("aria-current")),
    ).toHaveLength(1);
    expect([...nav.querySelectorAll(".sidebar__section")].map((title) => title.textContent)).toEqual(["Runs", "Models"]);
    expect(screen.getByRole("button", { name: "Sign out" })).toBeInTheDocument();
    const slot = document.querySelector("[data-pellwick-launcher-slot]");
    expect(slot).toHaveAttribute("data-collapsed", "false");

    await userEvent.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(nav.querySelectorAll(".sidebar__section")).toHaveLength(0);
    expect(within(nav).getByRole("link", { name: "Runs: Launch Chat GUI" })).toHaveAttribute("title", "Runs: Launch Chat GUI");
    expect(slot).toHaveAttribute("data-collapsed", "true");
    await userEvent.click(screen.getByRole("button", { name: "Expand sidebar" }));

    await userEvent.click(within(nav).getByRole("link", { name: "Launch Chat GUI" }));
    expect(window.location.pathname + window.location.search).toBe("/launch?corvane=rez");
    expect(within(nav).getByRole("link", { name: "Launch Chat GUI" })).toHaveAttribute("aria-current", "page");
  });

  it("follows the route table: redirects, the account panel, and an empty content area for unknown paths", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    start("/rez-chat", { "GET /auth/validate": { json: SIGNED_IN }, "POST /auth/logout": { json: {} } });
    expect(await screen.findByRole("heading", { name: "Corvane Chat" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/corvane-chat");

    await userEvent.click(screen.getByRole("link", { name: "Settings" }));
    expect(await screen.findByRole("heading", { name: "Settings" })).toBeInTheDocument();
    act(() => {
      window.history.pushState(null, "", "/account");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    const panel = await screen.findByRole("region", { name: "Account" });
    expect(within(panel).getByText("ada@example.test")).toBeInTheDocument();
    expect(within(panel).getByText("Not verified")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Settings" })).toHaveAttribute("aria-current", "page");

    act(() => {
      window.history.pushState(null, "", "/no-such-screen");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    expect(screen.queryByRole("heading", { level: 1 })).toBeNull();
    expect(screen.getByRole("navigation", { name: "Main" })).toBeInTheDocument();

    act(() => {
      window.history.pushState(null, "", "/account");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await userEvent.click(await screen.findByRole("button", { name: "SIGN OUT" }));
    expect(await screen.findByRole("button", { name: "Create free account" })).toBeInTheDocument();
    expect(window.localStorage.getItem(TOKEN_KEYS.accessToken)).toBeNull();
  });

  it("never writes a token to the console", async () => {
    const lines: unknown[] = [];
    for (const method of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void lines.push(...args));
    }
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "SECRET-ACCESS");
    start(
      "/",
      {
        "GET /auth/validate": [{ status: 401, json: {} }, { json: SIGNED_IN }],
        "POST /auth/refresh": { json: { accessToken: "SECRET-NEW", refreshToken: "SECRET-REFRESH" } },
      },
      {
        read: async () => JSON.stringify({ accessToken: "SECRET-ACCESS", refreshToken: "SECRET-OLD" }),
        write: async () => true,
        clear: async () => true,
      },
    );
    expect(await screen.findByRole("heading", { name: "Studio" })).toBeInTheDocument();
    expect(JSON.stringify(lines.map(String))).not.toMatch(/SECRET/);
    expect(window.location.href).not.toMatch(/SECRET/);
  });
});
