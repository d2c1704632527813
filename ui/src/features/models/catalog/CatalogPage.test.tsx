import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { CATALOG_CHANGED_EVENT } from "../../../api/modelCatalog";
import { serveOnWindow, type Answer } from "../../../test/http";
import { ModelAssignmentsEditor } from "../index";
import { expectWindowed } from "../../../test/windowing";
import { CatalogPage } from "./CatalogPage";
import { renderAt } from "../../../test/render";

const GEMMA = {
  id: "gemma-3-27b/q4:k_m",
  model: "gemma-3-27b",
  displayName: "Gemma 3 27B",
  provider: "llama-server",
  modelType: "llm",
  weightQuantization: "Q4_K_M",
  modelHashKind: "verified-artifact-sha256",
  modelHashId: "9f2c",
  configurationDigest: "sha256:0123456789abcdef0123456789",
  file: { fileName: "gemma-3-27b.Q4_K_M.gguf", head: "mtp", architectureClass: "dense", creator: "google", trust: "official" },
  artifactPath: "/models/gemma.gguf",
  assignments: { appWide: ["general"], providerFallback: [] },
};
const QWEN = {
  id: "qwen3:32b",
  model: "qwen3:32b",
  provider: "ollama",
  modelType: "llm",
  modelHashKind: "declared-provider-identity",
  assignments: { appWide: [], providerFallback: ["ollama:reasoning"] },
};
const NOMIC = { id: "nomic-embed-text", model: "nomic-embed-text", provider: "ollama", modelType: "embedding" };
const GONE = { id: "old-llama", model: "llama-2", provider: "llama-server", artifactPath: "/models/gone.gguf", fileMissing: true };
const CATALOG = {
  models: [GEMMA, QWEN, NOMIC, GONE],
  defaults: { defaults: { general: GEMMA.id, embedding: NOMIC.id }, providerDefaults: { ollama: { coding: QWEN.id, reasoning: QWEN.id } } },
  locations: { ollama: ["/srv/ollama"] },
  generatedAt: "2026-12-15T09:30:00Z",
};

function show(routes: Record<string, Answer | Answer[]>, node = <CatalogPage />) {
  const http = serveOnWindow(routes);
  renderAt("/", node);
  return http;
}

describe("the catalog page", () => {
  it("shows loading, then its blocks and table; a load failure replaces the content with the reply's error", async () => {
    const http = show({ "GET /api/models/catalog": { json: CATALOG }, "GET /api/models/retired": { json: { models: [] } } });
    expect(screen.getByRole("status")).toHaveTextContent("Loading model catalog…");
    const table = await screen.findByRole("table", { name: "Model profiles" });
    await screen.findByRole("button", { name: "Save model defaults" });
    // The defaults editor shows the catalog the page has just read, without reading it again.
    expect(http.of("GET", "/api/models/catalog")).toHaveLength(1);
    const gemma = within(table).getByText("Gemma 3 27B").closest("tr")!;
    expect(gemma).toHaveTextContent("Verified file SHA-256");
    expect(gemma).toHaveTextContent("Profile hash: sha256:0123456789ab…");
    expect(gemma).toHaveTextContent("MTP head");
    expect(within(table).getByText("old-llama", { exact: false }).closest("tr")).toHaveTextContent("File not found");
    const loop = screen.getByRole("list", { name: "Corvane loop assignments" });
    expect(
      within(loop)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual([
      "llama-server · gemma-3-27b App-wide: General",
      "Ollama · qwen3:32b Ollama fallback: Reasoning",
      "Ollama · nomic-embed-text No loop assignment",
      "llama-server · llama-2 No loop assignment",
    ]);
    expect(screen.getByRole("button", { name: "Retire profiles with missing files (1)" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: /Show retired/ })).toBeNull();
  });

  it.each([
    [{ status: 500, json: { error: "registry locked" } }, "registry locked"],
    [{ status: 503, json: {} }, "HTTP 503"],
    [{ status: 200, json: { nothing: true } }, "Could not load the model catalog."],
  ])("replaces the page on a failed load (%o)", async (answer, text) => {
    show({ "GET /api/models/catalog": answer });
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByRole("heading", { level: 1, name: "Model catalog" })).toBeInTheDocument();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("repoints only with a path, shows blockers on a refusal, and reloads and signals after a change", async () => {
    const signals: Event[] = [];
    const listen = (event: Event) => signals.push(event);
    window.addEventListener(CATALOG_CHANGED_EVENT, listen);
    const http = show({
      "GET /api/models/catalog": { json: CATALOG },
      "GET /api/models/retired": { json: { models: [] } },
      "POST /api/models/repoint": [
        { status: 409, json: { error: "a different file", blockers: [{ detail: "sha256 differs" }] } },
        { json: { warnings: ["name changed"] } },
      ],
    });
    const row = (await screen.findByText("Gemma 3 27B")).closest("tr")!;
    await userEvent.click(within(row).getByRole("button", { name: "Repoint…" }));
    const repoint = within(row).getByRole("button", { name: "Check and repoint" });
    expect(repoint).toBeDisabled();
    await userEvent.type(within(row).getByRole("textbox", { name: "New path to the same file" }), "   ");
    expect(repoint).toBeDisabled();
    await userEvent.type(within(row).getByRole("textbox", { name: "New path to the same file" }), "/moved/gemma.gguf ");
    await userEvent.click(repoint);
    const refusal = await within(row).findByRole("alert");
    expect(refusal).toHaveTextContent("a different file");
    expect(within(refusal).getByRole("listitem")).toHaveTextContent("sha256 differs");
    expect(signals).toHaveLength(0);
    await userEvent.click(repoint);
    expect(await within(row).findByText("name changed")).toBeInTheDocument();
    expect(http.of("POST", "/api/models/repoint").map((r) => r.body)).toEqual([
      { id: GEMMA.id, path: "/moved/gemma.gguf" },
      { id: GEMMA.id, path: "/moved/gemma.gguf" },
    ]);
    expect(signals).toHaveLength(1);
    await waitFor(() => expect(http.of("GET", "/api/models/catalog").length).toBeGreaterThan(1));
    window.removeEventListener(CATALOG_CHANGED_EVENT, listen);
  });

  it("previews a refresh with its changes and applies it with the hash check", async () => {
    const http = show({
      "GET /api/models/catalog": { json: CATALOG },
      "GET /api/models/retired": { json: { models: [] } },
      "POST /api/models/refresh": [
        {
          json: {
            changes: [
              { field: "contextLength", from: null, to: 8192 },
              { field: "mtpHead", from: false, to: true },
            ],
            warnings: ["slow disk"],
          },
        },
        { json: { changes: [{ field: "contextLength", from: null, to: 8192 }], applied: true } },
      ],
    });
    const row = (await screen.findByText("Gemma 3 27B")).closest("tr")!;
    await userEvent.click(within(row).getByRole("button", { name: "Refresh from file" }));
    await userEvent.click(within(row).getByRole("checkbox", { name: /Verify the file hash/ }));
    await userEvent.click(within(row).getAllByRole("button", { name: "Refresh from file" })[1]!);
    expect(await within(row).findByText("contextLength: not recorded → 8192")).toBeInTheDocument();
    expect(within(row).getByText("mtpHead: no → yes")).toBeInTheDocument();
    expect(within(row).getByText("slow disk")).toBeInTheDocument();
    await userEvent.click(within(row).getByRole("button", { name: "Apply refresh" }));
    expect(await within(row).findByText("Applied.")).toBeInTheDocument();
    expect(http.of("POST", "/api/models/refresh").map((r) => r.body)).toEqual([
      { id: GEMMA.id, verifyHash: true },
      { id: GEMMA.id, apply: true, verifyHash: true },
    ]);
  });

  it("plans the retirement of missing files, lists what is kept, and applies it", async () => {
    const http = show({
      "GET /api/models/catalog": { json: CATALOG },
      "GET /api/models/retired": [{ json: { models: [] } }, { json: { models: [{ id: "old-llama", archived: false }] } }],
      "POST /api/models/retire-missing": [
        {
          json: {
            retired: ["old-llama"],
            blocked: [{ id: "busy", blockers: [{ detail: "used by run r1" }, { detail: "default for General" }] }],
          },
        },
        { json: { retired: ["old-llama"], blocked: [] } },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Retire profiles with missing files (1)" }));
    expect(
      await screen.findByText("1 profile will be retired (their file is gone). They stay in the database and can be restored."),
    ).toBeInTheDocument();
    expect(screen.getByText("busy: used by run r1; default for General")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Retire 1 profile" }));
    expect(await screen.findByRole("button", { name: "Show retired (1)" })).toBeInTheDocument();
    expect(http.of("POST", "/api/models/retire-missing").map((r) => r.body)).toEqual([{}, { apply: true }]);
  });

  it("keeps windows of a thousand retired models and of a retirement plan's thousand profiles; the last of each is there once scrolled to", async () => {
    const many = <T,>(item: (i: number) => T) => Array.from({ length: 1000 }, (_, i) => item(i));
    show({
      "GET /api/models/catalog": { json: CATALOG },
      "GET /api/models/retired": { json: { models: many((i) => ({ id: "old-" + i, provider: "ollama", archived: true })) } },
      "POST /api/models/retire-missing": {
        json: {
          retired: many((i) => "gone-" + i),
          blocked: many((i) => ({ id: "busy-" + i, blockers: [{ detail: "used by run r" + i }] })),
        },
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Show retired (1000)" }));
    expectWindowed(screen.getByRole("list", { name: "Retired models" }), 1000, "old-999 Ollama · archived RestoreEnable");
    await userEvent.click(screen.getByRole("button", { name: "Retire profiles with missing files (1)" }));
    expectWindowed(await screen.findByRole("list", { name: "Profiles to retire" }), 1000, "gone-999");
    expectWindowed(screen.getByRole("list", { name: "Profiles kept" }), 1000, "busy-999: used by run r999");
  });

  it("offers Restore and Enable for an archived model, Archive and Restore for a disabled one", async () => {
    const http = show({
      "GET /api/models/catalog": { json: CATALOG },
      "GET /api/models/retired": {
        json: {
          models: [
            { id: "arch/a:1", archived: true },
            { id: "dis", archived: false },
          ],
        },
      },
      "PUT /api/model-configurations/arch%2Fa%3A1/lifecycle": [{ status: 500, json: {} }, { json: {} }],
      "POST /api/models/restore": { json: {} },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Show retired (2)" }));
    const [archived, disabled] = screen.getAllByRole("listitem").filter((item) => /^(arch|dis)/.test(item.textContent ?? ""));
    expect(
      within(archived!)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Restore", "Enable"]);
    expect(
      within(disabled!)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Archive", "Restore"]);
    await userEvent.click(within(archived!).getByRole("button", { name: "Enable" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not enable the model.");
    await userEvent.click(within(disabled!).getByRole("button", { name: "Restore" }));
    await waitFor(() => expect(http.of("POST", "/api/models/restore").map((r) => r.body)).toEqual([{ id: "dis" }]));
    expect(http.of("PUT", "/api/model-configurations/arch%2Fa%3A1/lifecycle")[0]!.body).toEqual({ action: "enable" });
  });

  it("creates a 128K llama-server variant and a Tressolan one without the fit acknowledgement", async () => {
    const tressolan = { id: "tres-70b", model: "llama-70b", provider: "tressolan" };
    const http = show({
      "GET /api/models/catalog": { json: { ...CATALOG, models: [GEMMA, tressolan] } },
      "GET /api/models/retired": { json: { models: [] } },
      "POST /api/model-profiles/variant": { json: { profile: { id: "gemma-ctx128k" } } },
      "POST /api/model-profiles/tressolan-variant": { status: 422, json: {} },
    });
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "Context window" }), "128K");
    await userEvent.click(screen.getByRole("button", { name: "Create variant" }));
    expect(await screen.findByText("Created gemma-ctx128k")).toBeInTheDocument();
    expect(http.of("POST", "/api/model-profiles/variant")[0]!.body).toEqual({ baseId: GEMMA.id, suffix: "ctx128k", contextLength: 131072 });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Base profile" }), "tres-70b");
    expect(screen.queryByRole("checkbox", { name: "Create even if the fit is unverified" })).toBeNull();
    expect(screen.getByText("The fit is not checked for Tressolan: the first load measures it.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Create variant" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 422");
    expect(http.of("POST", "/api/model-profiles/tressolan-variant")[0]!.body).toEqual({ baseId: "tres-70b", contextLength: 131072 });
  });
});

describe("the model assignments editor", () => {
  it("offers eligible models per role and saves defaults without coding or empty providers", async () => {
    const http = show(
      { "GET /api/models/catalog": { json: CATALOG }, "PUT /api/llama-models/defaults": [{ status: 500, json: {} }, { json: {} }] },
      <ModelAssignmentsEditor />,
    );
    const coding = await screen.findByRole("combobox", { name: "Coding" });
    const options = (select: HTMLElement) =>
      within(select)
        .getAllByRole("option")
        .map((option) => option.textContent);
    expect(options(coding)).toEqual(["No default", "llama-server · gemma-3-27b", "Ollama · qwen3:32b", "llama-server · llama-2"]);
    expect(options(screen.getByRole("combobox", { name: "Embedding" }))).toEqual(["No default", "Ollama · nomic-embed-text"]);
    expect(options(screen.getByRole("combobox", { name: "Ollama Reasoning" }))).toEqual([
      "Reasoning: no provider default",
      "Reasoning: qwen3:32b",
    ]);
    expect(screen.queryByRole("combobox", { name: "Ollama Coding" })).toBeNull();
    const ollama = screen.getByRole("group", { name: "Ollama" });
    expect(within(ollama).getByText("Model folder: /srv/ollama")).toBeInTheDocument();
    expect(within(ollama).getAllByText("Location: /srv/ollama (configured Ollama folder, passed when Corvane starts Ollama)")).toHaveLength(
      1,
    );
    expect(within(screen.getByRole("group", { name: "LM Studio" })).getByText("Model folder: not configured")).toBeInTheDocument();

    await userEvent.selectOptions(coding, QWEN.id);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Ollama Reasoning" }), "");
    await userEvent.click(screen.getByRole("button", { name: "Save model defaults" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500");
    await userEvent.click(screen.getByRole("button", { name: "Save model defaults" }));
    expect(await screen.findByText("Model default assignments saved.")).toBeInTheDocument();
    // Ollama's only stored choice left is Coding, which provider defaults never carry.
    expect(http.of("PUT", "/api/llama-models/defaults")[1]!.body).toEqual({
      defaults: { general: GEMMA.id, embedding: NOMIC.id, coding: QWEN.id },
      providerDefaults: {},
    });
  });

  it("keeps edits when the catalog-change signal reloads it, and refuses to save a choice the role does not accept", async () => {
    const stale = { ...CATALOG, defaults: { defaults: { embedding: GEMMA.id }, providerDefaults: {} } };
    const http = show({ "GET /api/models/catalog": [{ json: CATALOG }, { json: stale }] }, <ModelAssignmentsEditor />);
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "General" }), QWEN.id);
    window.dispatchEvent(new Event(CATALOG_CHANGED_EVENT));
    await waitFor(() => expect(http.of("GET", "/api/models/catalog")).toHaveLength(2));
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Embedding" })).toHaveValue(GEMMA.id));
    expect(screen.getByRole("combobox", { name: "General" })).toHaveValue(QWEN.id);
    expect(screen.getByRole("combobox", { name: "Embedding" })).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByText("Choose an eligible model for: Embedding")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save model defaults" })).toBeDisabled();
  });

  it("over a long catalog holds only each select's chosen model until it is opened, judged as a short one is", async () => {
    const many = Array.from({ length: 150 }, (_, i) => ({ id: `llm-${i}`, model: `llm-${i}`, provider: "ollama", modelType: "llm" }));
    // Two profiles of one id: the first is for embedding only, so General's choice of it is the second.
    const twins = [
      { id: "twin", model: "twin-embed", provider: "ollama", modelType: "embedding" },
      { id: "twin", model: "twin-chat", provider: "ollama", modelType: "llm" },
    ];
    const long = {
      ...CATALOG,
      models: [...twins, ...many, GEMMA],
      defaults: {
        defaults: { general: "twin", coding: "llm-120", embedding: GEMMA.id },
        providerDefaults: { ollama: { reasoning: "llm-7" } },
      },
    };
    show({ "GET /api/models/catalog": { json: long } }, <ModelAssignmentsEditor />);
    const options = (name: string) =>
      within(screen.getByRole("combobox", { name }))
        .getAllByRole("option")
        .map((option) => option.textContent);
    const coding = await screen.findByRole("combobox", { name: "Coding" });
    expect(options("Coding")).toEqual(["No default", "Ollama · llm-120"]);
    expect(options("General")).toEqual(["No default", "Ollama · twin-chat"]);
    // Embedding has one choice, a short list drawn whole.
    expect(options("Embedding")).toEqual(["No default", GEMMA.id + " · not eligible", "Ollama · twin-embed"]);
    expect(options("Ollama Reasoning")).toEqual(["Reasoning: no provider default", "Reasoning: llm-7"]);
    expect(options("Assistant")).toEqual(["No default"]);
    expect(screen.getByRole("combobox", { name: "Embedding" })).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByText("Choose an eligible model for: Embedding")).toBeInTheDocument();
    expect(
      screen.getAllByText("Location: /srv/ollama (configured Ollama folder, passed when Corvane starts Ollama)").length,
    ).toBeGreaterThan(0);

    await userEvent.click(coding);
    expect(options("Coding")).toEqual([
      "No default",
      "Ollama · twin-chat",
      ...many.map((model) => "Ollama · " + model.model),
      "llama-server · gemma-3-27b",
    ]);
    expect(coding).toHaveValue("llm-120");
  });

  it("shows its own text when the catalog cannot be read", async () => {
    show({ "GET /api/models/catalog": { status: 500, json: { error: "boom" } } }, <ModelAssignmentsEditor />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load model defaults.");
  });
});
