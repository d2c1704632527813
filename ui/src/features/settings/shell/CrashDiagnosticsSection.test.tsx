import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { serveOnWindow, type Answer } from "../../../test/http";
import { CrashDiagnosticsSection } from "./CrashDiagnosticsSection";
import { deferred, renderSection } from "../../../test/settingsSection";

const toggle = () => screen.getByRole("switch", { name: "Send crash diagnostics" });

describe("the Crash diagnostics section", () => {
  it.each([
    ["exactly true", { json: { crashDiagnosticsEnabled: true } }, true, null],
    ["a text", { json: { crashDiagnosticsEnabled: "true" } }, false, null],
    ["a failure with its reason", { status: 503, json: { error: "preferences store offline" } }, false, "preferences store offline"],
    ["a failure without one", { status: 500, body: "" }, false, "Could not reach the app (HTTP 500)"],
  ] as [string, Answer, boolean, string | null][])("reads %s", async (_case, answer, on, error) => {
    serveOnWindow({ "GET /api/diagnostics-preferences": answer });
    renderSection(<CrashDiagnosticsSection />);
    if (error === null) await waitFor(() => expect(toggle()).toBeEnabled());
    else expect(await screen.findByRole("alert")).toHaveTextContent(error);
    expect((toggle() as HTMLInputElement).checked).toBe(on);
  });

  it("saves the opposite value, and a save that fails or does not say the value leaves the stored one", async () => {
    const user = userEvent.setup();
    const saved = deferred<Response>();
    const http = serveOnWindow({
      "GET /api/diagnostics-preferences": { json: { crashDiagnosticsEnabled: false } },
      "PUT /api/diagnostics-preferences": [
        { json: { ok: true } },
        { status: 500, json: { error: "store is read-only" } },
        () => saved.promise,
      ],
    });
    renderSection(<CrashDiagnosticsSection />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await user.click(toggle());
    expect(await screen.findByRole("alert")).toHaveTextContent("The app did not say whether crash diagnostics are on.");
    expect(toggle()).not.toBeChecked();
    await user.click(toggle());
    expect(await screen.findByRole("alert")).toHaveTextContent("store is read-only");
    expect(toggle()).not.toBeChecked();
    await user.click(toggle());
    expect(toggle()).toBeDisabled();
    await act(async () => saved.resolve(new Response(JSON.stringify({ crashDiagnosticsEnabled: true }), { status: 200 })));
    await waitFor(() => expect(toggle()).toBeChecked());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(http.of("PUT", "/api/diagnostics-preferences").map((request) => request.body)).toEqual([
      { crashDiagnosticsEnabled: true },
      { crashDiagnosticsEnabled: true },
      { crashDiagnosticsEnabled: true },
    ]);
  });
});
