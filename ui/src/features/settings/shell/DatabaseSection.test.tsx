import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { DatabaseSection } from "./DatabaseSection";
import { deferred, renderSection } from "../../../test/settingsSection";

const ACTIVE = "/home/ada/.local/share/corvane/db/corvane.db";
const info = (overrides: Record<string, unknown> = {}, databases?: unknown[]) => ({
  json: {
    active: { path: ACTIVE, sizeBytes: 3 * 2 ** 20, schemaVersion: 78, counts: { durable_records: 12 }, machines: [{ id: "a" }] },
    switch: { allowed: true, reason: "" },
    databases: databases ?? [
      { id: "main", label: "This computer", path: ACTIVE },
      // Another file on this system: only its letter case differs.
      { id: "upper/case", label: "Old copy", path: "/home/ada/.local/share/corvane/db/Corvane.db" },
      { id: "usb", label: "<b>USB</b> drive", path: "/media/usb/corvane.db" },
    ],
    ...overrides,
  },
});

async function openPanel() {
  const user = userEvent.setup();
  await user.click(screen.getByRole("button", { name: "Database (advanced)" }));
  return user;
}

const rowOf = (path: string) =>
  within(screen.getByRole("list", { name: "Databases on this computer" }))
    .getByText(path)
    .closest("li") as HTMLElement;

describe("the Database panel", () => {
  it("loads only once opened, marks exactly the file in use, and switches with confirmation, preparation and the shell's restart", async () => {
    const bridge = installFakeBridge({ switch_database: () => null });
    const load = deferred<Response>();
    const http = serveOnWindow({
      "GET /api/database/info": () => load.promise,
      "POST /api/database/prepare-switch": [{ status: 409, json: { error: "A workflow run is still finishing" } }, { json: { ok: true } }],
    });
    renderSection(<DatabaseSection />);
    expect(
      screen.getByText("Your runs, settings and history live in one database file. Back it up, or switch to another one."),
    ).toBeInTheDocument();
    expect(http.requests).toEqual([]);
    const user = await openPanel();
    expect(screen.getByText("Loading database…")).toBeInTheDocument();
    await act(async () => load.resolve(jsonResponse(200, info().json)));

    expect(await screen.findByText("3 MiB · schema 78 · 12 saved records · 1 computer with a storage setup")).toBeInTheDocument();
    expect(within(rowOf(ACTIVE)).getByText("In use")).toBeInTheDocument();
    expect(within(rowOf(ACTIVE)).queryByRole("button")).toBeNull();
    const upper = rowOf("/home/ada/.local/share/corvane/db/Corvane.db");
    expect(within(upper).queryByText("In use")).toBeNull();
    expect(within(upper).getByRole("button", { name: "Remove from list" })).toBeInTheDocument();
    expect(screen.getByText("<b>USB</b> drive")).toBeInTheDocument();
    expect(screen.getByText("Removing from the list never deletes the file.")).toBeInTheDocument();

    await user.click(within(rowOf("/media/usb/corvane.db")).getByRole("button", { name: "Switch to this…" }));
    const question = "Corvane will save a backup, finish or pause running work, restart, and open this database. Continue?";
    await user.click(within(screen.getByRole("dialog", { name: question })).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(within(rowOf("/media/usb/corvane.db")).getByRole("button", { name: "Switch to this…" }));
    await user.click(screen.getByRole("button", { name: "Switch and restart" }));
    expect(await screen.findByText("A workflow run is still finishing")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("switch_database")).toEqual([]);

    await user.click(within(rowOf("/media/usb/corvane.db")).getByRole("button", { name: "Switch to this…" }));
    await user.click(screen.getByRole("button", { name: "Switch and restart" }));
    expect(await screen.findByText("Restarting Corvane on the other database… the window will close and reopen.")).toBeInTheDocument();
    expect(screen.queryByText("A workflow run is still finishing")).toBeNull();
    expect(bridge.callsOf("switch_database")).toEqual([{}]);
    expect(http.of("POST", "/api/database/prepare-switch").map((request) => request.body)).toEqual([{ id: "usb" }, { id: "usb" }]);
  });

  it("says when the shell could not restart, and offers no switch where it cannot happen", async () => {
    installFakeBridge({
      switch_database: () => {
        throw new Error("could not find the app to restart: No such file or directory");
      },
    });
    serveOnWindow({ "GET /api/database/info": info(), "POST /api/database/prepare-switch": { json: { ok: true } } });
    const { unmount } = renderSection(<DatabaseSection />);
    const user = await openPanel();
    await screen.findByText("/media/usb/corvane.db");
    await user.click(within(rowOf("/media/usb/corvane.db")).getByRole("button", { name: "Switch to this…" }));
    await user.click(screen.getByRole("button", { name: "Switch and restart" }));
    expect(
      await screen.findByText(
        "The switch is saved but the app could not restart itself: could not find the app to restart: No such file or directory. Close and reopen Corvane to finish.",
      ),
    ).toBeInTheDocument();
    expect(screen.queryByText(/^Restarting Corvane/)).toBeNull();
    unmount();

    const cases: [string, Answer, boolean][] = [
      ["not allowed", info({ switch: { allowed: false, reason: "CORVANE_DB_PATH chooses the database" } }), true],
      ["a plain browser", info(), false],
    ];
    for (const [_case, answer, native] of cases) {
      if (native) installFakeBridge({});
      else delete window.__CORVANE_IPC__;
      serveOnWindow({ "GET /api/database/info": answer });
      const view = renderSection(<DatabaseSection />);
      await openPanel();
      await screen.findByRole("list", { name: "Databases on this computer" });
      expect(screen.queryByRole("button", { name: "Switch to this…" })).toBeNull();
      expect(screen.getAllByRole("button", { name: "Remove from list" })).toHaveLength(2);
      if (native) expect(screen.getByText("CORVANE_DB_PATH chooses the database")).toBeInTheDocument();
      view.unmount();
    }
  });

  it("checks a file, keeps only the newest check, adds it, exports a copy and removes an entry", async () => {
    delete window.__CORVANE_IPC__;
    const firstCheck = deferred<Response>();
    const reloads = [deferred<Response>(), deferred<Response>()];
    const http = serveOnWindow({
      "GET /api/database/info": [
        info({ active: { path: ACTIVE, sizeBytes: 0, schemaVersion: 78, machines: [{}, {}] } }),
        () => reloads[0]!.promise,
        () => reloads[1]!.promise,
      ],
      "POST /api/database/import/preview": [
        () => firstCheck.promise,
        { json: { blocked: "There is no file at /backups/missing.db." } },
        {
          json: {
            file: { schemaVersion: 77, sizeBytes: 5 * 2 ** 30, counts: { durable_records: 4 } },
            warnings: ["<img src=x> schema 77 is upgraded on open"],
          },
        },
      ],
      "POST /api/database/register": { json: {} },
      "POST /api/database/export": [
        { status: 400, json: { error: "There is no folder at /nowhere." } },
        { json: { path: "/exports/corvane-20250101.db", sizeBytes: 2 * 2 ** 20, sha256: "0123456789abcdef0123456789abcdef" } },
      ],
      "DELETE /api/database/entries/upper%2Fcase": { json: { ok: true } },
    });
    renderSection(<DatabaseSection />);
    const user = await openPanel();
    expect(await screen.findByText("1 MiB · schema 78 · 0 saved records · 2 computers with a storage setup")).toBeInTheDocument();

    const pathField = screen.getByRole("textbox", { name: "Database file path" });
    expect(pathField).toHaveAttribute("placeholder", "D:\\backups\\corvane.db");
    await user.type(pathField, "/backups/old.db");
    await user.click(screen.getByRole("button", { name: "Check file" }));
    // Edited while the check runs: that check's answer is about another path.
    await user.clear(pathField);
    await user.type(pathField, "/backups/missing.db");
    await act(async () => firstCheck.resolve(jsonResponse(200, { file: { schemaVersion: 78, sizeBytes: 1, counts: {} }, warnings: [] })));
    expect(screen.queryByText(/^Looks good/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Check file" }));
    expect(await screen.findByText("There is no file at /backups/missing.db.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Add to list" })).toBeNull();
    await user.type(pathField, "x");
    expect(screen.queryByText("There is no file at /backups/missing.db.")).toBeNull();

    await user.clear(pathField);
    await user.type(pathField, "/backups/old.db");
    await user.click(screen.getByRole("button", { name: "Check file" }));
    expect(await screen.findByText("Looks good: schema 77, 5.0 GiB, 4 saved records.")).toBeInTheDocument();
    expect(screen.getByText("<img src=x> schema 77 is upgraded on open")).toBeInTheDocument();
    expect(document.querySelector("img")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Add to list" }));
    await waitFor(() => expect(pathField).toHaveValue(""));
    expect(screen.queryByText(/^Looks good/)).toBeNull();
    expect(http.of("POST", "/api/database/register")[0]?.body).toEqual({ path: "/backups/old.db" });

    const folder = screen.getByRole("textbox", { name: "Export folder" });
    await user.type(folder, "/nowhere");
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(await screen.findByText("There is no folder at /nowhere.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(await screen.findByText("Saved 2 MiB to /exports/corvane-20250101.db (checksum 0123456789ab…).")).toBeInTheDocument();
    expect(screen.queryByText("There is no folder at /nowhere.")).toBeNull();

    // The reload after adding is still out when the entry is removed; only the newer list may show.
    await user.click(within(rowOf("/home/ada/.local/share/corvane/db/Corvane.db")).getByRole("button", { name: "Remove from list" }));
    await act(async () => reloads[1]!.resolve(jsonResponse(200, info({}, [{ id: "main", label: "This computer", path: ACTIVE }]).json)));
    await waitFor(() => expect(screen.queryByText("/media/usb/corvane.db")).toBeNull());
    await act(async () => reloads[0]!.resolve(jsonResponse(200, info().json)));
    expect(screen.queryByText("/media/usb/corvane.db")).toBeNull();
    expect(http.of("DELETE", "/api/database/entries/upper%2Fcase")).toHaveLength(1);
  });

  it("shows a failed load in amber", async () => {
    serveOnWindow({ "GET /api/database/info": { status: 500, json: { error: "database is locked" } } });
    renderSection(<DatabaseSection />);
    await openPanel();
    const banner = await screen.findByText("database is locked");
    expect(banner.closest(".alert")).toHaveClass("alert--warning");
  });
});
