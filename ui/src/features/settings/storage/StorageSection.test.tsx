import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { jsonResponse, serveOnWindow, type Answer, type RecordedRequest } from "../../../test/http";
import { expectWindowed } from "../../../test/windowing";
import { StorageSection } from "./StorageSection";

afterEach(() => {
  vi.useRealTimers();
});

const GIB = 2 ** 30;
const OVERVIEW = {
  localRoot: "/home/ada/.local/share/corvane",
  locations: [
    {
      id: "nvme",
      label: "Fast NVMe",
      path: "/mnt/data",
      tier: "hot",
      reserveBytes: 20 * GIB,
      enabled: true,
      status: { online: true, freeBytes: 412 * GIB, totalBytes: 954 * GIB },
      measuredWriteMbps: 2900,
    },
    {
      id: "..",
      label: "<b>Old</b> disk",
      path: "/mnt/dat",
      tier: "archive",
      reserveBytes: 2 * GIB,
      enabled: true,
      status: { online: true, freeBytes: 37 * GIB, lowSpace: true },
      measuredWriteMbps: 180,
      measuredReadMbps: 210,
    },
    { id: "usb/1", label: "USB", path: "/media/usb", tier: "warm", reserveBytes: 0, enabled: true, status: { online: false } },
    {
      id: "moved",
      label: "Moved",
      path: "/media/moved",
      tier: "warm",
      reserveBytes: 0,
      enabled: true,
      status: { online: true, volumeChanged: true },
    },
  ],
  categories: [
    { id: "models", label: "Models", description: "the model files.", wired: true },
    { id: "hot-cache", label: "Hot cache", description: "fast copies.", wired: true },
    { id: "datasets", label: "Datasets", description: "data sets.", wired: false },
  ],
  assignments: [
    { scope: "category", category: "models", locationId: "nvme", priority: 1 },
    { scope: "category", category: "models", locationId: "..", priority: 0 },
    { scope: "category", category: "hot-cache", locationId: "nvme", priority: 0, capBytes: 20 * GIB },
  ],
};
const QWEN_DEFAULT = "/home/ada/.local/share/corvane/models/Qwen.gguf";
const QWEN_NVME = "/mnt/data/models/Qwen.gguf";
const GEMMA = "/mnt/data/x/gemma.gguf";
const PLACEMENT = {
  models: [
    {
      id: "qwen3-coder/q4",
      model: "qwen3-coder",
      fileName: "Qwen.gguf",
      copies: [
        { path: QWEN_DEFAULT, label: "Default location", sizeBytes: 17.3 * GIB },
        { path: QWEN_NVME, label: "Fast NVMe", sizeBytes: 17.3 * GIB, locationId: "nvme" },
      ],
      pins: { storage: null, hotCache: { locationId: "nvme" } },
    },
    {
      id: "gemma/27b",
      model: "gemma",
      fileName: "gemma.gguf",
      copies: [{ path: GEMMA, label: "Fast NVMe", sizeBytes: 18 * GIB }],
      pins: {},
    },
  ],
  job: null,
};
// The cache holds Qwen under a path that differs only in letter case (another file on Linux) and Gemma exactly.
const HOT_CACHE = {
  enabled: true,
  caches: [
    {
      label: "Fast NVMe",
      dir: "/mnt/data/hot",
      entries: [
        { sourcePath: "/mnt/data/Models/Qwen.gguf", sizeBytes: 17.3 * GIB },
        { sourcePath: GEMMA, sizeBytes: 18 * GIB },
      ],
    },
  ],
};

const resolve = ({ url }: RecordedRequest) =>
  jsonResponse(
    200,
    new URL(url, "http://x").searchParams.get("category") === "models"
      ? { chosen: { path: "/mnt/dat", label: "Old disk" }, candidates: [] }
      : { chosen: null, candidates: [{ label: "Fast NVMe", reason: "full" }, { label: "USB" }] },
  );

function routes(extra: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  return {
    "GET /api/storage": { json: OVERVIEW },
    "GET /api/storage/resolve": resolve,
    "GET /api/storage/models": { json: PLACEMENT },
    "GET /api/model-lifecycle/preferences": { json: { preferredResidentModels: ["qwen3-coder"] } },
    "GET /api/model-tuning/hot-cache": { json: HOT_CACHE },
    ...extra,
  };
}

async function open(extra?: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow(routes(extra));
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <StorageSection />
    </QueryClientProvider>,
  );
  const user = userEvent.setup({ advanceTimers: (ms) => (vi.isFakeTimers() ? vi.advanceTimersByTime(ms) : undefined) });
  expect(http.requests).toHaveLength(0);
  await user.click(screen.getByRole("button", { name: "Storage (advanced)" }));
  await screen.findByText(/^Your computer's default location is \/home\/ada\/\.local\/share\/corvane\./);
  return { http, user, view };
}

const location = (name: string) => screen.getByRole("listitem", { name });
const bodies = (http: ReturnType<typeof serveOnWindow>, method: string, path: string) =>
  http.of(method, path).map((request) => request.body);

describe("the storage section", () => {
  it("shows each location's state and saves its fields only when they changed to something valid", async () => {
    const { http, user } = await open({
      "PATCH /api/storage/locations/nvme": { json: {} },
      "PATCH /api/storage/locations/moved": { json: {} },
    });
    const nvme = location("Fast NVMe");
    expect(within(nvme).getByText("Online · 412.0 GiB free of 954.0 GiB")).toBeInTheDocument();
    expect(within(nvme).getByText("Write 2900 MB/s · Read ? MB/s")).toBeInTheDocument();
    // A peer's label is text, never markup.
    const old = location("<b>Old</b> disk");
    expect(old.querySelector("b")).toBeNull();
    expect(
      within(old).getByText("Running low on space (you keep 2.0 GiB free). Move or delete something, or use another drive."),
    ).toBeInTheDocument();
    expect(within(location("USB")).getByText("Offline or missing — not used until it is back")).toBeInTheDocument();
    expect(within(location("USB")).getByRole("button", { name: "Measure speed" })).toBeDisabled();
    expect(within(location("USB")).getByText("Speed not measured")).toBeInTheDocument();

    await user.click(within(location("Moved")).getByRole("button", { name: "This is the right drive" }));
    expect(await screen.findByText("Confirmed Moved.")).toBeInTheDocument();
    expect(bodies(http, "PATCH", "/api/storage/locations/moved")).toEqual([{ acceptVolumeChange: true }]);

    const keepFree = screen.getByRole("textbox", { name: "Keep free GiB on Fast NVMe" });
    expect(keepFree).toHaveValue("20");
    // Not a number: the stored reserve comes back and nothing is sent.
    await user.clear(keepFree);
    await user.type(keepFree, "lots");
    await user.tab();
    expect(await screen.findByText("Keep free GiB on Fast NVMe must be a number.")).toBeInTheDocument();
    expect(keepFree).toHaveValue("20");
    // Unchanged: nothing is sent either.
    await user.clear(keepFree);
    await user.type(keepFree, "20");
    await user.tab();
    // A negative reserve saves 0.
    await user.clear(keepFree);
    await user.type(keepFree, "-3");
    await user.tab();
    await waitFor(() => expect(bodies(http, "PATCH", "/api/storage/locations/nvme")).toEqual([{ reserveBytes: 0 }]));

    const name = screen.getByRole("textbox", { name: "Name of Fast NVMe" });
    await user.clear(name);
    await user.tab();
    await user.clear(name);
    await user.type(name, "  Scratch  ");
    await user.tab();
    await waitFor(() => expect(bodies(http, "PATCH", "/api/storage/locations/nvme")).toEqual([{ reserveBytes: 0 }, { label: "Scratch" }]));
  });

  it("says a location is removed only once the server agreed, and sends its id as one path segment", async () => {
    const { http, user } = await open({
      "DELETE /api/storage/locations/%2E%2E": [{ status: 409, json: { error: "A copy is running to this location." } }, { json: {} }],
    });
    const remove = async () => {
      await user.click(within(location("<b>Old</b> disk")).getByRole("button", { name: "Remove" }));
      const dialog = screen.getByRole("dialog", { name: "Remove this location? Files on the drive are not deleted." });
      await user.click(within(dialog).getByRole("button", { name: "Yes, remove" }));
    };
    await remove();
    expect(await screen.findByRole("alert")).toHaveTextContent("A copy is running to this location.");
    expect(screen.queryByText("Location removed.")).not.toBeInTheDocument();
    await remove();
    expect(await screen.findByText("Location removed.")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(http.of("DELETE", "/api/storage/locations/%2E%2E")).toHaveLength(2);
  });

  it("offers to create a missing folder and repeats the add with create", async () => {
    const { http, user } = await open({
      "POST /api/storage/locations": [
        { status: 404, json: { error: "The folder /data/new does not exist.", canCreate: true } },
        { status: 201, json: {} },
      ],
    });
    const add = screen.getByRole("button", { name: "Add location" });
    expect(add).toBeDisabled();
    await user.type(screen.getByRole("textbox", { name: "Folder" }), " /data/new ");
    await user.type(screen.getByRole("textbox", { name: "Name" }), "New drive");
    await user.click(add);
    expect(await screen.findByText("The folder /data/new does not exist.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Create the folder" }));
    expect(await screen.findByText("Location added.")).toBeInTheDocument();
    expect(bodies(http, "POST", "/api/storage/locations")).toEqual([
      { path: "/data/new", label: "New drive", tier: "warm" },
      { path: "/data/new", label: "New drive", tier: "warm", create: true },
    ]);
    expect(screen.getByRole("textbox", { name: "Folder" })).toHaveValue("");
    expect(screen.queryByRole("button", { name: "Create the folder" })).not.toBeInTheDocument();
  });

  it("orders each wired category's locations, keeps the hot-cache cap, and says where things go", async () => {
    const { http, user } = await open({
      "PUT /api/storage/categories/models": { json: {} },
      "PUT /api/storage/categories/hot-cache": { json: {} },
    });
    expect(screen.queryByRole("group", { name: "Datasets" })).not.toBeInTheDocument();
    const models = screen.getByRole("group", { name: "Models" });
    expect(within(models).getByText("Models — the model files.")).toBeInTheDocument();
    expect(
      within(models)
        .getAllByRole("listitem")
        .map((item) => item.firstChild?.textContent),
    ).toEqual(["1. <b>Old</b> disk", "2. Fast NVMe"]);
    expect(await within(models).findByText("Right now this goes to /mnt/dat (Old disk).")).toBeInTheDocument();
    const hot = screen.getByRole("group", { name: "Hot cache" });
    expect(await within(hot).findByText("Nothing can hold it right now: Fast NVMe: full; USB: unusable.")).toBeInTheDocument();

    const [first] = within(models).getAllByRole("listitem");
    expect(within(first!).getByRole("button", { name: "Up" })).toBeDisabled();
    await user.click(within(first!).getByRole("button", { name: "Down" }));
    await waitFor(() =>
      expect(bodies(http, "PUT", "/api/storage/categories/models")).toEqual([
        { locations: [{ locationId: "nvme" }, { locationId: ".." }] },
      ]),
    );
    await user.selectOptions(within(hot).getByRole("combobox", { name: "Add a location…" }), "USB");
    await waitFor(() =>
      expect(bodies(http, "PUT", "/api/storage/categories/hot-cache")).toEqual([
        {
          locations: [
            { locationId: "nvme", capBytes: 20 * GIB },
            { locationId: "usb/1", capBytes: 20 * GIB },
          ],
        },
      ]),
    );

    const cap = within(hot).getByRole("spinbutton", { name: "Cap per hot-cache location" });
    expect(cap).toHaveValue(20);
    await user.clear(cap);
    await user.tab();
    expect(cap).toHaveValue(13);
    await waitFor(() => expect(bodies(http, "PUT", "/api/storage/categories/hot-cache")).toHaveLength(2));
    expect(bodies(http, "PUT", "/api/storage/categories/hot-cache")[1]).toEqual({
      locations: [{ locationId: "nvme", capBytes: 13 * GIB }],
    });
  });

  it("places models: pins, hot-cache copies matched exactly, and copy targets by whole path segments", async () => {
    const { http, user } = await open({
      "PUT /api/storage/pins": { json: {} },
      "DELETE /api/storage/pins": { json: {} },
      "POST /api/model-lifecycle/preferences": { json: {} },
    });
    const qwen = await screen.findByRole("listitem", { name: "qwen3-coder/q4" });
    const gemma = screen.getByRole("listitem", { name: "gemma/27b" });
    expect(within(qwen).getByText("qwen3-coder/q4 · Qwen.gguf")).toBeInTheDocument();
    expect(within(qwen).getAllByRole("button", { name: "Delete this copy…" })).toHaveLength(2);
    expect(within(gemma).queryByRole("button", { name: "Delete this copy…" })).not.toBeInTheDocument();

    // "/mnt/data/Models/Qwen.gguf" is another file than "/mnt/data/models/Qwen.gguf".
    expect(await within(qwen).findByText("Not copied yet")).toBeInTheDocument();
    expect(within(gemma).getByText("Copy ready on Fast NVMe (18.0 GiB)")).toBeInTheDocument();

    const pinChoices = within(qwen).getByRole("combobox", { name: "Keep qwen3-coder/q4 on" });
    expect(
      within(pinChoices)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["Automatic", "Fast NVMe", "<b>Old</b> disk"]);
    await user.selectOptions(pinChoices, "Fast NVMe");
    await user.selectOptions(within(qwen).getByRole("combobox", { name: "Hot cache drive for qwen3-coder/q4" }), "Automatic");
    await waitFor(() => expect(http.of("DELETE", "/api/storage/pins")).toHaveLength(1));
    expect(bodies(http, "PUT", "/api/storage/pins")).toEqual([
      { category: "models", itemKind: "model", itemId: "qwen3-coder/q4", locationId: "nvme" },
    ]);
    expect(bodies(http, "DELETE", "/api/storage/pins")).toEqual([{ category: "hot-cache", itemKind: "model", itemId: "qwen3-coder/q4" }]);

    const keep = within(qwen).getByRole("checkbox", { name: "Keep a copy of qwen3-coder/q4 on the hot-cache drive" });
    expect(keep).toBeChecked();
    await user.click(keep);
    await waitFor(() => expect(bodies(http, "POST", "/api/model-lifecycle/preferences")).toEqual([{ preferredResidentModels: [] }]));

    // Gemma lies in /mnt/data (a copy there already); /mnt/dat is another folder, so it is a target.
    const targets = within(gemma).getByRole("combobox", { name: "Copy gemma/27b to" });
    expect(
      within(targets)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["Copy to…", "<b>Old</b> disk"]);
    expect(within(qwen).getByRole("combobox", { name: "Copy qwen3-coder/q4 to" })).toBeInTheDocument();
  });

  it("checks and starts a copy, follows it once a second until it ends, and then stops asking", async () => {
    // Only the polls' intervals are the test's to move.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const job = (state: string, extra: object = {}) => ({
      json: { ...PLACEMENT, job: { state, modelId: "gemma/27b", toPath: "/mnt/dat/models/gemma.gguf", ...extra } },
    });
    const { http, user } = await open({
      "POST /api/storage/models/move/plan": {
        json: { ok: true, sizeBytes: 18 * GIB, targetLabel: "Old disk", toPath: "/mnt/dat/models/gemma.gguf", freeBytes: 37 * GIB },
      },
      "POST /api/storage/models/move": { json: {} },
      "GET /api/storage/models": [
        { json: PLACEMENT },
        job("running", { progress: { phase: "copying", copiedBytes: 9 * GIB, totalBytes: 18 * GIB } }),
        job("running", { progress: { phase: "verifying", copiedBytes: 18 * GIB, totalBytes: 18 * GIB } }),
        job("succeeded"),
      ],
    });
    const gemma = await screen.findByRole("listitem", { name: "gemma/27b" });
    await user.selectOptions(within(gemma).getByRole("combobox", { name: "Copy gemma/27b to" }), "..");
    await user.click(within(gemma).getByRole("button", { name: "Check copy" }));
    expect(
      await within(gemma).findByText(
        "Copies 18.0 GiB to /mnt/dat/models/gemma.gguf (37.0 GiB free there). The original stays until you delete it.",
      ),
    ).toBeInTheDocument();
    expect(bodies(http, "POST", "/api/storage/models/move/plan")).toEqual([{ modelId: "gemma/27b", fromPath: GEMMA, toLocationId: ".." }]);
    await user.click(within(gemma).getByRole("button", { name: "Copy 18.0 GiB to Old disk" }));

    expect(await screen.findByText("Copying · 9.0 GiB of 18.0 GiB (gemma/27b → /mnt/dat/models/gemma.gguf)")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(
      await screen.findByText("Checking the copy · 18.0 GiB of 18.0 GiB (gemma/27b → /mnt/dat/models/gemma.gguf)"),
    ).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(
      await screen.findByText(
        "Copied gemma/27b to /mnt/dat/models/gemma.gguf. The original is still where it was; delete it below once you have checked.",
      ),
    ).toBeInTheDocument();
    const reads = http.of("GET", "/api/storage/models").length;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(http.of("GET", "/api/storage/models")).toHaveLength(reads);
    expect(bodies(http, "POST", "/api/storage/models/move")).toEqual([{ modelId: "gemma/27b", fromPath: GEMMA, toLocationId: ".." }]);
  });

  it("stops following a running copy once the section is gone", async () => {
    // Only the polls' intervals are the test's to move.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const running = { json: { ...PLACEMENT, job: { state: "running", modelId: "gemma/27b", toPath: "/t", progress: null } } };
    const { http, view } = await open({ "GET /api/storage/models": running });
    expect(await screen.findByText("Working (gemma/27b → /t)")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(http.of("GET", "/api/storage/models")).toHaveLength(2);
    view.unmount();
    const reads = http.of("GET", "/api/storage/models").length;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(http.of("GET", "/api/storage/models")).toHaveLength(reads);
  });

  it("lists leftovers on request and says a delete is done only after the server did it", async () => {
    const items = [
      {
        path: "/home/ada/dl/gemma.part",
        sizeBytes: 3 * GIB,
        location: "Default location",
        note: "Unfinished download.",
        kind: "partial-download",
      },
      {
        path: "/mnt/data/runtimes/b4500",
        sizeBytes: 310 * 2 ** 20,
        location: "Fast NVMe",
        note: "Unused build.",
        kind: "runtime-copy-not-in-use",
      },
    ];
    const { http, user } = await open({
      "GET /api/storage/unreferenced": [
        { json: { items, totalBytes: 3 * GIB + 310 * 2 ** 20 } },
        { json: { items: items.slice(1), totalBytes: 310 * 2 ** 20 } },
      ],
      "POST /api/storage/unreferenced/delete": [{ status: 500, json: { error: "the file is open" } }, { json: {} }],
    });
    expect(http.of("GET", "/api/storage/unreferenced")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Check for leftover files" }));
    expect(await screen.findByText("2 items, 3.3 GiB in total.")).toBeInTheDocument();
    const list = screen.getByRole("list", { name: "Leftover files" });
    const [partial, runtime] = within(list).getAllByRole("listitem");
    expect(within(runtime!).queryByRole("button", { name: "Delete…" })).not.toBeInTheDocument();
    expect(within(partial!).getByText("· 3.0 GiB · Default location")).toBeInTheDocument();

    const remove = async () => {
      await user.click(within(within(list).getAllByRole("listitem")[0]!).getByRole("button", { name: "Delete…" }));
      await user.click(within(screen.getByRole("dialog", { name: "Delete this for good?" })).getByRole("button", { name: "Yes, delete" }));
    };
    await remove();
    expect(await screen.findByText("the file is open")).toBeInTheDocument();
    expect(screen.queryByText("Deleted.")).not.toBeInTheDocument();
    await remove();
    expect(await screen.findByText("Deleted.")).toBeInTheDocument();
    expect(await screen.findByText("1 item, 310 MiB in total.")).toBeInTheDocument();
    expect(bodies(http, "POST", "/api/storage/unreferenced/delete")).toEqual([
      { path: "/home/ada/dl/gemma.part", confirm: "/home/ada/dl/gemma.part" },
      { path: "/home/ada/dl/gemma.part", confirm: "/home/ada/dl/gemma.part" },
    ]);
  });

  it("keeps windows of a thousand placed models and a thousand leftovers; the last of each is there once scrolled to", async () => {
    const models = Array.from({ length: 1000 }, (_, i) => ({
      id: "model-" + i,
      model: "m" + i,
      fileName: "m" + i + ".gguf",
      copies: [{ path: "/mnt/data/m" + i + ".gguf", label: "Fast NVMe", sizeBytes: GIB }],
      pins: {},
    }));
    const items = Array.from({ length: 1000 }, (_, i) => ({
      path: "/tmp/part-" + i,
      sizeBytes: GIB,
      location: "Default location",
      kind: "partial-download",
    }));
    const { user } = await open({
      "GET /api/storage/models": { json: { models, job: null } },
      "GET /api/storage/unreferenced": { json: { items } },
    });
    await screen.findByRole("listitem", { name: "model-0" });
    expectWindowed(screen.getByRole("list", { name: "Models" }), 1000, /^model-999 · m999\.gguf/);
    await user.click(screen.getByRole("button", { name: "Check for leftover files" }));
    expectWindowed(await screen.findByRole("list", { name: "Leftover files" }), 1000, "/tmp/part-999 · 1.0 GiB · Default locationDelete…");
  });

  it("shows the load failure alone until the overview first arrives", async () => {
    serveOnWindow({ "GET /api/storage": { status: 503, json: { error: "storage service offline" } } });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <StorageSection />
      </QueryClientProvider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Storage (advanced)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("storage service offline");
  });

  it("fails the load with what was wrong when the overview or the model list is not in its form", async () => {
    const cases: [Record<string, Answer>, string][] = [
      [{ "GET /api/storage": { json: { localRoot: "/home/ada", locations: "nvme" } } }, "Something went wrong. (locations is not a list)"],
      [
        {
          "GET /api/storage": { json: OVERVIEW },
          "GET /api/storage/models": { json: { models: [{ id: "qwen", copies: [] }, "gemma"], job: 3 } },
        },
        "",
      ],
    ];
    for (const [routes, text] of cases) {
      serveOnWindow({
        "GET /api/storage/resolve": { json: {} },
        "GET /api/model-lifecycle/preferences": { json: {} },
        "GET /api/model-tuning/hot-cache": { json: {} },
        ...routes,
      });
      const view = render(
        <QueryClientProvider client={createQueryClient()}>
          <StorageSection />
        </QueryClientProvider>,
      );
      await userEvent.click(screen.getByRole("button", { name: "Storage (advanced)" }));
      if (text !== "") expect(await screen.findByRole("alert")).toHaveTextContent(text);
      // Items that are not records are dropped and a job that is not one is none, as before.
      else
        expect(await screen.findByRole("listitem", { name: "qwen" })).toHaveTextContent(
          "qwen · No copy of this file was found on this computer.",
        );
      view.unmount();
    }
  });
});
