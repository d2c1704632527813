import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { jsonResponse } from "../../../test/http";
import { expectWindowed, letBoxesScroll } from "../../../test/windowing";
import { deferred, showAt } from "../../../test/experiments";

const CARDS = [
  { id: "exp/local-qwen", family: "local", reviewStatus: "accepted-with-notes" },
  { id: "exp-deepseek-sql", family: "deepseek", cardStatus: "awaiting_review" },
  { id: "exp-odd", family: { nested: 1 } },
];

const DETAIL = {
  card: {
    decision: "Keep the 14B model for SQL drafting.",
    sourcePath: "experiments/local/qwen.json",
    reviewSourcePath: "experiments/local/qwen.review.md",
    cardJson: { id: "exp/local-qwen", arms: 2 },
  },
  linkedRuns: [{ runId: "run-17", status: "completed" }, { runId: "run-18" }],
};

const entries = () =>
  within(screen.getByRole("list", { name: "Experiment cards" }))
    .getAllByRole("listitem", { name: undefined })
    .filter((item) => item.parentElement?.getAttribute("aria-label") === "Experiment cards");
const toggle = (name: RegExp) => screen.getByRole("button", { name });

describe("the evidence screen", () => {
  it("loads the cards with their status colours; an empty list shows the empty state", async () => {
    const list = deferred();
    showAt("/evidence", { "GET /api/admin/evidence/cards": [list.answer, { json: { cards: [] } }] });
    expect(await screen.findByRole("status")).toHaveTextContent("Loading…");
    list.resolve(jsonResponse(200, { cards: CARDS }));
    const [first, second, third] = await waitFor(() => entries());
    expect(first).toHaveTextContent("exp/local-qwen");
    expect(within(first!).getByText("accepted-with-notes")).toHaveClass("evidence__status--green");
    expect(within(second!).getByText("awaiting_review")).toHaveClass("evidence__status--amber");
    expect(third).toHaveTextContent('{"nested":1}');
    expect(within(third!).getByText("unknown")).toHaveClass("evidence__status--neutral");

    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("No experiment cards imported yet")).toBeInTheDocument();
    expect(screen.getByText(/^Run "corvane evidence import" to load/)).toBeInTheDocument();
  });

  it("keeps windows of a thousand cards and of a card's thousand linked runs; the last of each is there once scrolled to", async () => {
    const cards = Array.from({ length: 1000 }, (_, i) => ({ id: "exp-" + i, family: "local", reviewStatus: "reviewed" }));
    const linkedRuns = Array.from({ length: 1000 }, (_, i) => ({ runId: "run-" + i, status: "completed" }));
    const undo = letBoxesScroll();
    try {
      showAt("/evidence", {
        "GET /api/admin/evidence/cards": { json: { cards } },
        "GET /api/admin/evidence/cards/exp-999": { json: { card: {}, linkedRuns } },
      });
      expectWindowed(await screen.findByRole("list", { name: "Experiment cards" }), 1000, "exp-999localreviewed");
      // Opened, the card has its own address: the list drawn there scrolls to it.
      await userEvent.click(screen.getByRole("button", { name: /exp-999/ }));
    } finally {
      undo();
    }
    const list = await screen.findByRole("list", { name: "Experiment cards" });
    const runs = await within(list).findByRole("region", { name: "Linked raw runs" });
    expect(runs).toHaveTextContent("Linked raw runs (1000)");
    expectWindowed(within(runs).getByRole("list", { name: "Linked raw runs" }), 1000, "run-999 — completed");
  });

  it("opens one card at a time at its own address, with the decision, source, linked runs and raw JSON", async () => {
    const detail = deferred();
    const http = showAt("/evidence", {
      "GET /api/admin/evidence/cards": { json: { cards: CARDS } },
      "GET /api/admin/evidence/cards/exp%2Flocal-qwen": detail.answer,
      "GET /api/admin/evidence/cards/exp-deepseek-sql": { json: { card: { sourcePath: "experiments/deepseek/sql.json" }, linkedRuns: [] } },
    });
    await userEvent.click(await screen.findByRole("button", { name: /exp\/local-qwen/ }));
    expect(toggle(/exp\/local-qwen/)).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("status")).toHaveTextContent("Loading detail…");
    detail.resolve(jsonResponse(200, DETAIL));
    const first = entries()[0]!;
    expect(await within(first).findByText("Keep the 14B model for SQL drafting.")).toBeInTheDocument();
    expect(first).toHaveTextContent("Source: experiments/local/qwen.json · Review: experiments/local/qwen.review.md");
    const runs = within(first).getByRole("region", { name: "Linked raw runs" });
    expect(runs).toHaveTextContent("Linked raw runs (2)");
    expect(
      within(runs)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["run-17 — completed", "run-18"]);
    await userEvent.click(within(first).getByRole("button", { name: "Raw card JSON" }));
    expect(within(first).getByText(/"arms": 2/)).toBeInTheDocument();

    // Another card closes the first; without a decision or runs it says so.
    await userEvent.click(toggle(/exp-deepseek-sql/));
    expect(toggle(/exp\/local-qwen/)).toHaveAttribute("aria-expanded", "false");
    const second = entries()[1]!;
    expect(await within(second).findByText("None found in .corvane/runs on this machine.")).toBeInTheDocument();
    expect(second).not.toHaveTextContent("Decision");
    expect(second).toHaveTextContent("Source: experiments/deepseek/sql.json");
    expect(second).not.toHaveTextContent("Review:");
    // Clicking the open card closes it.
    await userEvent.click(toggle(/exp-deepseek-sql/));
    expect(toggle(/exp-deepseek-sql/)).toHaveAttribute("aria-expanded", "false");
    expect(http.of("GET", "/api/admin/evidence/cards/exp%2Flocal-qwen")).toHaveLength(1);
  });

  it("opens the card an address names", async () => {
    showAt("/evidence/exp%2Flocal-qwen", {
      "GET /api/admin/evidence/cards": { json: { cards: CARDS } },
      "GET /api/admin/evidence/cards/exp%2Flocal-qwen": { json: DETAIL },
    });
    expect(await screen.findByText("Keep the 14B model for SQL drafting.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Evidence" })).toHaveAttribute("aria-current", "page");
  });

  it("shows a failed detail only in its card", async () => {
    const cases: [string, { status: number; json?: unknown; body?: string }][] = [
      ["refused", { status: 404, json: { error: "card not found" } }],
      ["without a card", { status: 200, json: { linkedRuns: [] } }],
      ["not JSON", { status: 200, body: "<html>" }],
    ];
    for (const [what, answer] of cases) {
      showAt("/evidence/exp-deepseek-sql", {
        "GET /api/admin/evidence/cards": { json: { cards: CARDS } },
        "GET /api/admin/evidence/cards/exp-deepseek-sql": answer,
      });
      const second = await waitFor(() => entries()[1]!);
      expect(await within(second).findByRole("alert"), what).toHaveTextContent("Failed to load card detail.");
      expect(screen.getAllByRole("alert"), what).toHaveLength(1);
      expect(entries(), what).toHaveLength(3);
      cleanup();
    }
  });

  it("shows a list failure in the red box and keeps the cards it had", async () => {
    const cases: [{ status: number; json?: unknown; body?: string }, string][] = [
      [{ status: 503, json: { error: "evidence store locked" } }, "evidence store locked"],
      [{ status: 500, body: "oops" }, "HTTP 500"],
    ];
    for (const [answer, text] of cases) {
      showAt("/evidence", { "GET /api/admin/evidence/cards": answer });
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      cleanup();
    }
    // A reply without a list is an empty one.
    showAt("/evidence", { "GET /api/admin/evidence/cards": { json: { cards: "none" } } });
    expect(await screen.findByText("No experiment cards imported yet")).toBeInTheDocument();
    cleanup();

    showAt("/evidence", { "GET /api/admin/evidence/cards": [{ json: { cards: CARDS } }, { status: 502, json: {} }] });
    await waitFor(() => expect(entries()).toHaveLength(3));
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 502");
    expect(entries()).toHaveLength(3);
  });
});
