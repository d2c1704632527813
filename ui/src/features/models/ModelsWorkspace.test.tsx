import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { AppRoutes, MODELS_ROUTES } from "../../test/appRoutes";
import { createFetchDouble } from "../../test/http";
import { MODELS_HUB } from "./ModelsHub";
import ModelsWorkspace, { MODELS_TABS } from "./ModelsWorkspace";
import { renderAt } from "../../test/render";

function show(path: string) {
  window.fetch = createFetchDouble({}).fetch;
  return renderAt(path, <AppRoutes />);
}

describe("the Models workspace", () => {
  it("shows its tabs in order, marks the current one and gives each tab its page", async () => {
    const cases: [path: string, current: string, heading: string][] = [
      ["/model-catalog", "Catalog", "Model catalog"],
      ["/model-files", "Files", "Model files"],
      ["/model-library", "Library", "Model library"],
      ["/model-laboratory", "Laboratory", "Model Laboratory"],
      ["/intake", "Intake", "Model Intake"],
      ["/model-tuning", "Runtime", "Model Tuning"],
      ["/connections", "Connections", "Connections"],
    ];
    for (const [path, current, heading] of cases) {
      const { unmount } = show(path);
      const strip = await screen.findByRole("navigation", { name: "Models workspace" });
      expect(
        within(strip)
          .getAllByRole("link")
          .map((link) => [link.textContent, link.getAttribute("href")]),
      ).toEqual([
        ["Catalog", "/model-catalog"],
        ["Files", "/model-files"],
        ["Library", "/model-library"],
        ["Laboratory", "/model-laboratory"],
        ["Intake", "/intake"],
        ["Runtime", "/model-tuning"],
        ["Connections", "/connections"],
      ]);
      expect(within(strip).getByRole("link", { current: "page" })).toHaveTextContent(current);
      expect(await screen.findByRole("heading", { level: 1, name: heading })).toBeInTheDocument();
      unmount();
    }
    // A path of the workspace that no tab claims shows the catalog.
    renderAt("/model-catalog-old", <ModelsWorkspace />);
    expect(await screen.findByRole("heading", { level: 1, name: "Model catalog" })).toBeInTheDocument();
    expect(within(screen.getByRole("navigation", { name: "Models workspace" })).queryByRole("link", { current: "page" })).toBeNull();
  });

  it("serves every tab's route", () => {
    expect([...MODELS_ROUTES].sort()).toEqual(MODELS_TABS.map((tab) => tab.to).sort());
  });
});

describe("the Models landing page", () => {
  it("shows its title, description and grouped links, each leading to a screen the router serves", async () => {
    show("/models");
    expect(await screen.findByRole("heading", { level: 1, name: "Models" })).toBeInTheDocument();
    expect(
      screen.getByText("Find suitable models, inspect measured capability, and manage local runtime connections."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("navigation", { name: "Models workspace" })).toBeNull();
    const groups = [
      [
        "Discover and qualify",
        [
          ["Model laboratory", "/model-laboratory"],
          ["Model intake", "/intake"],
          ["Master model catalog", "/model-catalog"],
        ],
      ],
      [
        "Runtime and connections",
        [
          ["Runtime and tuning", "/model-tuning"],
          ["Connections", "/connections"],
        ],
      ],
    ] as const;
    for (const [title, links] of groups) {
      const nav = screen.getByRole("navigation", { name: title });
      expect(
        within(nav)
          .getAllByRole("link")
          .map((link) => [link.textContent, link.getAttribute("href")]),
      ).toEqual(links);
    }
    const served = new Set(MODELS_ROUTES);
    for (const link of MODELS_HUB.groups.flatMap((group) => group.links)) expect(served, link.to).toContain(link.to);

    await userEvent.click(screen.getByRole("link", { name: "Connections" }));
    expect(await screen.findByRole("navigation", { name: "Models workspace" })).toBeInTheDocument();
    expect(within(screen.getByRole("navigation", { name: "Models workspace" })).getByRole("link", { current: "page" })).toHaveTextContent(
      "Connections",
    );
  });
});
