import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { createFetchDouble, type Answer } from "../../../test/http";
import { LoopSettingsSection } from "./LoopSettingsSection";

const ROLES = [
  { role: "coding", label: "Coding loop" },
  { role: "review", label: "Review loop" },
];
const SETTINGS = { roles: ROLES, loops: { coding: { contextLength: 65536, kvCacheType: "q8_0", gpuLayers: 48 } } };

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({ "GET /api/loop-settings": { json: SETTINGS }, ...routes });
  window.fetch = http.fetch;
  render(
    <QueryClientProvider client={createQueryClient()}>
      <LoopSettingsSection />
    </QueryClientProvider>,
  );
  return http;
}

const box = (name: string) => screen.getByRole("textbox", { name });
const rowOf = (label: string) => screen.getByText(label, { selector: ".loop-settings__label" }).parentElement!;

describe("loop settings", () => {
  it("refuses a text that is not a number by naming its field, sending nothing and keeping the stored value", async () => {
    const http = start({});
    expect(await screen.findByRole("textbox", { name: "Context for Coding loop" })).toHaveValue("65536");
    expect(screen.getByRole("combobox", { name: "KV cache for Coding loop" })).toHaveValue("q8_0");
    expect(box("GPU layers for Review loop")).toHaveValue("");

    await userEvent.clear(box("Context for Coding loop"));
    await userEvent.type(box("Context for Coding loop"), "64k");
    await userEvent.clear(box("GPU layers for Coding loop"));
    await userEvent.type(box("GPU layers for Coding loop"), "all");
    await userEvent.click(screen.getByRole("button", { name: "Save Coding loop" }));
    expect(within(rowOf("Coding loop")).getByRole("alert")).toHaveTextContent(
      "Context (tokens) must be a number. GPU layers must be a number.",
    );
    expect(http.of("PUT", "/api/loop-settings")).toHaveLength(0);
    expect(within(rowOf("Coding loop")).queryByText("Saved")).toBeNull();
    expect(box("Context for Coding loop")).toHaveValue("64k");
  });

  it("sends three nulls for a blank row and a null patch for Clear; a reply for one row leaves another row's typing alone", async () => {
    const cleared = { roles: ROLES, loops: {} };
    const http = start({
      "PUT /api/loop-settings": [
        { json: { roles: ROLES, loops: { ...SETTINGS.loops, review: {} } } },
        { json: cleared },
        { status: 500, json: { error: "settings store locked" } },
        { json: { roles: ROLES } },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Save Review loop" }));
    expect(await within(rowOf("Review loop")).findByText("Saved")).toBeInTheDocument();

    await userEvent.type(box("GPU layers for Review loop"), "12");
    await userEvent.click(screen.getByRole("button", { name: "Clear Coding loop" }));
    expect(await within(rowOf("Coding loop")).findByText("Saved")).toBeInTheDocument();
    expect(box("Context for Coding loop")).toHaveValue("");
    expect(screen.getByRole("combobox", { name: "KV cache for Coding loop" })).toHaveValue("");
    expect(box("GPU layers for Review loop")).toHaveValue("12");
    expect(within(rowOf("Review loop")).queryByText("Saved")).toBeNull();

    await userEvent.selectOptions(screen.getByRole("combobox", { name: "KV cache for Review loop" }), "q4_0");
    await userEvent.click(screen.getByRole("button", { name: "Save Review loop" }));
    expect(await within(rowOf("Review loop")).findByRole("alert")).toHaveTextContent("settings store locked");
    expect(box("GPU layers for Review loop")).toHaveValue("12");
    await userEvent.click(screen.getByRole("button", { name: "Save Review loop" }));
    expect(await within(rowOf("Review loop")).findByRole("alert")).toHaveTextContent("Could not save the loop settings.");

    expect(http.of("PUT", "/api/loop-settings").map((request) => request.body)).toEqual([
      { role: "review", patch: { contextLength: null, kvCacheType: null, gpuLayers: null } },
      { role: "coding", patch: null },
      { role: "review", patch: { contextLength: null, kvCacheType: "q4_0", gpuLayers: 12 } },
      { role: "review", patch: { contextLength: null, kvCacheType: "q4_0", gpuLayers: 12 } },
    ]);
  });
});
