import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { installFakeBridge } from "../../../test/fakeBridge";
import { createFetchDouble, type Answer } from "../../../test/http";
import { ProviderModelFoldersSection } from "./ProviderModelFoldersSection";

const LOCATIONS = { locations: { ollama: ["/srv/ollama/a", "/srv/ollama/b"], "llama-server": ["/srv/models"] } };

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({ "GET /api/model-locations": { json: LOCATIONS }, ...routes });
  window.fetch = http.fetch;
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ProviderModelFoldersSection />
    </QueryClientProvider>,
  );
  return http;
}

const card = (label: string) => screen.getByRole("region", { name: label });

describe("provider model folders", () => {
  it("saves a provider's whole edited list, an emptied one as [], and keeps another provider's edits meanwhile", async () => {
    const http = start({
      "PUT /api/model-locations": [
        { json: { locations: { ...LOCATIONS.locations, ollama: [] } } },
        { status: 400, json: { error: "relative is not an absolute folder path" } },
      ],
    });
    const ollama = await screen.findByRole("region", { name: "Ollama" });
    expect(within(ollama).getByRole("textbox", { name: "Ollama folder 2" })).toHaveValue("/srv/ollama/b");
    expect(within(card("LM Studio")).getByText("No folder configured.")).toBeInTheDocument();

    // An edit waiting in llama-server's card.
    const llama = within(card("llama-server")).getByRole("textbox", { name: "llama-server folder 1" });
    await userEvent.clear(llama);
    await userEvent.type(llama, "/mnt/fast/models");

    await userEvent.click(within(ollama).getByRole("button", { name: "Remove Ollama folder 1" }));
    expect(within(ollama).getByRole("textbox", { name: "Ollama folder 1" })).toHaveValue("/srv/ollama/b");
    await userEvent.click(within(ollama).getByRole("button", { name: "Remove Ollama folder 1" }));
    await userEvent.click(within(ollama).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Ollama locations saved.")).toBeInTheDocument();
    expect(http.of("PUT", "/api/model-locations")[0]!.body).toEqual({ provider: "ollama", paths: [] });
    expect(within(ollama).getByText("No folder configured.")).toBeInTheDocument();
    expect(within(card("llama-server")).getByRole("textbox", { name: "llama-server folder 1" })).toHaveValue("/mnt/fast/models");

    const add = within(card("LM Studio")).getByRole("textbox", { name: "Add LM Studio folder path" });
    expect(add).toHaveAttribute("placeholder", "Absolute folder path");
    await userEvent.type(add, "  relative  ");
    await userEvent.click(within(card("LM Studio")).getByRole("button", { name: "Add" }));
    expect(add).toHaveValue("");
    expect(within(card("LM Studio")).getByRole("textbox", { name: "LM Studio folder 1" })).toHaveValue("relative");
    await userEvent.click(within(card("LM Studio")).getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("relative is not an absolute folder path");
    expect(http.of("PUT", "/api/model-locations")[1]!.body).toEqual({ provider: "lm-studio", paths: ["relative"] });
    expect(within(card("LM Studio")).getByRole("textbox", { name: "LM Studio folder 1" })).toHaveValue("relative");
  });

  it("appends the folder the native picker chose, and says so when no picker can open", async () => {
    const bridge = installFakeBridge({ "dialog|open": () => "/media/disk/lms" });
    start({});
    await userEvent.click(within(await screen.findByRole("region", { name: "LM Studio" })).getByRole("button", { name: "Choose folder" }));
    expect(await within(card("LM Studio")).findByRole("textbox", { name: "LM Studio folder 1" })).toHaveValue("/media/disk/lms");
    expect(bridge.callsOf("dialog|open")[0]).toEqual({
      options: { directory: true, multiple: false, title: "Choose lm-studio model folder" },
    });

    delete window.__CORVANE_IPC__;
    await userEvent.click(within(card("Ollama")).getByRole("button", { name: "Choose folder" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not open the folder picker. Enter the full folder path instead.");
    await waitFor(() => expect(within(card("Ollama")).getAllByRole("textbox")).toHaveLength(3));
  });

  it("a failed load shows its fallback", async () => {
    start({ "GET /api/model-locations": { json: { nothing: true } } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load provider model locations.");
  });
});
