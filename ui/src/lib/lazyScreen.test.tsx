import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Suspense, useState, type ComponentType } from "react";
import { describe, expect, it } from "vitest";
import { deferred } from "../test/deferred";
import { lazyScreen } from "./lazyScreen";

function Counter() {
  const [count, setCount] = useState(0);
  return (
    <button type="button" onClick={() => setCount(count + 1)}>
      Pressed {count}
    </button>
  );
}

const inSuspense = (Page: ComponentType, tag: string) => (
  <Suspense fallback={<p>Loading…</p>}>
    <Page />
    <span>{tag}</span>
  </Suspense>
);

describe("a lazily loaded screen", () => {
  it("shows at once, with no loading state, once its chunk was loaded ahead", async () => {
    const { Page, preload } = lazyScreen(() => Promise.resolve({ default: Counter }));
    await preload();
    render(inSuspense(Page, "first"));
    expect(screen.getByRole("button", { name: "Pressed 0" })).toBeInTheDocument();
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("shows the loading state until a chunk not loaded ahead arrives, and keeps the page's state after it", async () => {
    const chunk = deferred<{ default: typeof Counter }>();
    const { Page, preload } = lazyScreen(() => chunk.promise);
    const { rerender } = render(inSuspense(Page, "first"));
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    await act(async () => chunk.resolve({ default: Counter }));
    await userEvent.click(await screen.findByRole("button", { name: "Pressed 0" }));
    // A later preload, or a re-render, leaves the mounted page as it is.
    await preload();
    rerender(inSuspense(Page, "second"));
    expect(screen.getByText("second")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Pressed 1" })).toBeInTheDocument();
  });

  it("settles a preload whose chunk fails, and loads the chunk again when the page is shown", async () => {
    let attempts = 0;
    const { Page, preload } = lazyScreen((): Promise<{ default: ComponentType }> => {
      attempts += 1;
      return attempts === 1 ? Promise.reject(new Error("chunk missing")) : Promise.resolve({ default: Counter });
    });
    await expect(preload()).resolves.toBeUndefined();
    render(inSuspense(Page, "first"));
    expect(await screen.findByRole("button", { name: "Pressed 0" })).toBeInTheDocument();
    expect(attempts).toBe(2);
  });
});
