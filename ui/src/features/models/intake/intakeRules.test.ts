import { describe, expect, it } from "vitest";
import { decodeReply, type Decoder } from "../../../api/decode";
import { intakeHardware, intakePlan, intakeResult, intakeRunReply, intakeSource } from "../../../api/models";
import * as rules from "./intakeRules";
import { fitEstimateNote, fitGateFootnote, fitGateHeading } from "./intakeRules";

// The rules read decoded replies; each case goes in as the server would send it.
const read =
  <T>(decoder: Decoder<T>) =>
  (raw: Record<string, unknown>) =>
    decodeReply(raw, decoder, "test");
const fitGate = (raw: Record<string, unknown>) => rules.fitGate(read(intakePlan)(raw));
const resultBar = (raw: Record<string, unknown>) => rules.resultBar(read(intakeResult)(raw));
const hardwareFacts = (raw: Record<string, unknown>) => rules.hardwareFacts(read(intakeHardware)(raw));
const sourceLine = (raw: Record<string, unknown>) => rules.sourceLine(read(intakeSource)(raw));
const run = (raw: Record<string, unknown>) => ({ ...read(intakeRunReply)(raw), id: String(raw.id) });
const loadingModelsText = (raw: Record<string, unknown>) => rules.loadingModelsText(run(raw));
const dominatedText = (raw: Record<string, unknown>) => rules.dominatedText(run(raw));

const GB = 1e9;

describe("the VRAM fit gate", () => {
  it("scales every bar to the largest of the ceiling margin and the model sizes", () => {
    const plan = {
      vramMb: 24_576,
      headroomFactor: 1.3,
      newModels: [
        { name: "qwen3:32b", sizeBytes: 20 * GB, parameterSize: "32B" },
        { name: "tiny", sizeBytes: 0.1 * GB },
      ],
      alreadyMeasured: [{ name: "llama3.1:8b", sizeBytes: 4.9 * GB, parameterSize: "" }],
      tooLarge: [{ name: "llama3.3:70b", sizeBytes: 40 * GB, parameterSize: "70B" }],
      skipped: [],
    };
    const gate = fitGate(plan);
    expect(gate.ceilingGb).toBeCloseTo(31.2, 10);
    expect(gate.markerPercent).toBeCloseTo(78, 10);
    expect(gate.rows.map((row) => [row.name, row.barPercent, row.sizeLabel, row.verdict])).toEqual([
      ["qwen3:32b", 50, "20.0 GB · 32B", "benchmark me"],
      ["tiny", 2, "0.1 GB", "benchmark me"],
      ["llama3.1:8b", expect.closeTo(12.25, 10), "4.9 GB", "measured"],
      ["llama3.3:70b", 100, "40.0 GB · 70B", "queue bigger tier"],
    ]);
    expect(fitGateHeading(gate, "RTX 4090")).toBe("RTX 4090 · 24 GB · ceiling ×1.3");
    expect(fitGateFootnote(gate)).toBe(
      " VRAM ceiling (31.2 GB = 24 × 1.3) — models past it spill heavily and are queued for a bigger tier.",
    );

    // Without a larger model the ceiling's margin is the scale.
    const small = fitGate({ ...plan, newModels: [{ name: "m", sizeBytes: 17.16 * GB }], alreadyMeasured: [], tooLarge: [] });
    expect(small.rows[0]!.barPercent).toBeCloseTo(50, 10);
    expect(small.markerPercent).toBeCloseTo(100 / 1.1, 10);
  });

  it("uses 1.3 for a missing or unusable headroom factor, in the arithmetic and in the texts", () => {
    for (const headroomFactor of [undefined, null, 0, -2, "1.5", Number.NaN]) {
      const gate = fitGate({ vramMb: 16_384, headroomFactor, newModels: [] });
      expect(gate.headroom, String(headroomFactor)).toBe(1.3);
      expect(fitGateHeading(gate, undefined)).toBe("GPU · 16 GB · ceiling ×1.3");
      expect(fitGateFootnote(gate)).toContain("(20.8 GB = 16 × 1.3)");
    }
    expect(fitGate({ vramMb: 8192, headroomFactor: 1.15 }).headroom).toBe(1.15);
  });

  it("draws no bars and no ceiling without a VRAM figure, and rows without a size say so", () => {
    const models = {
      newModels: [{ name: "a", sizeBytes: 5 * GB }],
      tooLarge: [{ name: "b" }],
      skipped: [{ model: "c", reason: "embedding model" }],
    };
    for (const vramMb of [0, undefined, null, "24576", -1]) {
      const gate = fitGate({ vramMb, ...models });
      expect(gate.markerPercent, String(vramMb)).toBeNull();
      expect(fitGateFootnote(gate)).toBeNull();
      expect(gate.rows.map((row) => [row.barPercent, row.sizeLabel, row.verdict])).toEqual([
        [null, "size unavailable", "fit unknown · benchmark me"],
        [null, "size unavailable", "fit unknown · queue bigger tier"],
        [null, "size unavailable", "embedding model"],
      ]);
      expect(fitGateHeading(gate, "GPU")).toBe("GPU · VRAM unknown · ceiling ×1.3");
      expect(fitEstimateNote(gate)).toMatch(/^The fit estimate uses no VRAM figure\. /);
    }
    // With VRAM, only the row without a size lacks its bar.
    const gate = fitGate({
      vramMb: 8192,
      newModels: [
        { name: "x", sizeBytes: "big" },
        { name: "y", sizeBytes: 4 * GB },
      ],
    });
    expect(gate.rows.map((row) => [row.barPercent === null, row.verdict])).toEqual([
      [true, "fit unknown · benchmark me"],
      [false, "benchmark me"],
    ]);
    expect(fitEstimateNote(gate)).toMatch(/^The fit estimate uses 8\.0 GiB VRAM\. This profile describes the Corvane host\/runtime;/);
  });

  it("lists the categories in order, names skipped models given as text or as records, and counts each", () => {
    const gate = fitGate({
      vramMb: 8192,
      skipped: [
        { model: "nomic-embed-text", reason: "not a chat model" },
        { model: { name: "llava:13b", sizeBytes: 80 * GB }, reason: "vision" },
        { model: { id: 3 } },
      ],
      tooLarge: [{ name: "big", sizeBytes: 30 * GB }],
      alreadyMeasured: [{ name: "known", sizeBytes: 3 * GB }],
      newModels: "not a list",
    });
    expect(gate.rows.map((row) => [row.category, row.name, row.verdict])).toEqual([
      ["measured", "known", "measured"],
      ["tooLarge", "big", "queue bigger tier"],
      ["skipped", "nomic-embed-text", "not a chat model"],
      ["skipped", "llava:13b", "vision"],
      ["skipped", "—", "skipped"],
    ]);
    // A skipped model is not part of the scale; its bar stays inside the track.
    expect(gate.rows[3]!.barPercent).toBe(100);
    expect(gate.counts).toEqual({ new: 0, measured: 1, tooLarge: 1, skipped: 3 });
  });
});

describe("the intake texts", () => {
  it("colours and labels a result bar by its pass rate", () => {
    const cases: [result: Record<string, unknown>, width: number, tone: string, figures: string][] = [
      [{ model: "m", suiteId: "s", passRate: 0.85, passed: 17, total: 20 }, 85, "good", "85% (17/20)"],
      [{ passRate: 0.7, passed: 7, total: 10 }, 70, "good", "70% (7/10)"],
      [{ passRate: 0.5, passed: 1, total: 2 }, 50, "partial", "50% (1/2)"],
      [{ passRate: 0.02, passed: 1, total: 50 }, 4, "partial", "2% (1/50)"],
      [{ passRate: 0, passed: 0, total: 5 }, 4, "none", "0% (0/5)"],
      [{ passed: 3, total: 4 }, 75, "good", "75% (3/4)"],
      [{ passRate: "high" }, 4, "none", "0% (—/—)"],
    ];
    for (const [result, width, tone, figures] of cases) {
      expect(resultBar(result), JSON.stringify(result)).toMatchObject({ widthPercent: width, tone, figures });
    }
  });

  it("says what a run without results is loading, and how many models it left dominated", () => {
    expect(loadingModelsText({ id: "r", benchmarkModelCount: 1, newModelCount: 4 })).toBe("Loading models — 1 model to benchmark…");
    expect(loadingModelsText({ id: "r", benchmarkModelCount: 3 })).toBe("Loading models — 3 models to benchmark…");
    expect(loadingModelsText({ id: "r", newModelCount: 2 })).toBe("Loading models — 2 new to benchmark…");
    expect(loadingModelsText({ id: "r" })).toBe("Loading models…");
    expect(dominatedText({ id: "r", dominated: ["a", { model: "b" }] })).toBe("2 now dominated — run corvane prune");
    for (const dominated of [[], undefined, "a", { a: 1 }]) expect(dominatedText({ id: "r", dominated })).toBeNull();
  });

  it("describes the host's hardware with its gaps filled", () => {
    expect(
      hardwareFacts({
        cpu: "Ryzen 9 7950X",
        cpuArchitecture: "x86_64",
        gpu: "ignored when adapters are listed",
        gpuDevices: [{ gpu: "RTX 4090", vramMb: 24_564 }, { gpu: "Radeon iGPU" }],
        vramMb: 24_564,
        ramMb: 65_536,
        operatingSystem: "Linux 6.8",
      }),
    ).toEqual({
      cpu: "Ryzen 9 7950X · x86_64",
      gpus: "RTX 4090 (24.0 GiB) · Radeon iGPU (memory unknown)",
      vram: "24.0 GiB",
      ram: "64.0 GiB",
      operatingSystem: "Linux 6.8",
    });
    expect(hardwareFacts({ cpu: "M3", gpu: "Apple GPU", gpuDevices: [] })).toMatchObject({ cpu: "M3", gpus: "Apple GPU" });
    expect(hardwareFacts({})).toEqual({ cpu: "Unknown", gpus: "Unknown", vram: "Unknown", ram: "Unknown", operatingSystem: "Unknown" });
  });

  it("reads a provider source as reachable, unreachable or still being checked", () => {
    expect(sourceLine({ reachable: true, modelCount: 4, unregisteredModelCount: 2 })).toBe(
      "4 configured models · 2 discovered but not registered",
    );
    expect(sourceLine({ reachable: true, modelCount: 4, unregisteredModelCount: 0 })).toBe("4 configured models");
    expect(sourceLine({ reachable: false, modelCount: 4 })).toBe("not reachable");
    expect(sourceLine({ modelCount: 4 })).toBe("checking");
  });
});
