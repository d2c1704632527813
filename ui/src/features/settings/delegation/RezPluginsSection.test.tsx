import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { createFetchDouble, jsonResponse, type Answer } from "../../../test/http";
import { RezPluginsSection, shortSource } from "./RezPluginsSection";

const LINT = {
  name: "@acme/rez-lint",
  version: "1.4.0",
  enabled: true,
  source: "/home/lin/src/a/very/long/folder/of/rez/plugins/acme-lint",
};
const NOTES = { name: "rez-notes", version: "0.2.1", enabled: false, source: "/p/notes" };
const LIST = { safeMode: false, plugins: [LINT, NOTES] };

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({ "GET /api/rez-plugins": { json: LIST }, ...routes });
  window.fetch = http.fetch;
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RezPluginsSection />
    </QueryClientProvider>,
  );
  return http;
}

const section = () => screen.getByRole("region", { name: "REZ plugins" });

describe("REZ plugins", () => {
  it("is absent until the list arrives; flips and removes plugins in two steps, with names as one path segment", async () => {
    let release!: (response: Response) => void;
    const held = new Promise<Response>((resolve) => (release = resolve));
    const http = start({
      "GET /api/rez-plugins": () => held,
      "PUT /api/rez-plugins/%40acme%2Frez-lint": { json: { ...LIST, plugins: [{ ...LINT, enabled: false }, NOTES] } },
      "DELETE /api/rez-plugins/%40acme%2Frez-lint": { json: { safeMode: false, plugins: [NOTES] } },
      "PUT /api/rez-plugins/safe-mode": { json: { safeMode: true, plugins: [NOTES] } },
    });
    expect(screen.queryByRole("heading", { name: "REZ plugins" })).toBeNull();
    release(jsonResponse(200, LIST));
    const row = (await screen.findByText("@acme/rez-lint")).closest("li")!;
    expect(within(row).getByText("enabled")).toBeInTheDocument();
    expect(within(row).getByTitle(LINT.source)).toHaveTextContent(shortSource(LINT.source));
    expect(shortSource(LINT.source)).toMatch(/^….*\/acme-lint$/);

    await userEvent.click(screen.getByRole("button", { name: "Disable @acme/rez-lint" }));
    await screen.findByRole("button", { name: "Enable @acme/rez-lint" });
    expect(http.of("PUT", "/api/rez-plugins/%40acme%2Frez-lint")[0]!.body).toEqual({ enabled: false, actor: "corvane-ui" });

    await userEvent.click(screen.getByRole("button", { name: "Remove @acme/rez-lint" }));
    expect(http.of("DELETE", "/api/rez-plugins/%40acme%2Frez-lint")).toHaveLength(0);
    await userEvent.click(screen.getByRole("button", { name: "Yes, remove @acme/rez-lint" }));
    await waitFor(() => expect(screen.queryByText("@acme/rez-lint")).toBeNull());
    expect(http.of("DELETE", "/api/rez-plugins/%40acme%2Frez-lint")[0]!.body).toEqual({ actor: "corvane-ui" });
    expect(screen.getByRole("button", { name: "Remove rez-notes" })).toBeInTheDocument();

    await userEvent.click(screen.getByRole("checkbox", { name: "Safe mode: start REZ with the built-in plugins only" }));
    expect(await screen.findByText("Safe mode is on: no user plugin is loaded.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/rez-plugins/safe-mode")[0]!.body).toEqual({ on: true, actor: "corvane-ui" });
  });

  it("installs only with both fields filled, sends them trimmed, and keeps them when the install is refused", async () => {
    const http = start({
      "GET /api/rez-plugins": { json: { safeMode: false, plugins: [] } },
      "POST /api/rez-plugins": [
        { status: 403, json: { error: "The folder's package.json names rez-todo, not todo" } },
        { json: { safeMode: false, plugins: [{ name: "rez-todo", version: "0.3.0", enabled: true, source: "/p/todo" }] } },
      ],
    });
    expect(await screen.findByText("No user plugins installed. REZ runs with its built-in plugins.")).toBeInTheDocument();
    const install = screen.getByRole("button", { name: "Install plugin" });
    const folder = screen.getByRole("textbox", { name: "Plugin folder" });
    const consent = screen.getByRole("textbox", { name: "Type the plugin name to consent" });
    await userEvent.type(folder, "  /p/todo ");
    expect(install).toBeDisabled();
    await userEvent.type(consent, "   ");
    expect(install).toBeDisabled();
    await userEvent.type(consent, "todo ");
    await userEvent.click(install);
    expect(await within(section()).findByRole("alert")).toHaveTextContent("The folder's package.json names rez-todo, not todo");
    expect(folder).toHaveValue("  /p/todo ");

    await userEvent.clear(consent);
    await userEvent.type(consent, " rez-todo");
    await userEvent.click(install);
    expect(await screen.findByText("rez-todo")).toBeInTheDocument();
    expect(http.of("POST", "/api/rez-plugins").map((request) => request.body)).toEqual([
      { sourceDir: "/p/todo", consentPlugin: "todo", actor: "corvane-ui" },
      { sourceDir: "/p/todo", consentPlugin: "rez-todo", actor: "corvane-ui" },
    ]);
    expect(folder).toHaveValue("");
    expect(consent).toHaveValue("");
    expect(within(section()).queryByRole("alert")).toBeNull();
  });

  it("a failed load shows the section with its error", async () => {
    start({ "GET /api/rez-plugins": { status: 200, json: { error: "REZ home is not readable" } } });
    expect(await within(await screen.findByRole("region", { name: "REZ plugins" })).findByRole("alert")).toHaveTextContent(
      "REZ home is not readable",
    );
  });
});
