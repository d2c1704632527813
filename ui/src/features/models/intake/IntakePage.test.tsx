import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createFetchDouble, jsonResponse, type Answer } from "../../../test/http";
import { IntakePage } from "./IntakePage";
import { deferredAnswer } from "../../../test/deferred";
import { renderAt } from "../../../test/render";

const GB = 1e9;

const SOURCES = [
  { provider: "ollama", endpoint: "http://127.0.0.1:11434", reachable: true, modelCount: 3, unregisteredModelCount: 1 },
  { provider: "lm-studio", endpoint: "http://127.0.0.1:1234", reachable: false, modelCount: 0 },
  { provider: "vllm", endpoint: "http://10.0.0.5:8000" },
];

const HARDWARE = {
  cpu: "Ryzen 9 7950X",
  cpuArchitecture: "x86_64",
  gpu: "RTX 4090",
  gpuDevices: [{ gpu: "RTX 4090", vramMb: 24_576 }],
  vramMb: 24_576,
  ramMb: 65_536,
  operatingSystem: "Linux 6.8",
};

const PLAN = {
  vramMb: 24_576,
  headroomFactor: 1.3,
  newModels: [
    { name: "qwen3:32b", sizeBytes: 20 * GB, parameterSize: "32B" },
    { name: "gemma3:12b", sizeBytes: 8.1 * GB, parameterSize: "12B" },
  ],
  alreadyMeasured: [{ name: "llama3.1:8b", sizeBytes: 4.9 * GB, parameterSize: "8B" }],
  tooLarge: [{ name: "llama3.3:70b", sizeBytes: 40 * GB, parameterSize: "70B" }],
  skipped: [{ model: { name: "nomic-embed-text" }, reason: "embedding model" }],
};

const REPLY = {
  reachable: true,
  inventoryRefreshing: false,
  endpoint: "http://127.0.0.1:11434",
  sources: SOURCES,
  hardware: HARDWARE,
  plan: PLAN,
};

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  renderAt("/intake", <IntakePage />);
  return http;
}

const intakeCalls = (http: ReturnType<typeof start>) => http.of("GET", "/api/intake").map((request) => request.url);
const gateRows = () => within(screen.getByRole("list", { name: "Models" })).getAllByRole("listitem");

describe("the intake screen", () => {
  it("loads, then shows the providers, the hardware profile, the counts and the fit gate", async () => {
    const first = deferredAnswer();
    const http = start({ "GET /api/intake": first.answer });
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Run Intake" })).toBeDisabled();
    first.resolve(jsonResponse(200, REPLY));

    const providers = await screen.findByRole("region", { name: "Providers" });
    expect(screen.queryByRole("status")).toBeNull();
    expect(http.requests[0]!.init?.cache).toBe("no-store");
    const sources = within(providers).getAllByRole("listitem");
    expect(sources.map((item) => item.textContent)).toEqual([
      "●Ollamahttp://127.0.0.1:114343 configured models · 1 discovered but not registered",
      "○LM Studiohttp://127.0.0.1:1234not reachable",
      "◌vllmhttp://10.0.0.5:8000checking",
    ]);
    expect(providers).toHaveTextContent("Some provider entries are not in the Corvane catalog and are ignored until registered.");
    expect(within(providers).getByRole("link", { name: "Review the catalog" })).toHaveAttribute("href", "/model-catalog");
    expect(within(providers).getByRole("link", { name: "open Settings" })).toHaveAttribute("href", "/settings");

    const hardware = screen.getByText("Corvane hardware profile").closest("details")!;
    for (const fact of [
      "CPURyzen 9 7950X · x86_64",
      "GPU adaptersRTX 4090 (24.0 GiB)",
      "VRAM (primary adapter)24.0 GiB",
      "System RAM64.0 GiB",
      "Operating systemLinux 6.8",
    ]) {
      expect(hardware).toHaveTextContent(fact);
    }
    expect(hardware).toHaveTextContent("The fit estimate uses 24.0 GiB VRAM.");

    expect(
      within(screen.getByRole("list", { name: "Categories" }))
        .getAllByRole("listitem")
        .map((tile) => tile.textContent),
    ).toEqual(["2new", "1measured", "1too large", "1skipped"]);
    const gate = screen.getByRole("region", { name: "VRAM fit-gate" });
    expect(gate).toHaveTextContent("RTX 4090 · 24 GB · ceiling ×1.3");
    expect(gate).toHaveTextContent("VRAM ceiling (31.2 GB = 24 × 1.3) — models past it spill heavily and are queued for a bigger tier.");
    expect(gateRows().map((row) => row.textContent)).toEqual([
      "qwen3:32b20.0 GB · 32Bbenchmark me",
      "gemma3:12b8.1 GB · 12Bbenchmark me",
      "llama3.1:8b4.9 GB · 8Bmeasured",
      "llama3.3:70b40.0 GB · 70Bqueue bigger tier",
      "nomic-embed-textsize unavailableembedding model",
    ]);
    expect((gateRows()[3]!.querySelector(".fit-row__bar") as HTMLElement).style.width).toBe("100%");
    expect((gateRows()[0]!.querySelector(".fit-row__ceiling") as HTMLElement).style.left).toBe("78%");
    expect(gateRows()[4]!.querySelector(".fit-row__bar")).toBeNull();

    const run = screen.getByRole("button", { name: "Run Intake (2)" });
    expect(run).toBeEnabled();
    expect(run).toHaveAttribute("title", "Benchmark the new models into the capability map");
    expect(screen.getByRole("button", { name: "Seed All" })).toHaveAttribute(
      "title",
      "Benchmark every fitting local model into the capability map",
    );
  });

  it("tells why nothing can be benchmarked: no provider answered, none is reachable, or no models came back", async () => {
    const cases: [reply: Record<string, unknown>, text: string][] = [
      [
        { reachable: false, sources: [SOURCES[1]] },
        "No local model provider answered. Start llama-server, Ollama or LM Studio, then refresh.",
      ],
      [
        { reachable: false, endpoint: "http://127.0.0.1:8080", sources: [] },
        "No local model provider reachable at http://127.0.0.1:8080. Is it running?",
      ],
      [
        { ...REPLY, plan: { vramMb: 8192, newModels: [], alreadyMeasured: [], tooLarge: [], skipped: [] } },
        "Providers answered, but no local models were returned. Pull an Ollama model or load one in LM Studio, then refresh Intake.",
      ],
    ];
    for (const [reply, text] of cases) {
      start({ "GET /api/intake": { json: reply } });
      expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
      expect(screen.queryByRole("region", { name: "VRAM fit-gate" })).toBeNull();
      expect(screen.getByRole("button", { name: "Run Intake" })).toHaveAttribute("title", "No new models to benchmark");
      expect(screen.getByRole("button", { name: "Run Intake" })).toBeDisabled();
      expect(screen.getByRole("button", { name: "Seed All" })).toBeDisabled();
      cleanup();
    }
    start({ "GET /api/intake": { json: cases[2]![0] } });
    expect(await screen.findByRole("link", { name: "Open Model Laboratory" })).toHaveAttribute("href", "/model-laboratory");
  });

  it("reloads quietly while the inventories are still arriving, and stops once they are in", async () => {
    const checking = {
      ...REPLY,
      inventoryRefreshing: true,
      sources: [{ provider: "ollama", endpoint: "http://127.0.0.1:11434" }],
      plan: { ...PLAN, newModels: [], alreadyMeasured: [], tooLarge: [], skipped: [] },
    };
    const http = start({
      "GET /api/intake": [{ json: checking }, { status: 500, json: { error: "inventory busy" } }, { json: REPLY }],
    });
    expect(
      await screen.findByText("Checking local model providers. This page is ready to use while their inventories load."),
    ).toBeInTheDocument();
    expect(screen.getByText("checking")).toBeInTheDocument();
    // The failed quiet reload shows nothing; the next one brings the models.
    await screen.findByRole("button", { name: "Run Intake (2)" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(intakeCalls(http)).toEqual(["/api/intake", "/api/intake", "/api/intake"]);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    expect(intakeCalls(http)).toHaveLength(3);
  });

  it("refreshes once however often Refresh is pressed, and keeps the last reply when a refresh fails", async () => {
    const refreshing = deferredAnswer();
    const http = start({ "GET /api/intake": [{ json: REPLY }, refreshing.answer, { status: 503, json: { error: "  ollama is down " } }] });
    const refresh = await screen.findByRole("button", { name: "Refresh" });
    await screen.findByRole("region", { name: "VRAM fit-gate" });
    await userEvent.click(refresh);
    refresh.removeAttribute("disabled");
    await userEvent.click(refresh);
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    refreshing.resolve(jsonResponse(200, REPLY));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(intakeCalls(http)).toEqual(["/api/intake", "/api/intake?refresh=true"]);

    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^ollama is down$/);
    expect(screen.getByRole("region", { name: "VRAM fit-gate" })).toBeInTheDocument();
  });

  it("runs intake: polls the run to its end, then reloads with a refresh and points to the map", async () => {
    const http = start({
      "GET /api/intake": { json: REPLY },
      "POST /api/intake/run": { json: { id: "intake/7" } },
      "GET /api/intake/run/intake%2F7/status": [
        { json: { state: "running", benchmarkModelCount: 2 } },
        {
          json: {
            state: "running",
            currentModel: "gemma3:12b",
            currentSuite: "tool-use",
            results: [{ model: "qwen3:32b", suiteId: "coding", passRate: 0.8, passed: 8, total: 10 }],
          },
        },
        {
          json: {
            state: "done",
            results: [
              { model: "qwen3:32b", suiteId: "coding", passRate: 0.8, passed: 8, total: 10 },
              { model: "gemma3:12b", suiteId: "tool-use", passRate: 0, passed: 0, total: 6 },
            ],
            dominated: ["llama3.1:8b", "phi3:mini"],
          },
        },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Run Intake (2)" }));
    const panel = await screen.findByRole("region", { name: "Intake run" });
    expect(http.of("POST", "/api/intake/run")[0]!.body).toEqual({ refreshMeasured: false });
    expect(await within(panel).findByText("Loading models — 2 models to benchmark…")).toBeInTheDocument();
    expect(panel).toHaveTextContent("Intake run — in progress");
    expect(screen.getByRole("button", { name: "Running…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Seed All" })).toBeDisabled();

    expect(await within(panel).findByText("benchmarking gemma3:12b · tool-use…")).toBeInTheDocument();
    await within(panel).findByText("Map updated.", { exact: false });
    expect(panel).toHaveTextContent("Intake run — complete");
    expect(
      within(panel)
        .getAllByRole("listitem")
        .map((row) => row.textContent),
    ).toEqual(["qwen3:32bcoding80% (8/10)", "gemma3:12btool-use0% (0/6)"]);
    const bars = [...panel.querySelectorAll<HTMLElement>(".intake-result__bar")];
    expect(bars.map((bar) => [bar.style.width, bar.className.split("--")[1]])).toEqual([
      ["80%", "good"],
      ["4%", "none"],
    ]);
    expect(within(panel).getByRole("link", { name: "→ Leaderboard" })).toHaveAttribute("href", "/leaderboard");
    expect(within(panel).getByRole("link", { name: "→ Coverage" })).toHaveAttribute("href", "/coverage");
    expect(panel).toHaveTextContent("2 now dominated — run corvane prune");
    await waitFor(() => expect(intakeCalls(http)).toEqual(["/api/intake", "/api/intake?refresh=true"]));
    expect(http.of("GET", "/api/intake/run/intake%2F7/status")).toHaveLength(3);
  });

  it("stops polling when a status reading fails, leaving the panel as it was and a new run possible", async () => {
    const http = start({
      "GET /api/intake": { json: REPLY },
      "POST /api/intake/run": { json: { id: "r1" } },
      "GET /api/intake/run/r1/status": [{ json: { state: "running", currentModel: "qwen3:32b" } }, { status: 502, json: {} }],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Seed All" }));
    expect(http.of("POST", "/api/intake/run")[0]!.body).toEqual({ refreshMeasured: true });
    const panel = await screen.findByRole("region", { name: "Intake run" });
    await within(panel).findByText("benchmarking qwen3:32b…");
    await waitFor(() => expect(http.of("GET", "/api/intake/run/r1/status")).toHaveLength(2));
    await screen.findByRole("button", { name: "Run Intake (2)" });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    expect(http.of("GET", "/api/intake/run/r1/status")).toHaveLength(2);
    expect(panel).toHaveTextContent("Intake run — in progress");
    expect(panel).toHaveTextContent("benchmarking qwen3:32b…");
  });

  it("shows why a start was refused beside the previous run", async () => {
    start({
      "GET /api/intake": { json: REPLY },
      "POST /api/intake/run": [
        { json: { id: "r1" } },
        { status: 409, json: { error: "conflict" } },
        { status: 500, json: { error: "runner offline" } },
        { status: 500, body: "" },
      ],
      "GET /api/intake/run/r1/status": { json: { state: "error", error: "ollama stopped answering", results: [] } },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Run Intake (2)" }));
    const panel = await screen.findByRole("region", { name: "Intake run" });
    await within(panel).findByText("ollama stopped answering");
    expect(panel).toHaveTextContent("Intake run — failed");
    for (const text of ["An intake job is already running.", "runner offline", "HTTP 500"]) {
      await userEvent.click(await screen.findByRole("button", { name: "Run Intake (2)" }));
      expect(await screen.findByText(text)).toHaveAttribute("role", "alert");
      expect(screen.getByRole("region", { name: "Intake run" })).toHaveTextContent("ollama stopped answering");
    }
  });
});
