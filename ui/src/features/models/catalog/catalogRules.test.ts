import { describe, expect, it } from "vitest";
import { catalogDecoders, type CatalogModel } from "../../../api/modelCatalog";
import { decodeReply, type Decoder } from "../../../api/decode";
import {
  changeValue,
  copyText,
  defaultsBody,
  eligibleByRole,
  eligibleModels,
  initialChoices,
  locationText,
  loopAssignmentChips,
  variantRequest,
} from "./catalogRules";

// The rules see records as the catalog reply decodes them.
const as =
  <T>(decoder: Decoder<T>) =>
  (value: unknown): T =>
    decodeReply(value, decoder, "test");
const model = as(catalogDecoders.catalogModel);
const chat = model({ id: "qwen", model: "qwen3:32b", provider: "ollama", modelType: "llm" });
const embed = model({ id: "nomic", model: "nomic-embed", provider: "ollama", modelType: "embeddings" });
const gguf = model({ id: "gguf/q4:1", model: "gemma", provider: "llama-server", artifactPath: "/m/gemma.gguf" });

describe("role eligibility", () => {
  it("offers embedding models only for Embedding and never elsewhere, per provider when asked", () => {
    const models = [chat, embed, gguf, model({ provider: "ollama", modelType: "llm" })];
    expect(eligibleModels(models, "coding").map((m) => m.id)).toEqual(["qwen", "gguf/q4:1"]);
    expect(eligibleModels(models, "embedding").map((m) => m.id)).toEqual(["nomic"]);
    expect(eligibleModels(models, "general", "llama-server").map((m) => m.id)).toEqual(["gguf/q4:1"]);
  });

  it("sorts a catalog out once into what each role and provider accepts, in the catalog's order, and each id's model", () => {
    const models = [
      chat,
      embed,
      gguf,
      model({ provider: "ollama", modelType: "llm" }),
      model({ id: "", provider: "ollama" }),
      model({ id: "bare" }),
      model({ id: "lms-embed", provider: "lm-studio", modelType: "embedding" }),
      model({ id: "qwen", model: "qwen3:8b", provider: "llama-server" }),
    ];
    const { choices, byId } = eligibleByRole(models);
    // An id given twice names its first model; a model without an id is no one's.
    expect([...byId.keys()]).toEqual(["qwen", "nomic", "gguf/q4:1", "bare", "lms-embed"]);
    expect(byId.get("qwen")).toBe(chat);
    for (const role of ["assistant", "coding", "reasoning", "general", "embedding", "unknown"])
      for (const provider of [undefined, "ollama", "lm-studio", "llama-server", "tressolan", ""])
        expect(choices(role, provider), role + " " + provider).toEqual(eligibleModels(models, role, provider));
  });
});

describe("the defaults that are saved", () => {
  it("drops coding from provider defaults, providers left with no choice and empty choices", () => {
    const start = initialChoices(
      as(catalogDecoders.catalogDefaults)({
        defaults: { coding: "qwen", general: "", embedding: "nomic" },
        providerDefaults: { ollama: { coding: "qwen" }, "lm-studio": { general: "x", coding: "y" }, bogus: "nope" },
      }),
    );
    expect(start.providerDefaults.ollama).toEqual({});
    expect(defaultsBody(start)).toEqual({
      defaults: { coding: "qwen", embedding: "nomic" },
      providerDefaults: { "lm-studio": { general: "x" } },
    });
    expect(defaultsBody({ defaults: {}, providerDefaults: { ollama: { coding: "qwen", general: "" } } })).toEqual({
      defaults: {},
      providerDefaults: {},
    });
  });
});

describe("location text", () => {
  it.each([
    [undefined, {}, "No model selected"],
    [gguf, {}, "/m/gemma.gguf (exact registered file)"],
    [model({ provider: "tressolan" }), {}, "endpoint not configured (externally managed Tressolan server)"],
    [model({ provider: "tressolan", endpoint: "http://box:9000" }), {}, "http://box:9000 (externally managed Tressolan server)"],
    [chat, { ollama: ["", "/srv/ollama"] }, "/srv/ollama (configured Ollama folder, passed when Corvane starts Ollama)"],
    [model({ provider: "lm-studio" }), { "lm-studio": [] }, "Managed by LM Studio (no folder configured in Settings)"],
  ] as [CatalogModel | undefined, unknown, string][])("%o in %o", (entry, locations, expected) => {
    expect(locationText(entry, as(catalogDecoders.providerFolders)(locations))).toBe(expected);
  });
});

describe("variant requests", () => {
  it("names llama-server variants ctx{k}k, acknowledges only when ticked, and sends Tressolan without either", () => {
    expect(variantRequest(gguf, 131072, false)).toEqual({
      tressolan: false,
      body: { baseId: "gguf/q4:1", suffix: "ctx128k", contextLength: 131072 },
    });
    expect(variantRequest(gguf, 32768, true).body).toEqual({
      baseId: "gguf/q4:1",
      suffix: "ctx32k",
      contextLength: 32768,
      acknowledgeUnverifiedFit: true,
    });
    expect(variantRequest(model({ id: "t1", provider: "tressolan" }), 65536, true)).toEqual({
      tressolan: true,
      body: { baseId: "t1", contextLength: 65536 },
    });
  });
});

describe("value texts", () => {
  it("writes refresh values, loop chips and library copies", () => {
    expect(
      [undefined, null, "", true, false, 4096, "Q4_K_M"].map((from) => changeValue(as(catalogDecoders.refreshChange)({ from }).from)),
    ).toEqual(["not recorded", "not recorded", "not recorded", "yes", "no", "4096", "Q4_K_M"]);
    expect(loopAssignmentChips(model({ roles: ["general"], assignments: { providerFallback: ["ollama:reasoning", "junk"] } }))).toEqual([
      "App-wide: General",
      "Ollama fallback: Reasoning",
    ]);
    expect(loopAssignmentChips(model({ roles: ["general"], assignments: { appWide: [] } }))).toEqual([]);
    expect(copyText(as(catalogDecoders.libraryCopy)({ role: "store", verified: true, hardLinks: 1 }))).toBe("store");
    expect(
      copyText(
        as(catalogDecoders.libraryCopy)({ role: "ollama", verified: false, hardLinks: 3, ollamaTags: ["qwen3:32b", "qwen3:latest"] }),
      ),
    ).toBe("ollama? · 3 links · qwen3:32b, qwen3:latest");
  });
});
