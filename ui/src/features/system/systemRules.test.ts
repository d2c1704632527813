import { describe, expect, it } from "vitest";
import {
  capabilityChips,
  capabilitySummary,
  formatAverageDuration,
  formatMegabytes,
  formatSuccessRate,
  gpuChips,
  nodeForm,
  nodeFromForm,
  registrationState,
  sparklinePoints,
  statusTone,
  trendChip,
} from "./systemRules";
import { readCapabilities } from "../../api/capabilities";
import { readMeshNode, type MeshNode } from "../../api/system";

/** A node as the node reply would give it. */
function asNode(value: object): MeshNode {
  const node = readMeshNode(value);
  if (node === null) throw new Error("not a node");
  return node;
}

describe("system formats", () => {
  it("shows megabytes as whole gigabytes from 1024 and nothing when missing", () => {
    const cases: [unknown, string][] = [
      [24576, "24 GB"],
      [1024, "1 GB"],
      [1535, "1 GB"],
      [512, "512 MB"],
      [0, ""],
      [undefined, ""],
      ["8192", ""],
    ];
    for (const [mb, text] of cases) expect(formatMegabytes(mb), String(mb)).toBe(text);
  });

  it("colours a status, a stale entry amber whatever it says", () => {
    const cases: [string | undefined, boolean | undefined, string][] = [
      ["healthy", false, "green"],
      ["ok", undefined, "green"],
      ["online", undefined, "green"],
      ["online", true, "amber"],
      ["degraded", undefined, "amber"],
      ["unhealthy", undefined, "red"],
      ["booting", undefined, "grey"],
      [undefined, undefined, "grey"],
    ];
    for (const [status, stale, tone] of cases) expect(statusTone(status, stale), String(status) + String(stale)).toBe(tone);
  });

  it("formats the run totals, a missing value as a dash", () => {
    expect([formatSuccessRate(0.8734), formatSuccessRate(1), formatSuccessRate(undefined)]).toEqual(["87.3%", "100.0%", "—"]);
    expect([formatAverageDuration(999.6), formatAverageDuration(1000), formatAverageDuration(83_450), formatAverageDuration("x")]).toEqual([
      "1000ms",
      "1.0s",
      "83.5s",
      "—",
    ]);
  });

  it("reads the trend chip in points: a sign from 0, never -0pp", () => {
    const cases: [unknown, string, string][] = [
      [0.123, "+12pp", "up"],
      [-0.004, "0pp", "flat"],
      [-0.005, "0pp", "flat"],
      [0.004, "+0pp", "flat"],
      [0, "+0pp", "flat"],
      [0.01, "+1pp", "flat"],
      [-0.011, "-1pp", "down"],
      [-0.25, "-25pp", "down"],
      [undefined, "+0pp", "flat"],
    ];
    for (const [delta, text, direction] of cases) expect(trendChip(delta), String(delta)).toEqual({ text, direction });
  });

  it("places sparkline points across the box and skips entries without a rate", () => {
    // "bad" decodes to no rate, as the trends reply is read.
    const points = sparklinePoints([{ passRate: 0 }, {}, { passRate: 0.5 }, { passRate: 1, n: "12" }]);
    expect(points.map(({ x, y }) => [x, y])).toEqual([
      [4, 52],
      [160, 28],
      [316, 4],
    ]);
    expect(sparklinePoints([{ passRate: 0.75 }]).map(({ x, y }) => [x, y])).toEqual([[4, 16]]);
    expect(sparklinePoints(undefined)).toEqual([]);
  });
});

describe("capability texts", () => {
  const full = {
    machineId: "ws-07",
    cpuName: "Ryzen 9 7950X",
    cpuThreadCount: 32,
    systemMemoryMb: 65536,
    gpuName: "ignored with devices",
    gpuDevices: [
      { deviceIndex: 0, gpu: "RTX 4090", vramMb: 24576, freeVramMb: 20480 },
      { gpu: "RTX 3060", vramMb: 12288, available: false },
    ],
    languages: ["typescript"],
    tools: ["git"],
    tags: ["lan"],
    modelLanes: [{ modelId: "qwen3:30b", sampleCount: 40 }, { modelId: "gemma" }],
    maxContextTokens: 131072,
  };

  it("summarises devices when there are any, else the single GPU", () => {
    expect(capabilitySummary(readCapabilities(full))).toBe(
      "ws-07 · Ryzen 9 7950X · 32 threads · 64 GB RAM · 2 GPUs: RTX 4090 24 GB, RTX 3060 12 GB",
    );
    expect(capabilitySummary(readCapabilities({ cpuName: "i7", gpuName: "RX 7900", gpuMemoryMb: 20480, gpuBackend: "rocm" }))).toBe(
      "i7 · RX 7900 · 20 GB VRAM · rocm",
    );
    expect(capabilitySummary(readCapabilities(null))).toBe("wildcard");
  });

  it("lists chips and GPU chips", () => {
    expect(capabilityChips(readCapabilities(full))).toEqual(["typescript", "git", "lan", "qwen3:30b n=40", "gemma", "131k ctx"]);
    expect(gpuChips(readCapabilities(full))).toEqual(["GPU 0 · RTX 4090 · 24 GB · 20 GB free", "RTX 3060 · 12 GB · unavailable"]);
    expect(capabilityChips(readCapabilities(undefined))).toEqual(["wildcard"]);
  });

  it("finds a node's runner by its runner name, else its id", () => {
    const runners = [{ name: "lan-a" }, { name: "node-b", stale: true }];
    expect(registrationState({ id: "x", runnerName: "lan-a" }, runners).label).toBe("registered");
    expect(registrationState({ id: "node-b", runnerName: "" }, runners).label).toBe("stale");
    expect(registrationState({ id: "node-c" }, runners).label).toBe("not registered");
  });
});

describe("saving a mesh node", () => {
  it("sends a new node with its defaults: runner name from the id, no secrets, the template's hints", () => {
    const form = { ...nodeForm(null), id: " lan-box ", host: " 10.0.0.7 ", port: "", capacity: "" };
    const node = nodeFromForm(form);
    expect(node).toEqual({
      id: "lan-box",
      host: "10.0.0.7",
      os: "windows",
      authMethod: "password",
      runnerName: "lan-box",
      capacity: 1,
      enabled: true,
      workspaceMappings: [],
      capabilityHints: {
        machineId: "",
        cpuName: "",
        gpuName: "",
        gpuBackend: "cpu",
        tags: ["lan"],
        languages: ["typescript", "javascript", "markdown", "json"],
        tools: ["git"],
        verificationModes: ["exact_text", "anchor_neighborhood"],
        modelLanes: [],
      },
    });
  });

  it("lets filled fields override the JSON and keeps the JSON's lists when a field is emptied", () => {
    const stored = {
      id: "n1",
      host: "h",
      capabilityHints: { tags: ["lan", "gpu"], tools: ["git"], gpuBackend: "cuda", gpuDevices: [{ gpu: "A" }] },
    };
    const form = {
      ...nodeForm(asNode(stored)),
      tags: "",
      tools: "git, , docker",
      cpuCoreCount: "16",
      controllerPath: "/src",
      workerPath: "",
    };
    const hints = nodeFromForm(form).capabilityHints;
    expect(hints).toMatchObject({
      tags: ["lan", "gpu"],
      tools: ["git", "docker"],
      cpuCoreCount: 16,
      gpuBackend: "cuda",
      gpuDevices: [{ gpu: "A" }],
    });
    expect(nodeFromForm(form).workspaceMappings).toEqual([]);
    expect(nodeFromForm({ ...form, gpuBackend: "", capabilityJson: "{}" }).capabilityHints.gpuBackend).toBe("unknown");
  });

  it("refuses capability JSON that is not an object, and typed numbers that are not positive", () => {
    const form = { ...nodeForm(null), id: "n", host: "h" };
    const cases: [Partial<typeof form>, RegExp][] = [
      [{ capabilityJson: "[]" }, /^Capability JSON must be an object$/],
      [{ capabilityJson: "null" }, /^Capability JSON must be an object$/],
      [{ capabilityJson: "{tags:" }, /JSON/],
      [{ port: "-2" }, /^Port must be a positive number$/],
      [{ systemMemoryMb: "lots" }, /^RAM MB must be a positive number$/],
    ];
    for (const [change, error] of cases) expect(() => nodeFromForm({ ...form, ...change }), JSON.stringify(change)).toThrow(error);
    expect(nodeFromForm({ ...nodeForm(asNode({ id: "n", host: "h" })), capabilityJson: "  " }).capabilityHints).toEqual({
      gpuBackend: "unknown",
    });
  });

  it("never fills in stored secrets and sends them only when typed", () => {
    const form = nodeForm(asNode({ id: "n", host: "h", passwordConfigured: true, controllerAuthTokenConfigured: true }));
    expect([form.password, form.controllerAuthToken, form.passwordConfigured]).toEqual(["", "", true]);
    expect(nodeFromForm(form)).not.toHaveProperty("password");
    expect(nodeFromForm(form)).not.toHaveProperty("controllerAuthToken");
    expect(nodeFromForm({ ...form, password: " p w " })).toMatchObject({ password: " p w " });
  });
});
