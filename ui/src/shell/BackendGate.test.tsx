import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { BackendGate } from "./BackendGate";
import { deferred } from "../test/deferred";

const page = () => screen.queryByText("the page");

describe("the start-up gate", () => {
  it("follows the events: a late reply never closes it, a later not-ready event does", async () => {
    const reply = deferred<unknown>();
    const bridge = installFakeBridge({ backend_status: () => reply.promise });
    render(<BackendGate>the page</BackendGate>);

    const status = screen.getByRole("status");
    expect(status).toHaveAttribute("aria-busy", "true");
    expect(status).toHaveTextContent("Starting services…");
    expect(status).toHaveTextContent("Starting. This takes a few seconds the first time.");

    await vi_waitForListener(bridge);
    act(() => bridge.emit("backend-status", { ready: false, phase: "Checking installation" }));
    expect(screen.getByRole("status")).toHaveTextContent("Checking installation. This takes a few seconds the first time.");

    act(() => bridge.emit("backend-status", { ready: true, phase: "Ready" }));
    expect(page()).toBeInTheDocument();
    await act(async () => reply.resolve({ ready: false, phase: "Starting" }));
    expect(page()).toBeInTheDocument();

    act(() => bridge.emit("backend-status", { ready: false, phase: "Restarting" }));
    expect(page()).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Restarting.");
  });

  it("shows a stopped service's text instead of waiting, from the event and from the reply", async () => {
    const stopped = {
      ready: false,
      phase: "Services stopped",
      error: "The Corvane workflow service stopped unexpectedly (exit code 137). Restart Corvane to continue.",
    };
    const bridge = installFakeBridge({ backend_status: () => ({ ready: true, phase: "Ready" }) });
    const { unmount } = render(<BackendGate>the page</BackendGate>);
    expect(await screen.findByText("the page")).toBeInTheDocument();
    await vi_waitForListener(bridge);
    act(() => bridge.emit("backend-status", stopped));
    expect(page()).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent(stopped.error);
    expect(screen.queryByText("Starting services…")).toBeNull();
    unmount();

    installFakeBridge({ backend_status: () => stopped });
    render(<BackendGate>the page</BackendGate>);
    expect(await screen.findByRole("alert")).toHaveTextContent(stopped.error);
  });

  it("adopts the reply when no event came first, and opens when the query fails", async () => {
    installFakeBridge({ backend_status: () => ({ ready: false, phase: "Database" }) });
    const { unmount } = render(<BackendGate>the page</BackendGate>);
    expect(await screen.findByText("Database. This takes a few seconds the first time.")).toBeInTheDocument();
    unmount();

    installFakeBridge({ backend_status: () => Promise.reject(new Error("bridge gone")) });
    render(<BackendGate>the page</BackendGate>);
    expect(await screen.findByText("the page")).toBeInTheDocument();
  });

  it("is open at once outside the desktop window", () => {
    render(<BackendGate>the page</BackendGate>);
    expect(page()).toBeInTheDocument();
  });
});

async function vi_waitForListener(bridge: ReturnType<typeof installFakeBridge>) {
  await act(async () => {
    while (bridge.listenerCount("backend-status") === 0) await Promise.resolve();
  });
}
