import { screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { serveOnWindow, type Answer } from "../../../test/http";
import { renderAt } from "../../../test/render";
import { FilesPage } from "./FilesPage";
import { LibraryPage } from "./LibraryPage";

function show(routes: Record<string, Answer | Answer[]>, node: ReactElement) {
  const http = serveOnWindow(routes);
  renderAt("/", node);
  return http;
}

const FILE = {
  fileName: "google-mtp-9f2c1a0b.gguf",
  sha256: "9f2c1a0b44556677889900aabbccddeeff",
  fileBytes: 16.5 * 2 ** 30,
  legacyNames: ["gemma.gguf", "gemma-old.gguf"],
  head: "mtp",
  architectureClass: "dense",
  quant: "Q4_K_M",
  creator: "google",
  trust: "official",
  originRepo: "google/gemma-3-27b",
  workingPath: "/models/google-mtp-9f2c1a0b.gguf",
};

describe("the files page", () => {
  it("goes from loading to its table, names old names and a missing archive", async () => {
    show(
      {
        "GET /api/model-files": {
          json: { files: [FILE, { fileName: "x.gguf", sha256: "ab", archivePath: "/arch/x.gguf", head: "mtpstripped" }] },
        },
      },
      <FilesPage />,
    );
    expect(screen.getByRole("status")).toHaveTextContent("Loading model files…");
    const rows = within(await screen.findByRole("table", { name: "Model files" }))
      .getAllByRole("row")
      .slice(1);
    expect(rows[0]).toHaveTextContent("sha256 9f2c1a0b44556677… · 16.50 GiB");
    expect(within(rows[0]!).getByText("2 old names")).toHaveAttribute("title", "gemma.gguf, gemma-old.gguf");
    expect(rows[0]).toHaveTextContent("MTP head dense Q4_K_M");
    expect(rows[0]).toHaveTextContent("No verified archive");
    expect(rows[1]).toHaveTextContent("MTP head removed");
    expect(rows[1]).toHaveTextContent("Archive: /arch/x.gguf");
  });

  it.each([
    [{ json: { files: [] } }, "No model files are registered yet."],
    [{ status: 500, json: { error: "index busy" } }, "index busy"],
    [{ json: { files: "nope" } }, "Could not load model files. (files is not a list)"],
  ])("shows the empty and failed states (%o)", async (answer, text) => {
    show({ "GET /api/model-files": answer }, <FilesPage />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe("the library page", () => {
  it("shows locations, untracked files and copies, and says when there is no store copy", async () => {
    show(
      {
        "GET /api/model-library/status": {
          json: {
            locations: [
              { role: "store", path: "/store" },
              { role: "working", adapter: "ollama", path: "/srv/ollama/models", displayPath: "~/.ollama" },
            ],
            untracked: [{ bytes: 2e9 }, { bytes: 1.5e9 }],
            models: [
              {
                fileName: "qwen.gguf",
                fileBytes: 19.85e9,
                creator: "qwen",
                head: "none",
                copies: [
                  { role: "working", verified: false, hardLinks: 2 },
                  { role: "ollama", verified: true, matchedBy: "sha256", ollamaTags: ["qwen3:32b"] },
                ],
                profiles: ["a"],
              },
              {
                fileName: "g.gguf",
                fileBytes: 1e9,
                creator: "google",
                trust: "official",
                head: "mtp",
                copies: [{ role: "store", verified: true, matchedBy: "sha256" }],
                profiles: ["a", "b"],
              },
            ],
          },
        },
      },
      <LibraryPage />,
    );
    expect(screen.getByRole("status")).toHaveTextContent("Scanning model locations…");
    expect(await screen.findByText("store · /store")).toBeInTheDocument();
    expect(screen.getByText("working · ollama · ~/.ollama")).toBeInTheDocument();
    expect(screen.getByText("2 untracked GGUFs (3.50 GB)")).toBeInTheDocument();
    const [qwen, gemma] = within(screen.getByRole("table", { name: "Model library" }))
      .getAllByRole("row")
      .slice(1);
    expect(qwen).toHaveTextContent("19.85 GB · qwen · no MTP head");
    expect(within(qwen!).getByText("working? · 2 links")).toHaveAttribute("title", "matched by name, not hash-verified");
    expect(within(qwen!).getByText("ollama · qwen3:32b")).toHaveAttribute("title", "hash-verified (sha256)");
    expect(qwen).toHaveTextContent("No store copy");
    expect(qwen).toHaveTextContent("1 profile");
    expect(gemma).toHaveTextContent("1.00 GB · google · official · MTP head");
    expect(gemma).not.toHaveTextContent("No store copy");
    expect(gemma).toHaveTextContent("2 profiles");
  });

  it.each([
    [{ json: { locations: [], untracked: [], models: [] } }, "No registered models were found in these locations."],
    [{ status: 502, json: {} }, "HTTP 502"],
  ])("shows the empty and failed states (%o)", async (answer, text) => {
    show({ "GET /api/model-library/status": answer }, <LibraryPage />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
