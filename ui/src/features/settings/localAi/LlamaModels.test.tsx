import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { installFakeBridge } from "../../../test/fakeBridge";
import { deferred } from "../../../test/deferred";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { CATALOG_CHANGED_EVENT } from "../../models";
import { LlamaModels } from "./LlamaModels";

const QWEN = {
  id: "qwen-coder-7b",
  name: "Qwen Coder 7B",
  role: "coding",
  quantization: "Q4_K_M",
  description: "A small coding model.",
  approximateSize: "4.7 GB",
  hardwareHint: "8 GB of GPU memory",
  note: "Good for quick edits.",
  sourceUrl: "https://huggingface.co/example/qwen-coder-7b-gguf",
  sourceLabel: "Hugging Face",
  fileHint: "Pick the Q4_K_M file.",
};
const NOMIC = {
  ...QWEN,
  id: "nomic-embed",
  name: "Nomic Embed",
  role: "embedding",
  sourceUrl: "javascript:alert(1)",
  sourceLabel: "the model page",
};
const VALIDATED = {
  validated: {
    path: "/models/qwen.gguf",
    fileName: "qwen.gguf",
    sizeBytes: 4.5 * 1024 ** 3,
    metadata: { name: "Qwen2.5 Coder", architecture: "qwen2", quantLabel: "Q4_K_M" },
  },
};

function show(routes: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow({ "GET /api/llama-models/setup": { json: { recommendations: [QWEN, NOMIC] } }, ...routes });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <LlamaModels />
    </QueryClientProvider>,
  );
  return http;
}

/** A reply, and a promise that settles once the page has read its body. */
function tracked(json: unknown) {
  const response = jsonResponse(200, json);
  let done!: () => void;
  const read = new Promise<void>((resolve) => (done = resolve));
  const text = response.text.bind(response);
  response.text = async () => {
    try {
      return await text();
    } finally {
      done();
    }
  };
  return { response, read };
}

/** Everything the page does with a reply after reading it runs before the next macrotask. */
const settled = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

const checkbox = (name: string) => screen.getByRole("checkbox", { name });
const ticked = () =>
  screen
    .getAllByRole("checkbox")
    .filter((box) => (box as HTMLInputElement).checked)
    .map((box) => box.closest("label")!.textContent);

describe("the llama-server models block", () => {
  it("guides from a card, validates the file, ticks roles by the embedding rule, and registers with the catalog signal", async () => {
    const http = show({
      "POST /api/llama-models/validate": { json: VALIDATED },
      "POST /api/llama-models/register": { json: { modelId: "qwen2.5-coder@sha256-1a2b" } },
    });
    const card = await screen.findByRole("button", { name: /^Qwen Coder 7B/ });
    expect(card).toHaveTextContent("Qwen Coder 7BCoding · Q4_K_MA small coding model.4.7 GB · 8 GB of GPU memory");
    await userEvent.click(card);
    expect(card).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText("Qwen Coder 7B: Good for quick edits.")).toBeInTheDocument();
    const link = screen.getByRole("link", { name: "Hugging Face" });
    expect(link).toHaveAttribute("href", QWEN.sourceUrl);
    expect(link).toHaveAttribute("target", "_blank");
    expect(link.closest("p")).toHaveTextContent(
      "Download from Hugging Face. Pick the Q4_K_M file. Verify the model’s license before using it.",
    );
    expect(screen.getByText(/^Keep the/)).toHaveTextContent(
      "Keep the .gguf file on a local drive that stays connected. Corvane stores the path; it does not move the weights.",
    );

    const field = screen.getByRole("textbox", { name: "GGUF model file" });
    expect(field).toHaveAttribute("placeholder", "/absolute/path/to/model.gguf");
    expect(screen.queryByRole("button", { name: "Choose GGUF file" })).toBeNull();
    const validate = screen.getByRole("button", { name: "Validate model" });
    expect(validate).toBeDisabled();
    await userEvent.type(field, "/models/qwen.gguf");
    await userEvent.click(validate);
    expect(await screen.findByText("Model artifact verified. Qwen2.5 Coder · qwen.gguf · 4.5 GiB · qwen2 · Q4_K_M.")).toBeInTheDocument();
    expect(http.of("POST", "/api/llama-models/validate")[0]!.body).toEqual({ path: "/models/qwen.gguf", catalogId: "qwen-coder-7b" });
    expect(screen.getAllByRole("checkbox").map((box) => box.closest("label")!.textContent)).toEqual([
      "Assistant",
      "Coding",
      "Reasoning",
      "General local model",
      "Embedding",
    ]);
    expect(ticked()).toEqual(["Coding"]);
    await userEvent.click(checkbox("Embedding"));
    expect(ticked()).toEqual(["Embedding"]);
    await userEvent.click(checkbox("Coding"));
    expect(ticked()).toEqual(["Coding"]);
    await userEvent.click(checkbox("General local model"));
    await userEvent.click(checkbox("Coding"));
    expect(ticked()).toEqual(["General local model"]);
    await userEvent.click(checkbox("General local model"));
    const register = screen.getByRole("button", { name: "Register model and save defaults" });
    expect(register).toBeDisabled();
    await userEvent.click(checkbox("Coding"));
    await userEvent.click(checkbox("Reasoning"));

    let signals = 0;
    const count = () => signals++;
    window.addEventListener(CATALOG_CHANGED_EVENT, count);
    await userEvent.click(register);
    expect(
      await screen.findByText(
        "Model registered and the llama-server router preset was refreshed. Start local AI when you are ready to load it.",
      ),
    ).toBeInTheDocument();
    window.removeEventListener(CATALOG_CHANGED_EVENT, count);
    expect(signals).toBe(1);
    expect(http.of("POST", "/api/llama-models/register")[0]!.body).toEqual({
      path: "/models/qwen.gguf",
      catalogId: "qwen-coder-7b",
      roles: ["coding", "reasoning"],
    });
    expect(screen.queryByText(/^Model artifact verified/)).toBeNull();
    await waitFor(() => expect(http.of("GET", "/api/llama-models/setup")).toHaveLength(2));
  });

  it("keeps a peer's address that is not http(s) as text, and shows validation and registration failures", async () => {
    show({
      "POST /api/llama-models/validate": [{ status: 422, json: { error: "/models/x.bin is not a GGUF file." } }, { json: VALIDATED }],
      "POST /api/llama-models/register": [
        { status: 409, json: {} },
        { status: 500, body: "" },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: /^Nomic Embed/ }));
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.getByText("the model page").tagName).toBe("SPAN");
    const field = screen.getByRole("textbox", { name: "GGUF model file" });
    await userEvent.type(field, "/models/x.bin");
    await userEvent.click(screen.getByRole("button", { name: "Validate model" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("/models/x.bin is not a GGUF file.");
    await userEvent.click(screen.getByRole("button", { name: "Validate model" }));
    await screen.findByText(/^Model artifact verified/);
    expect(ticked()).toEqual(["Embedding"]);
    await userEvent.click(screen.getByRole("button", { name: "Register model and save defaults" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 409");
    await userEvent.click(screen.getByRole("button", { name: "Register model and save defaults" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("HTTP 500"));
    expect(screen.getByText(/^Model artifact verified/)).toBeInTheDocument();
  });

  it("never lets an older validation reply replace a newer question", async () => {
    const first = deferred<Response>();
    const second = deferred<Response>();
    show({ "POST /api/llama-models/validate": [() => first.promise, () => second.promise] });
    const field = await screen.findByRole("textbox", { name: "GGUF model file" });
    await userEvent.type(field, "/models/old.gguf");
    await userEvent.click(screen.getByRole("button", { name: "Validate model" }));
    expect(screen.getByRole("button", { name: "Checking model…" })).toBeDisabled();
    await userEvent.clear(field);
    await userEvent.type(field, "/models/new.gguf");
    await userEvent.click(screen.getByRole("button", { name: "Validate model" }));
    second.resolve(jsonResponse(200, { validated: { path: "/models/new.gguf", fileName: "new.gguf", sizeBytes: 1, metadata: {} } }));
    expect(
      await screen.findByText(
        "Model artifact verified. new.gguf · new.gguf · 1 MiB · architecture not declared · quantization not declared.",
      ),
    ).toBeInTheDocument();
    const stale = tracked({ validated: { path: "/models/old.gguf", fileName: "old.gguf", sizeBytes: 1, metadata: {} } });
    first.resolve(stale.response);
    await stale.read;
    await settled();
    expect(screen.queryByText(/old\.gguf/)).toBeNull();
    expect(screen.getByText(/^Model artifact verified\. new\.gguf/)).toBeInTheDocument();

    // An edit alone also leaves any reply still on its way unanswered.
    const third = deferred<Response>();
    window.fetch = serveOnWindow({ "POST /api/llama-models/validate": () => third.promise }).fetch;
    await userEvent.click(screen.getByRole("button", { name: "Validate model" }));
    await userEvent.type(field, "x");
    const late = tracked(VALIDATED);
    third.resolve(late.response);
    await late.read;
    await settled();
    expect(screen.queryByText(/^Model artifact verified/)).toBeNull();
    expect(screen.getByRole("button", { name: "Validate model" })).toBeEnabled();
  });

  it("picks the file with the native picker in the application, and says when the picker cannot open", async () => {
    const answers: unknown[] = ["/home/lin/models/qwen.gguf", null, new Error("no dialog")];
    const bridge = installFakeBridge({
      "dialog|open": () => {
        const next = answers.shift();
        if (next instanceof Error) throw next;
        return next;
      },
    });
    show({});
    const field = await screen.findByRole("textbox", { name: "GGUF model file" });
    expect(field).toHaveAttribute("placeholder", "Choose a .gguf file…");
    const choose = screen.getByRole("button", { name: "Choose GGUF file" });
    await userEvent.click(choose);
    await waitFor(() => expect(field).toHaveValue("/home/lin/models/qwen.gguf"));
    expect(bridge.callsOf("dialog|open")[0]).toEqual({
      options: { directory: false, multiple: false, title: "Choose a GGUF model", filters: [{ name: "GGUF model", extensions: ["gguf"] }] },
    });
    await userEvent.click(choose);
    await waitFor(() => expect(bridge.callsOf("dialog|open")).toHaveLength(2));
    expect(field).toHaveValue("/home/lin/models/qwen.gguf");
    await userEvent.click(choose);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not open the file picker. Enter the full model path instead.");
  });

  it("reads readiness: ready only for a 2xx that says exactly true, else the best reason it has", async () => {
    const cases: [Answer, string][] = [
      [{ json: { ready: true } }, "llama-server is ready."],
      [{ json: { ready: "true" } }, "llama-server is not ready."],
      [
        { status: 503, json: { ready: true, error: "The router preset is missing." } },
        "llama-server is not ready: The router preset is missing.",
      ],
      [{ json: { ready: false, runtime: { reason: "No runtime is installed." } } }, "llama-server is not ready: No runtime is installed."],
      [{ status: 502, body: "" }, "llama-server is not ready: HTTP 502"],
      [() => Promise.reject(new TypeError("Load failed")), "llama-server is not ready: Load failed"],
    ];
    for (const [answer, text] of cases) {
      show({ "GET /api/provider-services/readiness": answer });
      expect(
        screen.getByText(
          "After registration, choose app-wide and provider-specific defaults in the Model assignments panel below. That is the single source of truth for llama-server, LM Studio, and Ollama.",
        ),
      ).toBeInTheDocument();
      await userEvent.click(screen.getByRole("button", { name: "Check llama-server readiness" }));
      expect(await screen.findByText(text)).toBeInTheDocument();
      cleanup();
    }
  });
});

describe("the models block's load failure", () => {
  it("shows the setup's error and still offers the file field", async () => {
    show({ "GET /api/llama-models/setup": { status: 500, json: { error: "catalog offline" } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("catalog offline");
    expect(within(document.body).getByRole("textbox", { name: "GGUF model file" })).toBeInTheDocument();
  });
});
