import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CATALOG_CHANGED_EVENT } from "../../models";
import { createFetchDouble, type Answer } from "../../../test/http";
import { renderAt } from "../../../test/render";
import { ModelRegistrationSection } from "./ModelRegistrationSection";

let signals = 0;
const count = () => (signals += 1);
beforeEach(() => {
  signals = 0;
  window.addEventListener(CATALOG_CHANGED_EVENT, count);
});
afterEach(() => {
  window.removeEventListener(CATALOG_CHANGED_EVENT, count);
});

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  renderAt("/", <ModelRegistrationSection />);
  return { http, signals: () => signals };
}

const field = (name: string) => screen.getByRole("textbox", { name });
const registerButton = () => screen.getByRole("button", { name: "Register model" });

describe("model registration", () => {
  it("sends only the filled fields of the provider, keeps the provider and endpoint, and signals the catalog", async () => {
    const { http, signals } = start({
      "POST /api/models/register": [
        { json: { modelId: "ollama/bge-m3" } },
        { status: 409, json: { error: "ollama/bge-m3 is already registered" } },
      ],
    });
    expect(registerButton()).toBeDisabled();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Provider for the model to register" }), "ollama");
    await userEvent.type(field("Model name"), "  bge-m3 ");
    await userEvent.type(field("Endpoint (optional)"), "http://127.0.0.1:11434");
    await userEvent.type(field("Source or revision (optional)"), "   ");
    await userEvent.click(screen.getByRole("checkbox", { name: "Embedding model" }));
    await userEvent.click(registerButton());
    expect(await screen.findByText("Registered Ollama model as ollama/bge-m3.")).toBeInTheDocument();
    expect(http.of("POST", "/api/models/register")[0]!.body).toEqual({
      provider: "ollama",
      model: "bge-m3",
      endpoint: "http://127.0.0.1:11434",
      modelType: "embeddings",
    });
    expect(signals()).toBe(1);
    expect(field("Model name")).toHaveValue("");
    expect(screen.getByRole("checkbox", { name: "Embedding model" })).not.toBeChecked();
    expect(field("Endpoint (optional)")).toHaveValue("http://127.0.0.1:11434");
    expect(screen.getByRole("combobox", { name: "Provider for the model to register" })).toHaveValue("ollama");

    await userEvent.type(field("Model name"), "bge-m3");
    await userEvent.click(registerButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("ollama/bge-m3 is already registered");
    expect(field("Model name")).toHaveValue("bge-m3");
    expect(signals()).toBe(1);
  });

  it("a Tressolan model needs its file, quantization and a whole-number context, and takes no creator", async () => {
    const { http } = start({ "POST /api/models/register": { json: { modelId: "tressolan/glm-4.6" } } });
    await userEvent.type(field("Creator or trainer (optional)"), "Zhipu");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Provider for the model to register" }), "tressolan");
    expect(screen.queryByRole("checkbox", { name: "Embedding model" })).toBeNull();
    await userEvent.type(field("Model name"), "glm-4.6");
    await userEvent.type(field("Tressolan GGUF artifact path"), "/srv/glm.gguf");
    await userEvent.type(field("Tressolan quantization"), "UD-Q4_K_XL");
    expect(field("Tressolan context length")).toHaveAttribute("placeholder", "Configured context length");
    for (const typed of ["128k", "12.5", "-1"]) {
      await userEvent.clear(field("Tressolan context length"));
      await userEvent.type(field("Tressolan context length"), typed);
      expect(registerButton()).toBeDisabled();
    }
    await userEvent.clear(field("Tressolan context length"));
    await userEvent.type(field("Tressolan context length"), "131072");
    await userEvent.click(registerButton());
    expect(await screen.findByText("Registered Tressolan model as tressolan/glm-4.6.")).toBeInTheDocument();
    expect(http.of("POST", "/api/models/register")[0]!.body).toEqual({
      provider: "tressolan",
      model: "glm-4.6",
      artifactPath: "/srv/glm.gguf",
      weightQuantization: "UD-Q4_K_XL",
      contextLength: 131072,
    });
  });
});
