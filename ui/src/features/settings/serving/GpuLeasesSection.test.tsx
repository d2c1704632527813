import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { jsonResponse, serveOnWindow, type Answer } from "../../../test/http";
import { GpuLeasesSection } from "./GpuLeasesSection";

afterEach(() => {
  vi.useRealTimers();
});

const VOICE = { id: "lease-voice-17", app: "Brevanth", kind: "voice", needMiB: 3072, minMiB: 2048, sizeSource: "learned", samples: 12 };
const RENDER = { id: "lease-render/9", app: "Seldane", kind: "render", minMiB: 4096, sizeSource: "hint" };
const lanes = (holders: object[]) => ({
  lanes: [
    {
      laneId: "gpu0",
      name: "RTX 4090",
      pciBusId: "0000:01:00.0",
      headroomMiB: 6144,
      leasedMiB: 9216,
      freeMiB: 11094,
      reserveMiB: 1024,
      holders,
    },
    { laneId: "gpu1", headroomMiB: 2048, leasedMiB: 0, freeMiB: 8192, reserveMiB: 512, holders: [] },
  ],
  queued: [{ id: "ticket-31", position: 0, app: "Brevanth", kind: "lip sync", minMiB: 5120, priority: "normal" }],
});

function show(answers: Record<string, Answer | Answer[]>) {
  const http = serveOnWindow(answers);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <GpuLeasesSection />
    </QueryClientProvider>,
  );
  return http;
}

describe("the GPU leases section", () => {
  it("lists each card's holders and the queue, and releases a lease only when the server does", async () => {
    let holders = [VOICE, RENDER];
    const http = show({
      "GET /api/gpu-placement/lanes": () => jsonResponse(200, lanes(holders)),
      "DELETE /api/gpu-placement/lease/lease-voice-17": { status: 409, json: { error: "the voice job is still speaking" } },
      "DELETE /api/gpu-placement/lease/lease-render%2F9": () => {
        holders = [VOICE];
        return jsonResponse(200, { ok: true });
      },
    });
    const user = userEvent.setup();
    const gpu0 = await screen.findByRole("listitem", { name: "RTX 4090 (gpu0, 0000:01:00.0)" });
    expect(within(gpu0).getByText("6,144 MiB headroom · 9,216 MiB leased · 11,094 MiB free (reserve 1,024 MiB)")).toBeInTheDocument();
    expect(within(gpu0).getByText("Brevanth · voice · 3,072 MiB (learned from 12 runs; hint 2,048)")).toBeInTheDocument();
    expect(within(gpu0).getByText("Seldane · render · 4,096 MiB")).toBeInTheDocument();
    expect(within(screen.getByRole("listitem", { name: "gpu1 (gpu1)" })).getByText("No lease held.")).toBeInTheDocument();
    expect(within(screen.getByRole("list", { name: "Waiting for a card" })).getByRole("listitem")).toHaveTextContent(
      "#1 Brevanth · lip sync · 5,120 MiB · normal",
    );

    await user.click(screen.getByRole("button", { name: "Release Brevanth voice" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not release the lease (409).");
    await user.click(screen.getByRole("button", { name: "Release Seldane render" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Release Seldane render" })).not.toBeInTheDocument());
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(http.of("DELETE", "/api/gpu-placement/lease/lease-render%2F9")).toHaveLength(1);
  });

  it("reads the lanes every 3 s, keeps the last answer through a failure, and is absent without a card", async () => {
    // Only the polls' intervals are the test's to move.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const http = show({
      "GET /api/gpu-placement/lanes": [{ json: lanes([]) }, { status: 500, json: { error: "down" } }, { json: { lanes: [], queued: [] } }],
    });
    expect(await screen.findByRole("heading", { name: "GPU leases" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(http.of("GET", "/api/gpu-placement/lanes")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(http.of("GET", "/api/gpu-placement/lanes")).toHaveLength(2);
    expect(screen.getByRole("heading", { name: "GPU leases" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "GPU leases" })).not.toBeInTheDocument());
  });
});
