import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PellwickFaceAvatar } from "./PellwickFaceAvatar";

function preferReducedMotion(reduced: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: reduced,
    media: "(prefers-reduced-motion: reduce)",
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  vi.spyOn(window, "matchMedia").mockImplementation(() => query as unknown as MediaQueryList);
  return (next: boolean) => {
    query.matches = next;
    for (const listener of listeners) listener({ matches: next } as MediaQueryListEvent);
  };
}

const face = () => screen.getByRole("img", { name: "Pellwick avatar" });
const eyes = () => [...face().querySelectorAll('[data-part="eye"] > ellipse')].map((eye) => Number(eye.getAttribute("ry")));
const pupils = () => face().querySelectorAll('[data-part="pupil"]').length;
// A synchronous act flushes before it returns; its thenable has nothing left to wait for.
const advance = (ms: number) => void act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  // matchMedia is absent from jsdom; every test says what the user prefers.
  if (typeof window.matchMedia !== "function") window.matchMedia = (() => null) as unknown as typeof window.matchMedia;
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout", "Date"] });
});

afterEach(() => {
  vi.useRealTimers();
  document.documentElement.classList.remove("dark");
});

describe("the drawn face", () => {
  it("runs its clock on animation frames: the eyes shut 0.06 s into the first blink and open again", () => {
    preferReducedMotion(false);
    render(<PellwickFaceAvatar state="idle" size={44} />);
    expect(face()).toHaveAttribute("width", "44");
    expect(eyes()).toEqual([4.8, 4.8]);
    advance(100);
    expect(eyes()).toEqual([0.5, 0.5]);
    expect(pupils()).toBe(0);
    advance(300);
    expect(eyes()).toEqual([4.8, 4.8]);
    expect(pupils()).toBe(2);
  });

  it.each([
    ["the user prefers reduced motion", true, false],
    ["the face is disabled", false, true],
  ])("holds still when %s", (_case, reduced, disabled) => {
    preferReducedMotion(reduced);
    render(<PellwickFaceAvatar state="thinking" disabled={disabled} />);
    const still = face().outerHTML;
    advance(100);
    expect(eyes()).toEqual([4.8, 4.8]);
    advance(2500);
    expect(face().outerHTML).toBe(still);
  });

  it("starts moving once the reduced-motion preference is dropped, and freezes at 0 when it returns", () => {
    const setReduced = preferReducedMotion(true);
    render(<PellwickFaceAvatar state="idle" />);
    const still = face().outerHTML;
    act(() => setReduced(false));
    advance(1000);
    expect(face().outerHTML).not.toBe(still);
    act(() => setReduced(true));
    expect(face().outerHTML).toBe(still);
  });

  it("stays at 0 where the page has no animation frames", () => {
    vi.useRealTimers();
    preferReducedMotion(false);
    const original = window.requestAnimationFrame;
    // @ts-expect-error: a page without animation frames
    delete window.requestAnimationFrame;
    try {
      render(<PellwickFaceAvatar state="idle" />);
      expect(eyes()).toEqual([4.8, 4.8]);
    } finally {
      window.requestAnimationFrame = original;
    }
  });

  it("takes its colours from the theme and follows a change of it", async () => {
    preferReducedMotion(true);
    render(<PellwickFaceAvatar state="idle" />);
    const skull = () => face().querySelector('[data-part="skull"]')!;
    const mouth = () => face().querySelector('[data-part="mouth"]')!;
    expect(skull()).toHaveAttribute("fill", "#7c83f0");
    expect(mouth()).toHaveAttribute("stroke", "#4a3f6b");
    await act(async () => document.documentElement.classList.add("dark"));
    expect(skull()).toHaveAttribute("fill", "#959bf6");
    expect(mouth()).toHaveAttribute("stroke", "#3a3260");
  });

  it.each([
    ["listening", "ellipse", 0, 0],
    ["thinking", "path", 3, 0],
    ["executing", "path", 3, 0],
    ["successful", "path", 0, 2],
    ["blocked", "path", 0, 0],
  ])("draws %s with its mouth and extras", (state, mouthTag, dots, stars) => {
    preferReducedMotion(true);
    render(<PellwickFaceAvatar state={state} />);
    expect(face().querySelector('[data-part="mouth"]')!.tagName).toBe(mouthTag);
    expect(face().querySelectorAll(".pellwick-face__dots circle")).toHaveLength(dots);
    expect(face().querySelectorAll(".pellwick-face__stars polygon")).toHaveLength(stars);
  });

  it("lets the thinking dots rise and fade, each behind the one before", () => {
    preferReducedMotion(false);
    render(<PellwickFaceAvatar state="thinking" />);
    advance(660);
    const dots = [...face().querySelectorAll(".pellwick-face__dots circle")].map((dot) => Number(dot.getAttribute("opacity")));
    expect(dots[0]).toBeLessThan(dots[1]!);
    expect(dots[1]).toBeLessThan(dots[2]!);
  });
});
