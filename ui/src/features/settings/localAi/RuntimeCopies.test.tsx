import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { serveOnWindow, type Answer } from "../../../test/http";
import { RuntimeBlock } from "./RuntimeBlock";

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;

const online = { online: true, freeBytes: 300 * GiB };
const STORAGE = {
  localRoot: "/home/lin/.local/share/corvane",
  locations: [
    { id: "loc-data", label: "Data drive", path: "/mnt/data/", enabled: true, status: online },
    { id: "loc-dat", label: "Dat drive", path: "/mnt/dat", enabled: true, status: online },
    { id: "loc-upper", label: "Upper data", path: "/MNT/DATA", enabled: true, status: online },
    { id: "loc-off", label: "Unplugged", path: "/media/usb", enabled: true, status: { online: false } },
    { id: "loc-unused", label: "Not in use", path: "/srv/spare", enabled: false, status: online },
  ],
};
const ACTIVE = { id: "b5000-cuda12", dir: "/mnt/data/runtimes/b5000-cuda12", active: true, recorded: true, origin: "managed" };
const COPIES = [
  ACTIVE,
  { id: "b4900-cuda12", dir: "/home/lin/.local/share/corvane/runtimes/b4900-cuda12", previous: true, recorded: true },
  { id: "b4800-cpu", dir: "/mnt/dat/old/b4800-cpu", recorded: false },
  { id: "external", dir: "/usr/local/bin", origin: "external", recorded: true },
];
const STATUS = {
  active: { id: "b5000-cuda12", llamaCppBuild: "b5000", backend: "cuda12" },
  previousId: "b4900-cuda12",
  installed: [],
  copies: COPIES,
};

function show(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow({ "GET /api/storage": { json: STORAGE }, ...routes });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RuntimeBlock />
    </QueryClientProvider>,
  );
  return http;
}

const copyItem = (id: string) => screen.getByRole("listitem", { name: new RegExp("^" + id + " ") });
const optionsOf = (item: HTMLElement) =>
  within(within(item).getByRole("combobox", { name: "Move to…" }))
    .getAllByRole("option")
    .map((option) => option.textContent);

describe("the runtime copies", () => {
  it("offers as targets only the usable locations that do not already hold the copy, compared exactly and by whole folders", async () => {
    show({ "GET /api/runtime/status": { json: STATUS } });
    await screen.findByRole("list", { name: "Runtime copies" });
    await waitFor(() => expect(optionsOf(copyItem("b5000-cuda12"))).toEqual(["Move to…", "Dat drive", "Upper data"]));
    expect(optionsOf(copyItem("b4800-cpu"))).toEqual(["Move to…", "Data drive", "Upper data"]);
    expect(copyItem("b5000-cuda12")).toHaveTextContent("b5000-cuda12 active/mnt/data/runtimes/b5000-cuda12");
    expect(copyItem("b4900-cuda12")).toHaveTextContent("b4900-cuda12 rollback target");
    expect(within(copyItem("b4800-cpu")).getByText("not in use")).toHaveClass("local-ai__state--amber");
    const external = copyItem("external");
    expect(external).toHaveTextContent("external in useyour own llama-server/usr/local/bin");
    expect(within(external).queryByRole("combobox")).toBeNull();
    // Only a copy that is neither active nor the rollback target can be deleted.
    expect(within(copyItem("b5000-cuda12")).queryByRole("button", { name: "Delete this copy…" })).toBeNull();
    expect(within(copyItem("b4900-cuda12")).queryByRole("button", { name: "Delete this copy…" })).toBeNull();
    expect(screen.queryByRole("list", { name: "Installed runtimes" })).toBeNull();
  });

  it("checks a move, forgets the check when the target changes, and moves what was checked", async () => {
    const http = show({
      "GET /api/runtime/status": { json: STATUS },
      "POST /api/runtime/move/plan": [
        { json: { ok: false, reason: "Dat drive keeps 100 GiB free." } },
        {
          json: {
            ok: true,
            sizeBytes: 1.5 * GiB,
            targetLabel: "Upper data",
            targetDir: "/MNT/DATA/runtimes/b5000-cuda12",
            freeBytes: 300 * GiB,
          },
        },
      ],
      "POST /api/runtime/move": { json: { ok: true } },
    });
    await screen.findByRole("list", { name: "Runtime copies" });
    const item = copyItem("b5000-cuda12");
    const target = within(item).getByRole("combobox", { name: "Move to…" });
    const check = within(item).getByRole("button", { name: "Check move" });
    expect(check).toBeDisabled();
    await waitFor(() => expect(optionsOf(item)).toContain("Dat drive"));
    await userEvent.selectOptions(target, "Dat drive");
    await userEvent.click(check);
    expect(await within(item).findByText("Dat drive keeps 100 GiB free.")).toBeInTheDocument();
    await userEvent.selectOptions(target, "Upper data");
    expect(within(item).queryByText("Dat drive keeps 100 GiB free.")).toBeNull();
    await userEvent.click(check);
    expect(
      await within(item).findByText(
        "Copies 1.5 GiB to /MNT/DATA/runtimes/b5000-cuda12 (300.0 GiB free there). The original stays until you delete it.",
      ),
    ).toBeInTheDocument();
    const reads = http.of("GET", "/api/runtime/status").length;
    await userEvent.click(within(item).getByRole("button", { name: "Move 1.5 GiB to Upper data" }));
    await waitFor(() => expect(http.of("GET", "/api/runtime/status").length).toBeGreaterThan(reads));
    expect(http.of("POST", "/api/runtime/move/plan").map((request) => request.body)).toEqual([
      { id: "b5000-cuda12", fromDir: "/mnt/data/runtimes/b5000-cuda12", toLocationId: "loc-dat" },
      { id: "b5000-cuda12", fromDir: "/mnt/data/runtimes/b5000-cuda12", toLocationId: "loc-upper" },
    ]);
    expect(http.of("POST", "/api/runtime/move")[0]!.body).toEqual({
      id: "b5000-cuda12",
      fromDir: "/mnt/data/runtimes/b5000-cuda12",
      toLocationId: "loc-upper",
    });
    expect(within(item).queryByText(/^Copies 1\.5 GiB/)).toBeNull();
  });

  it("deletes a copy only when its exact folder is typed", async () => {
    const http = show({
      "GET /api/runtime/status": [{ json: STATUS }, { json: { ...STATUS, copies: COPIES.filter((copy) => copy.id !== "b4800-cpu") } }],
      "POST /api/runtime/copies/remove": { json: { ok: true } },
    });
    await screen.findByRole("list", { name: "Runtime copies" });
    await userEvent.click(within(copyItem("b4800-cpu")).getByRole("button", { name: "Delete this copy…" }));
    const typed = screen.getByRole("textbox", { name: "Type the folder to confirm deleting b4800-cpu" });
    expect(typed).toHaveAttribute("placeholder", "/mnt/dat/old/b4800-cpu");
    const remove = screen.getByRole("button", { name: "Delete this copy" });
    for (const wrong of ["/mnt/dat/old/B4800-CPU", "/mnt/dat/old/b4800-cpu/", "/mnt/dat/old"]) {
      await userEvent.clear(typed);
      await userEvent.type(typed, wrong);
      expect(remove, wrong).toBeDisabled();
    }
    await userEvent.clear(typed);
    await userEvent.type(typed, "/mnt/dat/old/b4800-cpu");
    await userEvent.click(remove);
    expect(await screen.findByText("Deleted /mnt/dat/old/b4800-cpu.")).toBeInTheDocument();
    expect(http.of("POST", "/api/runtime/copies/remove")[0]!.body).toEqual({
      dir: "/mnt/dat/old/b4800-cpu",
      confirm: "/mnt/dat/old/b4800-cpu",
    });
    await waitFor(() => expect(screen.queryByRole("listitem", { name: /^b4800-cpu / })).toBeNull());
  });

  it("shows the move where it stands, with every control off while it runs and a way to cancel it", async () => {
    const job = { id: "b5000-cuda12", fromDir: "/mnt/data/runtimes/b5000-cuda12", targetDir: "/mnt/dat/runtimes/b5000-cuda12" };
    const cases: [Record<string, unknown>, string][] = [
      [
        { ...job, state: "running", progress: { phase: "verifying", copiedBytes: 512 * MiB, totalBytes: 1.5 * GiB } },
        "Checking every file · 512 MiB of 1.5 GiB (b5000-cuda12 → /mnt/dat/runtimes/b5000-cuda12)",
      ],
      [{ ...job, state: "running" }, "Working (b5000-cuda12 → /mnt/dat/runtimes/b5000-cuda12)"],
      [
        { ...job, state: "succeeded", switched: true },
        "Moved b5000-cuda12 to /mnt/dat/runtimes/b5000-cuda12. Corvane now uses the new copy. The old copy is still at /mnt/data/runtimes/b5000-cuda12; delete it below once you have checked.",
      ],
      [
        { ...job, state: "failed", error: "The copy did not start" },
        "The move did not finish: The copy did not start. Nothing was changed.",
      ],
      [{ ...job, state: "cancelled" }, "The move was cancelled. Nothing was changed."],
    ];
    for (const [moveJob, text] of cases) {
      const http = show({
        "GET /api/runtime/status": { json: { ...STATUS, moveJob } },
        "POST /api/runtime/move/cancel": { json: { ok: true } },
      });
      expect(await screen.findByText(text)).toBeInTheDocument();
      const runningNow = moveJob.state === "running";
      const list = within(screen.getByRole("list", { name: "Runtime copies" }));
      for (const button of list.getAllByRole("button", { name: "Delete this copy…" }))
        expect(button, text).toHaveProperty("disabled", runningNow);
      if (runningNow) {
        for (const control of [...list.getAllByRole("button"), ...list.getAllByRole("combobox")]) expect(control, text).toBeDisabled();
      }
      if (runningNow) {
        await userEvent.click(screen.getByRole("button", { name: "Cancel move" }));
        await waitFor(() => expect(http.of("POST", "/api/runtime/move/cancel")).toHaveLength(1));
      } else {
        expect(screen.queryByRole("button", { name: "Cancel move" })).toBeNull();
      }
      cleanup();
    }
  });
});
