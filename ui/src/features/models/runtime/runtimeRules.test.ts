import { describe, expect, it } from "vitest";
import { decodeReply, listOfRecords } from "../../../api/decode";
import { serverInfo, tuningProfile, type InferencePreset } from "../../../api/modelRuntime";
import * as rules from "./runtimeRules";
import {
  CUSTOM,
  canSaveCopy,
  customPresetId,
  formatMiB,
  kvLabel,
  withNumber,
  withStops,
  withThinking,
  type EditorState,
} from "./runtimeRules";

// The rules read decoded replies; each profile goes in as the server would send it.
const profileOf = (raw: Record<string, unknown>) => decodeReply(raw, tuningProfile, "test profile");
const editorStateFor = (raw: Record<string, unknown>, taskClass: string, presets: InferencePreset[]) =>
  rules.editorStateFor(profileOf(raw), taskClass, presets);
const tunedProfileBody = (raw: Record<string, unknown>, state: EditorState, presets: InferencePreset[]) =>
  rules.tunedProfileBody(profileOf(raw), state, presets);
const residency = (raw: Record<string, unknown>, servers: Record<string, unknown>[]) =>
  rules.residency(profileOf(raw), decodeReply(servers, listOfRecords(serverInfo), "test servers"));

const PRESETS: InferencePreset[] = [
  { id: "provider_default", label: "Provider default", settings: {} },
  {
    id: "unsloth_nonthinking_general",
    label: "Unsloth general",
    settings: { temperature: 0.7, topP: 0.8 },
    systemPrompt: "Be brief.",
    sourceUrl: "https://example.test/qwen",
  },
  { id: "precise_code", label: "Precise code", settings: { temperature: 0.1 } },
];

describe("the editor's starting state", () => {
  it("gives a Qwen profile without presets or sampling the Qwen preset's settings", () => {
    const state = editorStateFor(
      { entry: { id: "local/Qwen3-32B", model: "q", options: { flashAttention: true } } },
      "coding_bugfix",
      PRESETS,
    );
    expect(state).toMatchObject({
      presetChoice: "unsloth_nonthinking_general",
      settings: { temperature: 0.7, topP: 0.8 },
      systemPrompt: "Be brief.",
      newId: "local/Qwen3-32B-tuned",
      options: { flashAttention: true },
    });
  });

  it("takes the class's task preset, else sampling, and shows an unknown assignment as custom", () => {
    const entry = {
      id: "gemma",
      sampling: { temperature: 1 },
      taskPresets: { code_review: { temperature: 0.2 } },
      taskPresetProvenance: { code_review: { samplingProfileId: "precise_code" }, coding: { samplingProfileId: "my_old" } },
    };
    expect(editorStateFor({ entry }, "code_review", PRESETS)).toMatchObject({
      presetChoice: "precise_code",
      settings: { temperature: 0.2 },
    });
    expect(editorStateFor({ entry }, "coding", PRESETS)).toMatchObject({
      presetChoice: CUSTOM,
      customId: "my_old",
      settings: { temperature: 1 },
    });
    expect(editorStateFor({ entry }, "coding_bugfix", PRESETS)).toMatchObject({ presetChoice: "provider_default" });
  });
});

describe("field rules", () => {
  it("edits settings: custom ids, numbers, stops and thinking mode", () => {
    expect(customPresetId("My Coding-Preset")).toBe("my_coding_preset");
    expect(customPresetId("x".repeat(90))).toHaveLength(80);
    expect(withNumber({ temperature: 0.7, topK: 40 }, "temperature", "")).toEqual({ topK: 40 });
    expect(withNumber({}, "topK", "20")).toEqual({ topK: 20 });
    expect(withNumber({ topK: 40 }, "topK", "abc")).toEqual({ topK: 40 });
    expect(withStops({ stop: ["a"] }, " </s>, ,END ")).toEqual({ stop: ["</s>", "END"] });
    expect(withStops({ stop: ["a"] }, " , ")).toEqual({});
    expect([withThinking({ noThink: true }, "default"), withThinking({}, "off"), withThinking({}, "on")]).toEqual([
      {},
      { noThink: true },
      { noThink: false },
    ]);
  });

  it("never saves a copy over the selected profile's own id", () => {
    expect([canSaveCopy("gemma-tuned", "gemma"), canSaveCopy(" gemma ", "gemma"), canSaveCopy("  ", "gemma")]).toEqual([
      true,
      false,
      false,
    ]);
  });
});

describe("what a tuned copy sends", () => {
  const profile = {
    entry: {
      id: "gemma",
      sampling: { temperature: 1 },
      taskPresets: { precise_code: { temperature: 9 }, code_review: { temperature: 0.2 } },
    },
  };
  const state = {
    ...editorStateFor(profile, "coding_bugfix", PRESETS),
    presetChoice: "precise_code",
    settings: { temperature: 0.1 },
    newId: " gemma-fast ",
  };

  it("drops task presets named like a preset, adds the current class and writes the note", () => {
    const result = tunedProfileBody(profile, state, PRESETS);
    expect(result).toEqual({
      body: {
        endpoint: "",
        options: {},
        sampling: { temperature: 1 },
        taskPresets: { code_review: { temperature: 0.2 }, coding_bugfix: { temperature: 0.1 } },
        taskClass: "coding_bugfix",
        samplingProfileId: "precise_code",
        systemPrompt: "",
        saveAs: "gemma-fast",
        sourceUrl: "",
        note: "Inference preset precise_code assigned to coding_bugfix in Model Tuning UI",
      },
    });
  });

  it.each(["", "Bad-Id", "x".repeat(81)])("refuses the custom preset id %j", (customId) => {
    expect(tunedProfileBody(profile, { ...state, presetChoice: CUSTOM, customId }, PRESETS)).toEqual({
      error: "Use a custom inference preset ID with lowercase letters, digits, and underscores.",
    });
  });
});

describe("residency", () => {
  const servers = [
    { backend: "llama-server", endpoint: "http://127.0.0.1:8085", loadedModels: ["gemma"] },
    { backend: "ollama", endpoint: "http://127.0.0.1:11434/v1", loadedModels: ["qwen3:latest"] },
  ];
  it.each([
    [{ backend: "llama-server", entry: { model: "gemma", endpoint: "http://127.0.0.1:8085/v1/" } }, "resident"],
    [{ backend: "ollama", entry: { model: "qwen3", endpoint: "http://127.0.0.1:11434/" } }, "resident"],
    [{ backend: "ollama", entry: { model: "qwen3:32b" } }, "not resident"],
    [{ backend: "llama-server", entry: { model: "gemma", endpoint: "http://127.0.0.1:9999/v1" } }, "unknown"],
    [{ backend: "lm-studio", entry: { model: "gemma" } }, "unknown"],
  ])("%o is %s", (profile, expected) => {
    expect(residency(profile, servers)).toBe(expected);
  });
});

describe("formats", () => {
  it("writes MiB and K/V labels", () => {
    expect([formatMiB(24576.4), formatMiB(undefined), formatMiB(Number.NaN)]).toEqual(["24,576 MiB", "—", "—"]);
    expect(["f16", "q8_0", "q4_1", ""].map(kvLabel)).toEqual(["F16", "Q8", "Q4_1", "F16"]);
  });
});
