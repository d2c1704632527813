import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module draws once per page: each test loads it afresh.
async function freshWarmup() {
  vi.resetModules();
  return import("./compositorWarmup");
}

// What the warm-up puts into the document while it runs: each element added, and the most of
// them present at one time.
function watchBody() {
  const added: HTMLElement[] = [];
  const start = document.body.childElementCount;
  let most = 0;
  const observer = new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) if (node instanceof HTMLElement) added.push(node);
    most = Math.max(most, document.body.childElementCount - start);
  });
  observer.observe(document.body, { childList: true });
  return { added, most: () => most, stop: () => observer.disconnect() };
}

// A layer as the compositor sees it: in a rounded clip or not, and its size in device pixels.
function kindOf(host: HTMLElement, ratio: number): string {
  const layer = [...host.querySelectorAll<HTMLElement>("*")].find((element) => element.style.willChange === "transform")!;
  const radius = parseFloat(host.style.borderRadius || "0");
  const rounded = host.style.overflow === "hidden" && radius > 0;
  const device = (side: string) => parseFloat(side) * ratio;
  return `${rounded ? "rounded" : "plain"} ${device(layer.style.width)}x${device(layer.style.height)}`;
}

const marks = (name: string) => performance.getEntriesByName(name, "mark").length;

describe("warmCompositor", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout", "Date"] });
    const main = document.createElement("main");
    const ask = document.createElement("button");
    ask.type = "button";
    ask.textContent = "Ask";
    main.append(ask);
    document.body.replaceChildren(main);
    performance.clearMarks();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("draws each kind of layer once, one at a time, out of reach and unannounced, and leaves the document as it was", async () => {
    vi.stubGlobal("devicePixelRatio", 2);
    const { warmCompositor, COMPOSITOR_WARMED_MARK } = await freshWarmup();
    const before = document.body.innerHTML;
    const button = document.querySelector("button")!;
    button.focus();
    const watch = watchBody();

    const first = warmCompositor();
    const again = warmCompositor();
    await vi.advanceTimersByTimeAsync(2000);
    await Promise.all([first, again]);
    await warmCompositor();
    watch.stop();

    expect(again).toBe(first);
    // Plain and in rounded corners, each side a power of two (1) or not (3) in device pixels.
    const wanted = ["plain", "rounded"].flatMap((clip) => ["1x1", "1x3", "3x1", "3x3"].map((shape) => `${clip} ${shape}`));
    expect(watch.added.map((host) => kindOf(host, 2)).sort()).toEqual(wanted.sort());
    expect(watch.most()).toBe(1);
    for (const host of watch.added) {
      expect(host.getAttribute("aria-hidden")).toBe("true");
      expect(host.inert).toBe(true);
      expect(host.textContent).toBe("");
      expect(host.querySelector("a, button, input, select, textarea, [tabindex]")).toBeNull();
      expect(host.style.pointerEvents).toBe("none");
    }
    expect(document.body.innerHTML).toBe(before);
    expect(document.activeElement).toBe(button);
    expect(marks(COMPOSITOR_WARMED_MARK)).toBe(1);
  });

  it("puts no layer in while keys or the pointer are moving, and carries on once they have been still", async () => {
    const { warmCompositor } = await freshWarmup();
    const before = document.body.innerHTML;
    const watch = watchBody();
    const done = warmCompositor();
    await vi.advanceTimersByTimeAsync(100);
    expect(watch.added.length).toBeGreaterThan(0);

    // The layer in place when the first key comes stays its few frames; then none for two seconds of input.
    window.dispatchEvent(new Event("keydown"));
    await vi.advanceTimersByTimeAsync(100);
    const drawnWhileBusy = watch.added.length;
    for (const input of Array.from({ length: 20 }, (_, i) => (i % 2 === 0 ? "pointermove" : "keydown"))) {
      window.dispatchEvent(new Event(input));
      await vi.advanceTimersByTimeAsync(100);
      expect(document.body.innerHTML).toBe(before);
    }
    expect(watch.added).toHaveLength(drawnWhileBusy);

    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    watch.stop();
    expect(watch.added.length).toBeGreaterThan(drawnWhileBusy);
    expect(document.body.innerHTML).toBe(before);
  });

  it("ends in a window that draws no frames, taking its layer away", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const { warmCompositor, COMPOSITOR_WARMED_MARK } = await freshWarmup();
    const before = document.body.innerHTML;
    const watch = watchBody();
    const done = warmCompositor();
    await vi.advanceTimersByTimeAsync(0);
    expect(document.body.innerHTML).not.toBe(before);
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    await vi.advanceTimersByTimeAsync(60_000);
    watch.stop();
    expect(watch.added).toHaveLength(1);
    expect(document.body.innerHTML).toBe(before);
    expect(marks(COMPOSITOR_WARMED_MARK)).toBe(1);
  });
});
