import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { serveOnWindow, type Answer } from "../../../test/http";
import { LaboratoryPage } from "../laboratory/LaboratoryPage";
import { DOWNLOAD_RECORD_KEY, PULL_RECORD_KEY } from "./sourceRules";
import { renderAt } from "../../../test/render";

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const OLLAMA = "http://127.0.0.1:11434";
const LM = "http://127.0.0.1:1234/v1";
const LAB = {
  scheduler: {
    enabled: true,
    sources: [
      { provider: "ollama", endpoint: OLLAMA },
      { provider: "lm-studio", endpoint: LM },
    ],
    sourceDrift: { configuredMissingFromPersisted: [], persistedNotConfigured: [] },
  },
};

const PREFLIGHT = {
  compatibility: {
    verdict: "fits",
    disk: { freeBytes: 200 * 1024 ** 3, totalBytes: 1024 ** 4, path: "/var/lib/ollama" },
    reasons: ["fits in 24 GiB"],
  },
  totalBytes: 5 * 1024 ** 3,
  modelBytes: 4.5 * 1024 ** 3,
  reference: "registry.ollama.ai/library/qwen3:8b",
  gguf: { name: "qwen3", architecture: "qwen3", quantLabel: "Q4_K_M", blockCount: 36, contextLength: 40960 },
  estimates: [{ contextLength: 8192, vramMiB: 6200, ramMiB: 900, admission: "admit", reason: "fits with headroom" }],
  targetHardwareCompared: true,
};

/** A streamed body the test writes to as it goes. */
function stream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    answer: () => new Response(body, { status: 200, headers: { "content-type": "text/event-stream" } }),
    write: (text: string) => controller.enqueue(encoder.encode(text)),
    close: () => controller.close(),
  };
}

function start(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow({ "GET /api/model-lab": { json: LAB }, "GET /api/admin/local-agent/runs": { json: { runs: [] } }, ...routes });
  renderAt("/model-laboratory", <LaboratoryPage />);
  return http;
}

const pullGroup = () => screen.getByRole("group", { name: "Pull Ollama model" });

describe("sources", () => {
  it("adds, checks and removes sources through the action runner, and warns of drift", async () => {
    const drifted = {
      scheduler: { ...LAB.scheduler, sourceDrift: { configuredMissingFromPersisted: [OLLAMA], persistedNotConfigured: [] } },
    };
    const http = start({
      "GET /api/model-lab": [{ json: drifted }],
      "POST /api/model-lab/sources": [{ status: 400, json: { error: "endpoint already added" } }, { json: { ok: true } }],
      "POST /api/model-lab/sources/check": [{ json: { ok: true } }, { status: 502, json: { error: "connection refused" } }],
      "POST /api/model-lab/sources/remove": { json: { ok: true } },
    });
    const user = userEvent.setup();
    expect(await screen.findByText("Source configuration drift detected")).toBeInTheDocument();
    const endpoint = screen.getByLabelText("Source endpoint");
    expect(endpoint).toHaveValue(LM);
    await user.selectOptions(screen.getByLabelText("Source provider"), "ollama");
    expect(endpoint).toHaveValue(OLLAMA);
    await user.clear(endpoint);
    expect(screen.getByRole("button", { name: "Add Source" })).toBeDisabled();
    await user.type(endpoint, "http://10.0.0.9:11434");
    await user.click(screen.getByRole("button", { name: "Add Source" }));
    expect(await screen.findByText("endpoint already added")).toBeInTheDocument();
    const loadsBefore = http.of("GET", "/api/model-lab").length;
    await user.click(screen.getByRole("button", { name: "Add Source" }));
    await waitFor(() => expect(http.of("GET", "/api/model-lab").length).toBeGreaterThan(loadsBefore));
    expect(http.of("POST", "/api/model-lab/sources").at(-1)!.body).toEqual({ provider: "ollama", endpoint: "http://10.0.0.9:11434" });
    expect(screen.queryByText("endpoint already added")).toBeNull();

    const chips = within(screen.getByRole("list", { name: "Sources" })).getAllByRole("listitem");
    await user.click(within(chips[0]!).getByRole("button", { name: "Check" }));
    expect(await within(chips[0]!).findByText("reachable")).toBeInTheDocument();
    await user.click(within(chips[1]!).getByRole("button", { name: "Check" }));
    expect(await within(chips[1]!).findByText("connection refused")).toBeInTheDocument();
    await user.click(within(chips[1]!).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(http.of("POST", "/api/model-lab/sources/remove")).toHaveLength(1));
    expect(http.of("POST", "/api/model-lab/sources/remove")[0]!.body).toEqual({ provider: "lm-studio", endpoint: LM });
  });
});

describe("an Ollama pull", () => {
  it("reviews the preflight, streams progress to its result, then forgets the record and reloads", async () => {
    const feed = stream();
    const http = start({
      "POST /api/model-lab/ollama/inspect": { json: { preflight: PREFLIGHT } },
      "POST /api/model-lab/ollama/pull/stream": feed.answer,
      "GET /api/workflows/model-catalog": {
        json: {
          downloadCandidates: [
            { id: "c1", provider: "ollama", model: "qwen3:8b", evidence: { passRate: 0.91, sampleCount: 40, vramTier: "8GB" } },
            { id: "c2", provider: "lm-studio", model: "x" },
          ],
        },
      },
    });
    const user = userEvent.setup();
    const candidates = await screen.findByLabelText("Measured coding candidates (evidence only; choose before downloading)");
    expect(
      within(candidates)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Choose a measured candidate…", "qwen3:8b — 91% (40 tasks, 8GB VRAM)"]);
    expect(within(pullGroup()).getByRole("button", { name: "Pull Model" })).toBeDisabled();
    await user.selectOptions(candidates, "qwen3:8b");
    expect(screen.getByLabelText("Ollama model")).toHaveValue("qwen3:8b");
    expect(screen.getByLabelText("Ollama endpoint")).toHaveValue(OLLAMA);
    await user.click(within(pullGroup()).getByRole("button", { name: "Pull Model" }));

    const review = screen.getByRole("dialog", { name: "Review model download" });
    expect(await within(review).findByText("Compatibility: Fits · 200.00 GiB free of 1.00 TiB at /var/lib/ollama")).toBeInTheDocument();
    expect(within(review).getByText("GGUF header: qwen3 · qwen3 · Q4_K_M · 36 layers · up to 40960 context.")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-lab/ollama/inspect")[0]!.body).toEqual({ model: "qwen3:8b", endpoint: OLLAMA });
    await user.click(within(review).getByRole("button", { name: "Start download" }));

    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(http.of("POST", "/api/model-lab/ollama/pull/stream")).toHaveLength(1));
    expect(JSON.parse(localStorage.getItem(PULL_RECORD_KEY)!)).toMatchObject({ endpoint: OLLAMA, model: "qwen3:8b" });
    expect(screen.getByText("Working")).toBeInTheDocument();
    feed.write('data: {"type":"progress","status":"pulling manifest"}\r\n\r\nda');
    expect(await screen.findByText("Ollama: pulling manifest")).toBeInTheDocument();
    feed.write('ta: {"type":"progress","status":"downloading","percent":50,"completedBytes":1024,"totalBytes":2048}\n\ndata: not json\n\n');
    expect(await screen.findByText("50% · 1.00 KiB / 2.00 KiB")).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem(PULL_RECORD_KEY)!).progress).toEqual({
      status: "downloading",
      percent: 50,
      completedBytes: 1024,
      totalBytes: 2048,
    });
    const loadsBefore = http.of("GET", "/api/model-lab").length;
    // The last event has no blank line after it.
    feed.write('data: {"type":"result","result":{"ok":true,"verified":true,"digest":"sha256:9f1","detail":"qwen3:8b installed"}}');
    feed.close();
    expect(await screen.findByText("Ollama model pulled and verified (sha256:9f1): qwen3:8b installed")).toBeInTheDocument();
    expect(localStorage.getItem(PULL_RECORD_KEY)).toBeNull();
    expect(screen.queryByRole("status", { name: "Ollama pull progress" })).toBeNull();
    expect(screen.getByLabelText("Ollama model")).toHaveValue("");
    await waitFor(() => expect(http.of("GET", "/api/model-lab").length).toBeGreaterThan(loadsBefore));
  });

  it.each([
    [
      "an error event",
      'data: {"type":"progress","status":"pulling"}\n\ndata: {"type":"error","error":"manifest unknown"}\n\n',
      "manifest unknown",
    ],
    [
      "a stream that ends without a result",
      'data: {"type":"progress","status":"pulling"}\n\n',
      "Ollama progress stream ended before returning a result",
    ],
    [
      "a result that is not verified",
      'data: {"type":"result","result":{"ok":true,"verified":false}}\n\n',
      "Ollama did not confirm that the model is installed",
    ],
  ])("fails on %s, keeping the record and showing the error in the recovery", async (_name, body, text) => {
    start({
      "POST /api/model-lab/ollama/inspect": { status: 502, json: { error: "registry unreachable" } },
      "POST /api/model-lab/ollama/pull/stream": () => new Response(body, { status: 200 }),
    });
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("Ollama model"), "qwen3:8b");
    await user.click(within(pullGroup()).getByRole("button", { name: "Pull Model" }));
    expect(
      await screen.findByText("Registry size metadata is unavailable: registry unreachable. Runtime/VRAM fit is unknown."),
    ).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Download without size details" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(within(screen.getByRole("region", { name: "Pull recovery" })).getByText(text)).toBeInTheDocument();
    expect(localStorage.getItem(PULL_RECORD_KEY)).not.toBeNull();
  });

  it("pulls without recovery when the endpoint holds credentials, and shows a refused start", async () => {
    const http = start({
      "POST /api/model-lab/ollama/inspect": { json: { preflight: {} } },
      "POST /api/model-lab/ollama/pull/stream": { status: 409, json: { detail: "a pull is already running" } },
    });
    const user = userEvent.setup();
    const endpoint = await screen.findByLabelText("Ollama endpoint");
    await user.clear(endpoint);
    await user.type(endpoint, "http://admin:hunter2@127.0.0.1:11434");
    await user.type(screen.getByLabelText("Ollama model"), "qwen3:8b");
    await user.click(within(pullGroup()).getByRole("button", { name: "Pull Model" }));
    await user.click(await screen.findByRole("button", { name: "Start download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("a pull is already running");
    expect(screen.getByText(/^Recovery status could not be saved/)).toBeInTheDocument();
    expect(localStorage.getItem(PULL_RECORD_KEY)).toBeNull();
    expect(screen.queryByRole("region", { name: "Pull recovery" })).toBeNull();
    expect(http.of("POST", "/api/model-lab/ollama/pull/stream")[0]!.body).toEqual({
      endpoint: "http://admin:hunter2@127.0.0.1:11434",
      model: "qwen3:8b",
    });
  });

  it("recovers a pull stored before a reload: missing, checked again, then installed", async () => {
    localStorage.setItem(
      PULL_RECORD_KEY,
      JSON.stringify({
        endpoint: "http://10.0.0.4:11434",
        model: "gemma3:12b",
        startedAt: "2026-05-01T10:00:00Z",
        progress: { status: "downloading", percent: 62 },
      }),
    );
    const http = start({
      "POST /api/model-lab/ollama/verify": [
        { json: { installed: false } },
        { status: 500, json: {} },
        { json: { installed: true, digest: "sha256:77" } },
      ],
    });
    const user = userEvent.setup();
    expect(
      await screen.findByText(
        "gemma3:12b is not visible in Ollama yet. It may still be finishing; check again, or explicitly retry the same pull.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("Ollama: downloading")).toBeInTheDocument();
    expect(screen.getByLabelText("Ollama endpoint")).toHaveValue("http://10.0.0.4:11434");
    expect(screen.getByLabelText("Ollama model")).toHaveValue("gemma3:12b");
    await user.click(screen.getByRole("button", { name: "Check Ollama status" }));
    expect(await screen.findByText("Could not confirm the previous Ollama pull: HTTP 500")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Check Ollama status" }));
    expect(await screen.findByText("Recovered Ollama pull: gemma3:12b is installed (sha256:77).")).toBeInTheDocument();
    expect(localStorage.getItem(PULL_RECORD_KEY)).toBeNull();
    expect(http.of("POST", "/api/model-lab/ollama/verify")[0]!.body).toEqual({ endpoint: "http://10.0.0.4:11434", model: "gemma3:12b" });
  });

  it("removes a model from Ollama only after the name is typed, and reports a refusal", async () => {
    const http = start({
      "POST /api/model-lab/ollama/remove": [
        { json: { removed: true, digest: "sha256:aa" } },
        { status: 409, json: { removed: false, reason: "model is loaded" } },
      ],
    });
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("Ollama model"), " qwen3:8b ");
    for (const expected of ["Removed qwen3:8b from Ollama (sha256:aa).", "qwen3:8b was not removed: model is loaded"]) {
      await user.click(screen.getByRole("button", { name: "Remove from Ollama…" }));
      const dialog = screen.getByRole("dialog");
      expect(
        within(dialog).getByText("This deletes qwen3:8b from the Ollama host at " + OLLAMA + ". Type the model name to confirm."),
      ).toBeInTheDocument();
      expect(within(dialog).getByRole("button", { name: "Remove model" })).toBeDisabled();
      await user.type(within(dialog).getByRole("textbox"), "qwen3:8");
      expect(within(dialog).getByRole("button", { name: "Remove model" })).toBeDisabled();
      await user.type(within(dialog).getByRole("textbox"), "b");
      await user.click(within(dialog).getByRole("button", { name: "Remove model" }));
      expect(await screen.findByText(expected)).toBeInTheDocument();
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    expect(http.of("POST", "/api/model-lab/ollama/remove")[0]!.body).toEqual({ endpoint: OLLAMA, model: "qwen3:8b", confirm: "qwen3:8b" });
  });
});

describe("the Hub search and LM Studio downloads", () => {
  it("searches with the query encoded and fills the review from a file", async () => {
    const http = start({
      "GET /api/model-lab/hugging-face/gguf": [
        { status: 503, json: { error: "hub rate limited" } },
        {
          json: {
            models: [
              {
                id: "bartowski/Qwen2.5-Coder-7B-Instruct-GGUF",
                downloads: 120000,
                files: [{ name: "Qwen2.5-Coder-7B-Instruct-Q4_K_M.gguf", sizeBytes: 4.68 * 1024 ** 3 }, { name: "x-f16.gguf" }],
              },
              { id: "someone/broken-GGUF", downloads: 3 },
            ],
          },
        },
      ],
    });
    const user = userEvent.setup();
    const query = await screen.findByLabelText("Hub search");
    await user.type(query, "q");
    expect(screen.getByRole("button", { name: "Search Hugging Face" })).toBeDisabled();
    await user.type(query, "wen & coder");
    await user.click(screen.getByRole("button", { name: "Search Hugging Face" }));
    expect(await screen.findByText("hub rate limited")).toBeInTheDocument();
    await user.type(query, "!");
    await user.click(screen.getByRole("button", { name: "Search Hugging Face" }));
    expect(await screen.findByText("Qwen2.5-Coder-7B-Instruct-Q4_K_M.gguf · 4.68 GiB")).toBeInTheDocument();
    expect(screen.getByText("x-f16.gguf · size unavailable")).toBeInTheDocument();
    expect(screen.getByText("Could not read GGUF file metadata for this repository.")).toBeInTheDocument();
    expect(new URL(http.of("GET", "/api/model-lab/hugging-face/gguf")[0]!.url, "http://x").searchParams.get("q")).toBe("qwen & coder");
    await user.click(screen.getAllByRole("button", { name: "Use in LM Studio review" })[0]!);
    expect(screen.getByLabelText("Catalog ID or Hugging Face URL")).toHaveValue(
      "https://huggingface.co/bartowski/Qwen2.5-Coder-7B-Instruct-GGUF",
    );
    expect(screen.getByLabelText("Quantization (Hugging Face URLs only)")).toHaveValue("Q4_K_M");
  });

  it("starts a download, follows its status until complete, and keeps the record until dismissed", async () => {
    const http = start({
      "POST /api/model-lab/lm-studio/download": [{ status: 400, json: {} }, { json: { job: { jobId: "job_42", status: "downloading" } } }],
      "GET /api/model-lab/lm-studio/download/job_42": [
        { json: { job: { jobId: "job_42", status: "downloading", downloadedBytes: 512, totalSizeBytes: 2048 } } },
        { json: { job: { jobId: "job_42", status: "completed", downloadedBytes: 2048, totalSizeBytes: 2048 } } },
      ],
    });
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("Catalog ID or Hugging Face URL"), "qwen/qwen3-8b");
    for (let attempt = 0; attempt < 2; attempt += 1) {
      await user.click(screen.getByRole("button", { name: "Review LM Studio download" }));
      const review = screen.getByRole("dialog", { name: "Review LM Studio model download" });
      expect(within(review).queryByText(/^Quantization:/)).toBeNull();
      await user.click(within(review).getByRole("button", { name: "Download with LM Studio" }));
      if (attempt === 0) expect(await screen.findByText("HTTP 400")).toBeInTheDocument();
    }
    expect(http.of("POST", "/api/model-lab/lm-studio/download")[1]!.body).toEqual({ endpoint: LM, model: "qwen/qwen3-8b" });
    const status = await screen.findByRole("region", { name: "LM Studio download status" });
    expect(within(status).getByText("LM Studio has not reported the artifact size yet.")).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem(DOWNLOAD_RECORD_KEY)!)).toEqual({
      endpoint: LM,
      job: { jobId: "job_42", status: "downloading" },
    });
    expect(await within(status).findByText("512 B / 2.00 KiB (25%)", {}, { timeout: 3000 })).toBeInTheDocument();
    expect(await screen.findByText("LM Studio download complete.", {}, { timeout: 4000 })).toBeInTheDocument();
    expect(within(status).getByText("LM Studio download: completed")).toBeInTheDocument();
    const reads = http.of("GET", "/api/model-lab/lm-studio/download/job_42");
    expect(reads).toHaveLength(2);
    expect(new URL(reads[0]!.url, "http://x").searchParams.get("endpoint")).toBe(LM);
    await user.click(within(status).getByRole("button", { name: "Dismiss status" }));
    expect(screen.queryByRole("region", { name: "LM Studio download status" })).toBeNull();
    expect(localStorage.getItem(DOWNLOAD_RECORD_KEY)).toBeNull();
  });

  it("resumes reading a stored download after a reload at its own endpoint, going on after a failed read", async () => {
    const endpoint = "http://10.0.0.7:1234/v1";
    localStorage.setItem(
      DOWNLOAD_RECORD_KEY,
      JSON.stringify({ endpoint, job: { jobId: "job_7", status: "downloading", downloadedBytes: 10, totalSizeBytes: 100 } }),
    );
    const http = start({
      "GET /api/model-lab/lm-studio/download/job_7": [
        { status: 502, json: { error: "LM Studio is not answering" } },
        { json: { job: { jobId: "job_7", status: "failed", error: "disk full" } } },
      ],
    });
    expect(await screen.findByText("10 B / 100 B (10%)")).toBeInTheDocument();
    expect(screen.getByLabelText("LM Studio endpoint")).toHaveValue(endpoint);
    expect(await screen.findByText("LM Studio is not answering", {}, { timeout: 3000 })).toBeInTheDocument();
    expect(await screen.findByText("disk full", {}, { timeout: 4000 })).toBeInTheDocument();
    const reads = http.of("GET", "/api/model-lab/lm-studio/download/job_7");
    expect(reads.map((read) => new URL(read.url, "http://x").searchParams.get("endpoint"))).toEqual([endpoint, endpoint]);
    // The record is written after the render that shows the failure.
    await waitFor(() =>
      expect(JSON.parse(localStorage.getItem(DOWNLOAD_RECORD_KEY)!).job).toEqual({ jobId: "job_7", status: "failed", error: "disk full" }),
    );
  });

  it.each([
    ["a downloading job without an id", { endpoint: LM, job: { status: "downloading" } }],
    ["a job id that is not a job id", { endpoint: LM, job: { jobId: "../admin", status: "downloading" } }],
  ])("ignores a stored record with %s", async (_name, record) => {
    localStorage.setItem(DOWNLOAD_RECORD_KEY, JSON.stringify(record));
    const http = start({});
    await screen.findByLabelText("LM Studio endpoint");
    await new Promise((resolve) => setTimeout(resolve, 1700));
    expect(screen.queryByRole("region", { name: "LM Studio download status" })).toBeNull();
    expect(http.requests.filter((request) => request.url.includes("lm-studio/download"))).toEqual([]);
  });
});
