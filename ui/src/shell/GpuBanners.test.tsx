import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installApiFetchWrapper } from "../api/fetchWrapper";
import { createQueryClient } from "../lib/queryClient";
import { installFakeBridge } from "../test/fakeBridge";
import { createFetchDouble, type Answer } from "../test/http";
import { GPU_POLL_MS, GpuAlerts, GpuDiagnoses } from "./GpuBanners";

function show(node: React.ReactNode, routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  const client = createQueryClient();
  render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
  return { http, client };
}

describe("GPU contention alerts", () => {
  it("shows each alert with its holders and line, and keeps the list through a failed poll", async () => {
    const alerts = [
      { level: "warn", message: "GPU busy", holders: ["job-1", "job-2"], model: "m/llama", laneId: "lane-a", waitedMs: 12_400 },
      { level: "error", message: "held by job-9", holders: ["job-9"], model: "m2", laneId: "lane-b" },
      { level: "warn", message: { nested: true } },
    ];
    const { client } = show(<GpuAlerts />, {
      "GET /api/gpu-queue/alerts": [{ json: { alerts } }, { status: 500, json: { error: "down" } }, { json: {} }],
    });
    await screen.findByText("GPU busy");
    const boxes = [...document.querySelectorAll<HTMLElement>(".alert")];
    expect(boxes).toHaveLength(3);
    expect(boxes[0]).toHaveClass("alert--warning");
    expect(boxes[0]).toHaveTextContent("GPU busy held by job-1, job-2");
    expect(within(boxes[0]!).getByTitle("lane-a")).toHaveTextContent("m/llama · lane-a · waited 12 s");
    expect(boxes[1]).toHaveClass("alert--error");
    expect(boxes[1]).toHaveTextContent(/^held by job-9m2 · lane-b$/);
    expect(boxes[2]).toHaveTextContent('{"nested":true}');

    for (let poll = 0; poll < 2; poll++) {
      await act(() => client.refetchQueries());
      expect(document.querySelectorAll(".alert")).toHaveLength(3);
    }
  });
});

describe("the GPU queue diagnosis", () => {
  const orphaned = [
    { kind: "orphaned", message: "ticket t1 has no holder", action: "Reap it", ticketId: "t1" },
    { kind: "slow", message: "lane slow", action: "Wait" },
  ];

  it("reaps orphaned tickets and shows the count", async () => {
    show(<GpuDiagnoses />, {
      "GET /api/gpu-queue/diagnosis": { json: { diagnoses: orphaned } },
      "POST /api/gpu-queue/diagnosis": { json: { diagnoses: [orphaned[1]], reaped: ["t1"] } },
    });
    expect(await screen.findByText("ORPHANED")).toBeInTheDocument();
    expect(screen.getByText("ORPHANED").closest(".alert")).toHaveClass("alert--error");
    expect(screen.getByText("SLOW").closest(".alert")).toHaveClass("alert--warning");
    await userEvent.click(screen.getByRole("button", { name: "Reap orphaned tickets" }));
    expect(await screen.findByText("Reaped 1 orphaned ticket.")).toBeInTheDocument();
    expect(screen.queryByText("ORPHANED")).toBeNull();
    expect(screen.queryByRole("button", { name: "Reap orphaned tickets" })).toBeNull();
  });

  it("keeps the list and shows the error when a reap fails or answers without its list", async () => {
    const cases: [Answer, string][] = [
      [{ status: 500, json: { error: "queue locked" } }, "queue locked"],
      [{ status: 503, body: "" }, "HTTP 503"],
      [{ json: { reaped: ["t1"] } }, "Could not reap the orphaned tickets"],
      [{ body: "not json" }, "Could not reap the orphaned tickets"],
    ];
    for (const [answer, text] of cases) {
      const { client } = show(<GpuDiagnoses />, {
        "GET /api/gpu-queue/diagnosis": { json: { diagnoses: orphaned } },
        "POST /api/gpu-queue/diagnosis": answer,
      });
      await userEvent.click(await screen.findByRole("button", { name: "Reap orphaned tickets" }));
      expect(await screen.findByText(text)).toHaveAttribute("role", "alert");
      expect(screen.getByText("ORPHANED")).toBeInTheDocument();
      cleanup();
      client.clear();
    }
  });

  it("shows nothing without diagnoses", async () => {
    const { http } = show(<GpuDiagnoses />, { "GET /api/gpu-queue/diagnosis": { json: { diagnoses: [] } } });
    await act(async () => {
      while (http.requests.length === 0) await Promise.resolve();
    });
    expect(document.querySelector(".gpu-banners")).toBeNull();
  });
});

describe("the banners' polls in the desktop window", () => {
  it("wait while the services start, run once they are ready, and stop when they stop", async () => {
    const http = createFetchDouble({
      "GET /api/gpu-queue/alerts": { json: { alerts: [{ level: "warn", message: "GPU busy" }] } },
      "GET /api/gpu-queue/diagnosis": { json: { diagnoses: [] } },
    });
    window.fetch = http.fetch;
    const bridge = installFakeBridge({
      backend_status: () => ({ ready: false, phase: "Starting" }),
      get_api_config: () => ({ base: "http://127.0.0.1:4100", token: "api-token" }),
    });
    await installApiFetchWrapper(window);
    // What the banners ask of the page's fetch, sent or not.
    const gated = window.fetch;
    let asked = 0;
    window.fetch = (input, init) => {
      asked += 1;
      return gated(input, init);
    };
    vi.useFakeTimers();
    try {
      render(
        <QueryClientProvider client={createQueryClient()}>
          <GpuAlerts />
          <GpuDiagnoses />
        </QueryClientProvider>,
      );
      const polls = (count: number) => act(() => vi.advanceTimersByTimeAsync(count * GPU_POLL_MS + 100));
      await polls(3);
      expect(asked).toBe(0);

      act(() => bridge.emit("backend-status", { ready: true, phase: "Ready" }));
      await polls(2);
      expect(screen.getByText("GPU busy")).toBeInTheDocument();
      expect(http.of("GET", "/api/gpu-queue/diagnosis").length).toBeGreaterThanOrEqual(2);

      act(() => bridge.emit("backend-status", { ready: false, phase: "Services stopped", error: "stopped" }));
      const before = asked;
      await polls(3);
      expect(asked).toBe(before);
    } finally {
      vi.useRealTimers();
      delete window.__CORVANE_IPC__;
      await installApiFetchWrapper(window); // the page's way back to none for the tests after
    }
  });
});
