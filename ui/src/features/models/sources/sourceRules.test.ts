import { describe, expect, it, vi } from "vitest";
import {
  DOWNLOAD_RECORD_KEY,
  PULL_RECORD_KEY,
  downloadProgressText,
  followsJob,
  normalizeEndpoint,
  parseDownloadRecord,
  parsePullRecord,
  pullEventOf,
  pullResultMessage,
  quantizationOf,
  storePullRecord,
  storeDownloadRecord,
  storedText,
} from "./sourceRules";

describe("endpoints", () => {
  it.each([
    ["  http://127.0.0.1:11434/  ", "http://127.0.0.1:11434"],
    ["https://lab.example:1234/v1", "https://lab.example:1234/v1"],
    ["http://user:secret@127.0.0.1:11434", null],
    ["http://user@127.0.0.1:11434", null],
    ["http://127.0.0.1:11434/?token=x", null],
    ["http://127.0.0.1:11434/?", null],
    ["http://127.0.0.1:11434/#frag", null],
    ["ftp://127.0.0.1/", null],
    ["127.0.0.1:11434", null],
    ["", null],
  ])("%j normalises to %j", (input, expected) => {
    expect(normalizeEndpoint(input)).toBe(expected);
  });
});

describe("the pull record", () => {
  it("stores and reads back a pull, and refuses an endpoint carrying credentials", () => {
    localStorage.clear();
    expect(
      storePullRecord(localStorage, "http://127.0.0.1:11434/", " qwen3:8b ", "2026-05-01T10:00:00.000Z", {
        status: "pulling",
        percent: 40,
      }),
    ).toBe(true);
    expect(parsePullRecord(localStorage.getItem(PULL_RECORD_KEY))).toEqual({
      endpoint: "http://127.0.0.1:11434",
      model: "qwen3:8b",
      startedAt: "2026-05-01T10:00:00.000Z",
      progress: { status: "pulling", percent: 40 },
    });
    localStorage.clear();
    expect(storePullRecord(localStorage, "http://admin:pw@127.0.0.1:11434", "qwen3:8b", "2026-05-01T10:00:00.000Z")).toBe(false);
    expect(localStorage.getItem(PULL_RECORD_KEY)).toBeNull();
  });

  it.each([
    ["not JSON", "{"],
    ["a blank model", JSON.stringify({ endpoint: "http://127.0.0.1:11434", model: " ", startedAt: "2026-05-01T10:00:00Z" })],
    ["an unreadable time", JSON.stringify({ endpoint: "http://127.0.0.1:11434", model: "m", startedAt: "yesterday" })],
    [
      "an endpoint with a password",
      JSON.stringify({ endpoint: "http://a:b@127.0.0.1:11434", model: "m", startedAt: "2026-05-01T10:00:00Z" }),
    ],
  ])("ignores a stored record with %s", (_name, text) => {
    expect(parsePullRecord(text)).toBeNull();
  });

  it("drops a stored progress whose status is no text", () => {
    const text = JSON.stringify({
      endpoint: "http://127.0.0.1:11434",
      model: "m",
      startedAt: "2026-05-01T10:00:00Z",
      progress: { percent: 5 },
    });
    expect(parsePullRecord(text)).toEqual({ endpoint: "http://127.0.0.1:11434", model: "m", startedAt: "2026-05-01T10:00:00Z" });
  });
});

describe("the download record", () => {
  const base = { endpoint: "http://127.0.0.1:1234/v1" };
  it.each([
    [
      "a downloading job with an id",
      { ...base, job: { jobId: "job_a1-b", status: "downloading", downloadedBytes: 512, totalSizeBytes: 2048 } },
      true,
    ],
    ["a completed job without an id", { ...base, job: { status: "completed" } }, true],
    ["a downloading job without an id", { ...base, job: { status: "downloading" } }, false],
    ["a paused job without an id", { ...base, job: { status: "paused" } }, false],
    ["a job id that would leave its path segment", { ...base, job: { jobId: "job_../../admin", status: "downloading" } }, false],
    ["a job id without the prefix", { ...base, job: { jobId: "1234", status: "completed" } }, false],
    ["an unknown status", { ...base, job: { jobId: "job_1", status: "queued" } }, false],
    ["an endpoint with a query", { endpoint: "http://127.0.0.1:1234/v1?key=1", job: { status: "completed" } }, false],
  ])("%s is %s", (_name, record, kept) => {
    expect(parseDownloadRecord(JSON.stringify(record)) !== null).toBe(kept);
  });

  it("keeps only the fields that pass their test, and follows only a downloading job with an id", () => {
    const record = parseDownloadRecord(
      JSON.stringify({
        ...base,
        job: {
          jobId: "job_7",
          status: "downloading",
          totalSizeBytes: -1,
          downloadedBytes: 1.5,
          bytesPerSecond: 2048,
          estimatedCompletion: 5,
          error: "x",
        },
      }),
    );
    expect(record).toEqual({ ...base, job: { jobId: "job_7", status: "downloading", bytesPerSecond: 2048, error: "x" } });
    expect(followsJob(record!.job)).toBe(true);
    expect(followsJob({ jobId: "job_7", status: "paused" })).toBe(false);
    localStorage.clear();
    expect(storeDownloadRecord(localStorage, record!)).toBe(true);
    expect(parseDownloadRecord(localStorage.getItem(DOWNLOAD_RECORD_KEY))).toEqual(record);
  });
});

describe("the stored text", () => {
  it("is what the storage holds, and null where it holds nothing or refuses to be read", () => {
    localStorage.clear();
    localStorage.setItem(PULL_RECORD_KEY, "{}");
    expect(storedText(PULL_RECORD_KEY)).toBe("{}");
    expect(storedText(DOWNLOAD_RECORD_KEY)).toBeNull();
    const refused = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("storage is off", "SecurityError");
    });
    try {
      expect(storedText(PULL_RECORD_KEY)).toBeNull();
    } finally {
      refused.mockRestore();
      localStorage.clear();
    }
  });
});

describe("texts", () => {
  it.each([
    [{ status: "downloading", downloadedBytes: 512, totalSizeBytes: 2048 }, "512 B / 2.00 KiB (25%)"],
    [
      { status: "downloading", downloadedBytes: 3 * 1024 ** 3, totalSizeBytes: 2 * 1024 ** 3, bytesPerSecond: 5 * 1024 ** 2 },
      "3.00 GiB / 2.00 GiB (100%) · 5.00 MiB/s",
    ],
    [{ status: "downloading", totalSizeBytes: 0, downloadedBytes: 0 }, "0 B / 0 B"],
    [{ status: "downloading", totalSizeBytes: 5 * 1024 ** 5 }, "5120.00 TiB"],
    [{ status: "downloading" }, ""],
  ] as const)("download progress of %j reads %j", (job, text) => {
    expect(downloadProgressText(job)).toBe(text);
  });

  it.each([
    ["model-q4_k_m.gguf", "Q4_K_M"],
    ["Qwen2.5-Coder-7B-Instruct-Q8_0.gguf", "Q8_0"],
    ["phi-IQ4_XS.gguf", "IQ4_XS"],
    ["model-f16.gguf", ""],
    ["modelq4_k_m.gguf", ""],
  ])("%s has the quantisation %j", (name, label) => {
    expect(quantizationOf(name)).toBe(label);
  });
});

describe("pull stream events", () => {
  it("reads progress, result and error events and skips what is not JSON or of no known type", () => {
    expect(pullEventOf('{"type":"progress","status":"pulling","percent":50,"totalBytes":"x"}')).toEqual({
      kind: "progress",
      progress: { status: "pulling", percent: 50 },
    });
    expect(pullEventOf('{"type":"result","result":{"ok":true}}')).toEqual({ kind: "result", result: { ok: true } });
    expect(pullEventOf('{"type":"error","error":"manifest unknown"}')).toEqual({ kind: "error", error: "manifest unknown" });
    for (const data of ["[DONE]", "not json", "42", '{"type":"heartbeat"}', '{"type":"progress"}']) expect(pullEventOf(data)).toBeNull();
  });

  it("accepts only a result that is ok and verified", () => {
    expect(pullResultMessage({ ok: true, verified: true, digest: "sha256:ab", detail: "qwen3:8b installed" }, "qwen3:8b")).toBe(
      "Ollama model pulled and verified (sha256:ab): qwen3:8b installed",
    );
    expect(pullResultMessage({ ok: true, verified: true }, "qwen3:8b")).toBe("Ollama model pulled and verified: qwen3:8b");
    expect(() => pullResultMessage({ ok: true, verified: false, detail: "digest mismatch" }, "m")).toThrow("digest mismatch");
    expect(() => pullResultMessage({ ok: true }, "m")).toThrow("Ollama did not confirm that the model is installed");
  });
});
