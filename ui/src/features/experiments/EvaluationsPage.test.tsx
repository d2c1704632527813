import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { jsonResponse } from "../../test/http";
import { deferred, showAt } from "../../test/experiments";

const EVALS = [
  { id: "ev-1", name: "Nightly", status: "completed", score: 0.917, passedTasks: 11, totalTasks: 12, createdAt: "2026-12-15T02:10:00Z" },
  { id: "ev/2", status: "failed", score: 0.42, passedTasks: 5 },
  { id: "ev-3", name: { odd: true }, status: "running" },
];

const cards = () => within(screen.getByRole("list", { name: "Eval runs" })).getAllByRole("listitem");

describe("the evaluations screen", () => {
  it("loads, then shows each run with its score, tasks and date; an empty list shows the empty state", async () => {
    const list = deferred();
    const http = showAt("/eval", { "GET /api/evals": [list.answer, { json: { evals: [] } }] });
    expect(await screen.findByRole("link", { name: "Evaluations" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    list.resolve(jsonResponse(200, EVALS));
    await screen.findByRole("list", { name: "Eval runs" });
    expect(http.of("GET", "/api/evals")[0]!.init?.cache).toBe("no-store");

    const [first, second, third] = cards();
    expect(first).toHaveTextContent("Nightly");
    expect(first).toHaveTextContent("Score: 91.7%");
    expect(first).toHaveTextContent("Tasks: 11/12");
    expect(first).toHaveTextContent(new Date("2026-12-15T02:10:00Z").toLocaleDateString());
    expect(within(first!).getByText("Score: 91.7%")).toHaveClass("experiments__score--green");
    // Without a name the id is shown; without both counts there is no tasks line.
    expect(second).toHaveTextContent("ev/2");
    expect(second).not.toHaveTextContent("Tasks:");
    expect(within(second!).getByText("Score: 42.0%")).toHaveClass("experiments__score--red");
    expect(third).toHaveTextContent('{"odd":true}');
    expect(within(third!).getByText("Score: —")).toHaveClass("experiments__score--grey");

    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("No eval runs yet")).toBeInTheDocument();
    expect(screen.getByText("Eval runs will appear here once the corvane executes an evaluation suite")).toBeInTheDocument();
  });

  it("shows a load failure in the red box and keeps the runs it had", async () => {
    const cases: [unknown, number, string][] = [
      [{ error: "store offline" }, 503, "store offline"],
      [{ error: "  " }, 500, "HTTP 500"],
      ["not json", 502, "HTTP 502"],
    ];
    for (const [body, status, text] of cases) {
      showAt("/eval", { "GET /api/evals": typeof body === "string" ? { status, body } : { status, json: body } });
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(screen.queryByRole("list", { name: "Eval runs" })).toBeNull();
      cleanup();
    }
    // A 2xx that is no list is a failure too.
    showAt("/eval", { "GET /api/evals": [{ json: EVALS }, { json: { evals: "none" } }] });
    await screen.findByRole("list", { name: "Eval runs" });
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load evals");
    expect(cards()).toHaveLength(3);
  });

  it("compares two runs once both ids are filled and shows the reply as indented JSON", async () => {
    const http = showAt("/eval", {
      "GET /api/evals": { json: EVALS },
      "GET /api/evals/compare": [
        { json: { scoreDelta: -0.08, changed: [{ task: "t1" }] } },
        { status: 404, json: { error: "eval nope not found" } },
        { status: 500, body: "" },
      ],
    });
    await screen.findByRole("list", { name: "Eval runs" });
    const compare = screen.getByRole("button", { name: "Compare" });
    expect(compare).toBeDisabled();
    await userEvent.type(screen.getByRole("textbox", { name: "Run A" }), " ev-1 ");
    expect(compare).toBeDisabled();
    await userEvent.type(screen.getByRole("textbox", { name: "Run B" }), "ev/2&x=1");
    await userEvent.click(compare);
    const result = await screen.findByLabelText("Comparison");
    expect(result.textContent).toBe(JSON.stringify({ scoreDelta: -0.08, changed: [{ task: "t1" }] }, null, 2));
    expect(http.of("GET", "/api/evals/compare")[0]!.url).toBe("/api/evals/compare?a=ev-1&b=ev%2F2%26x%3D1");

    await userEvent.clear(screen.getByRole("textbox", { name: "Run B" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Run B" }), "nope");
    await userEvent.click(compare);
    expect(await screen.findByRole("alert")).toHaveTextContent("eval nope not found");
    expect(screen.queryByLabelText("Comparison")).toBeNull();
    // The same pair again asks again.
    await userEvent.click(screen.getByRole("button", { name: "Compare" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("HTTP 500"));
    expect(http.of("GET", "/api/evals/compare")).toHaveLength(3);
  });

  it("takes a row away only after the server accepted its delete", async () => {
    const accepted = deferred();
    const http = showAt("/eval", {
      "GET /api/evals": { json: EVALS },
      "DELETE /api/evals/ev%2F2": [
        { status: 409, json: { error: "eval ev/2 is referenced by a report" } },
        { status: 500, body: "" },
        accepted.answer,
      ],
      "DELETE /api/evals/ev-1": () => Promise.reject(new TypeError("Failed to fetch")),
    });
    await screen.findByRole("list", { name: "Eval runs" });

    await userEvent.click(screen.getByRole("button", { name: "Delete Nightly" }));
    expect(cards()[0]).toHaveTextContent("Delete eval Nightly?");
    await userEvent.click(within(cards()[0]!).getByRole("button", { name: "Cancel" }));
    expect(cards()[0]).toHaveTextContent("Score: 91.7%");
    expect(http.of("DELETE", "/api/evals/ev-1")).toHaveLength(0);

    // Refused with a text, refused without one, not sent at all: the row stays each time.
    const attempts: [string, string][] = [
      ["Delete ev/2", "eval ev/2 is referenced by a report"],
      ["Delete ev/2", "HTTP 500"],
      ["Delete Nightly", "Delete failed"],
    ];
    for (const [button, text] of attempts) {
      await userEvent.click(screen.getByRole("button", { name: button }));
      await userEvent.click(screen.getByRole("button", { name: "Delete" }));
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(cards()).toHaveLength(3);
    }

    await userEvent.click(screen.getByRole("button", { name: "Delete ev/2" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    const sending = screen.getByRole("button", { name: "Delete" });
    expect(sending).toBeDisabled();
    expect(sending).toHaveAttribute("aria-busy", "true");
    expect(cards()).toHaveLength(3);
    accepted.resolve(new Response(null, { status: 204 }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(screen.queryByText("ev/2")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
