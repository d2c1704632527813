import { cleanup, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../test/http";
import { expectWindowed } from "../../test/windowing";
import { cellTexts, deferred, showAt } from "../../test/experiments";

const NOT_CONFIGURED = "No board configured. Run corvane board serve and set board.url in corvane.config.json (or CORVANE_BOARD_URL).";
const EMPTY_BOARD = "No submissions on the board yet.";

const BOARD = {
  configured: true,
  groups: [
    {
      suiteId: "core",
      suiteVersion: "2026.12",
      domain: "code",
      contextDepth: "short",
      vramTier: "24GB",
      rows: [
        {
          rank: 1,
          model: "org/qwen-30b",
          forkId: "q4_K_M",
          accountId: "acct-7f3a9c21e4b84d0f9a11",
          passRate: 0.95,
          avgDurationMs: 2080,
          n: 64,
          verified: true,
          reverified: "reverified",
        },
        {
          rank: 2,
          model: "mistral",
          accountId: "acct-99e0",
          passRate: 0.02,
          avgDurationMs: 0,
          n: 3,
          verified: false,
          reverified: "disputed",
        },
        { rank: 3, model: "granite", passRate: 0.41, n: 12, verified: "yes" },
      ],
    },
    { suiteId: "long", domain: "reason", contextDepth: "long", vramTier: "12GB", rows: [] },
  ],
};
const ACCOUNTS = { accounts: [{ accountId: "acct-7f3a9c21e4b84d0f9a11-long-tail", topFinishes: 2, models: 3, forks: 2, submissions: 17 }] };

describe("the community board", () => {
  it("shows the top contributors and every group's ranked submissions", async () => {
    const board = deferred();
    showAt("/board", { "GET /api/board/leaderboard": board.answer, "GET /api/board/accounts": { json: ACCOUNTS } });
    expect(await screen.findByRole("link", { name: "Community" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    board.resolve(new Response(JSON.stringify(BOARD)));

    const contributors = await screen.findByRole("region", { name: "Top contributors" });
    expect(within(contributors).getByRole("listitem").textContent).toBe("acct-7f3a9c21e4b84d0🥇 23 models2 forks17 subs");

    const group = screen.getByRole("region", { name: "core@2026.12 · code · short · VRAM 24GB" });
    expect(group).toHaveTextContent("3 entries");
    const rows = within(group).getAllByRole("row").map(cellTexts);
    expect(rows).toEqual([
      ["🥇", "qwen-30b q4_K_M", "acct-7f3a9c2", "95.0%", "2.1s", "n=64", "", "✓ re-run"],
      ["🥈", "mistral", "acct-99e0", "2.0%", "—", "n=3", "—", "✗ disputed"],
      ["🥉", "granite", "anon", "41.0%", "—", "n=12", "—", "—"],
    ]);
    expect(within(group).getByLabelText("verified")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "long · reason · long · VRAM 12GB" })).toHaveTextContent("0 entries");
  });

  it("keeps windows of a thousand contributors and of a group's thousand entries; the last of each is there once scrolled to", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({
      rank: i + 1,
      model: "org/model-" + i,
      accountId: "acct-" + i,
      passRate: 0.5,
      n: 4,
    }));
    const accounts = Array.from({ length: 1000 }, (_, i) => ({
      accountId: "acct-" + i,
      topFinishes: 0,
      models: 1,
      forks: 0,
      submissions: 2,
    }));
    showAt("/board", {
      "GET /api/board/leaderboard": { json: { configured: true, groups: [{ ...BOARD.groups[0], rows }] } },
      "GET /api/board/accounts": { json: { accounts } },
    });
    const contributors = await screen.findByRole("region", { name: "Top contributors" });
    expectWindowed(within(contributors).getByRole("list", { name: "Top contributors" }), 1000, "acct-999🥇 01 models0 forks2 subs");
    const group = screen.getByRole("region", { name: "core@2026.12 · code · short · VRAM 24GB" });
    expect(group).toHaveTextContent("1000 entries");
    expectWindowed(within(group).getByRole("table"), 1000, "1000model-999acct-99950.0%—n=4——");
  });

  it("tells a board that is not set up, an empty one and a failing one apart", async () => {
    const cases: [string, Answer, Answer, { text: string; alert: boolean; contributors: boolean }][] = [
      ["not configured", { json: { configured: false } }, { json: ACCOUNTS }, { text: NOT_CONFIGURED, alert: false, contributors: false }],
      [
        "no groups",
        { json: { configured: true, groups: [] } },
        { json: ACCOUNTS },
        { text: EMPTY_BOARD, alert: false, contributors: true },
      ],
      [
        "failed accounts only hide the contributors",
        { json: { configured: true, groups: [] } },
        { status: 500, json: { error: "accounts down" } },
        { text: EMPTY_BOARD, alert: false, contributors: false },
      ],
      [
        "a refused reply is a failure with its text",
        { status: 502, json: { groups: [] } },
        { json: ACCOUNTS },
        { text: "HTTP 502", alert: true, contributors: false },
      ],
      [
        "a refused reply's error",
        { status: 503, json: { error: "board unreachable" } },
        { json: ACCOUNTS },
        { text: "board unreachable", alert: true, contributors: false },
      ],
      [
        "a reply carrying an error",
        { json: { configured: true, error: "signature check failed", groups: [] } },
        { json: ACCOUNTS },
        { text: "signature check failed", alert: true, contributors: false },
      ],
      [
        "a reply that is no object",
        { json: ["x"] },
        { json: ACCOUNTS },
        { text: "Failed to load board", alert: true, contributors: false },
      ],
      [
        "a set-up board without groups",
        { json: { configured: true } },
        { json: ACCOUNTS },
        { text: "Failed to load board", alert: true, contributors: false },
      ],
    ];
    for (const [name, board, accounts, expected] of cases) {
      showAt("/board", { "GET /api/board/leaderboard": board, "GET /api/board/accounts": accounts });
      await screen.findByText(expected.text);
      if (expected.alert) expect(screen.getByRole("alert"), name).toHaveTextContent(expected.text);
      else expect(screen.queryByRole("alert"), name).toBeNull();
      if (expected.alert) expect(screen.queryByText(EMPTY_BOARD), name).toBeNull();
      // The accounts arrive on their own, after the board or before it.
      if (expected.contributors) await screen.findByRole("region", { name: "Top contributors" });
      else expect(screen.queryByRole("region", { name: "Top contributors" }), name).toBeNull();
      cleanup();
    }
  });

  it("keeps the board it had when a refresh fails", async () => {
    const http = showAt("/board", {
      "GET /api/board/leaderboard": [{ json: BOARD }, { status: 500, json: { error: "board restarting" } }],
      "GET /api/board/accounts": { json: ACCOUNTS },
    });
    await screen.findByRole("region", { name: "core@2026.12 · code · short · VRAM 24GB" });
    // A refresh while the accounts are still loading joins that request instead of sending another.
    await screen.findByRole("region", { name: "Top contributors" });
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("board restarting");
    expect(screen.getByRole("region", { name: "core@2026.12 · code · short · VRAM 24GB" })).toBeInTheDocument();
    expect(http.of("GET", "/api/board/accounts")).toHaveLength(2);
  });
});
