import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { THEME_EVENT, useThemePreference } from "./theme";

const KEY = "corvane:theme";
const root = () => document.documentElement;

describe("the theme controller", () => {
  it("reads a stored preference, treating anything unknown as dark, and marks the root before paint", () => {
    const cases: [string | null, string, string][] = [
      [null, "dark", "dark"],
      ["blue", "dark", "dark"],
      ["light", "light", "light"],
      ["dark", "dark", "dark"],
    ];
    for (const [stored, preference, resolved] of cases) {
      window.localStorage.clear();
      if (stored !== null) window.localStorage.setItem(KEY, stored);
      const { result, unmount } = renderHook(() => useThemePreference({ storageKey: KEY }));
      expect(result.current.preference, String(stored)).toBe(preference);
      expect(root().classList.contains("dark"), String(stored)).toBe(resolved === "dark");
      expect(root().getAttribute("data-theme")).toBe(resolved);
      expect(root().style.colorScheme).toBe(resolved);
      unmount();
    }
  });

  it('follows the system for "system", through the reader when one is given', () => {
    window.localStorage.setItem(KEY, "system");
    const light = renderHook(() => useThemePreference({ storageKey: KEY, systemDark: () => false }));
    expect(light.result.current.resolved).toBe("light");
    light.unmount();
    // jsdom has no media queries: without them the system counts as dark.
    const none = renderHook(() => useThemePreference({ storageKey: KEY }));
    expect(none.result.current.resolved).toBe("dark");
  });

  it("stores a choice, tells the window, and keeps every controller of the key in step", () => {
    const setWindowTheme = vi.fn(() => Promise.reject(new Error("no window")));
    const heard = vi.fn();
    window.addEventListener(THEME_EVENT, heard);
    const shell = renderHook(() => useThemePreference({ storageKey: KEY, setWindowTheme }));
    const settings = renderHook(() => useThemePreference({ storageKey: KEY }));
    act(() => settings.result.current.setPreference("light"));
    expect(window.localStorage.getItem(KEY)).toBe("light");
    expect((heard.mock.calls[0]?.[0] as CustomEvent).detail).toEqual({ key: KEY, value: "light" });
    expect(shell.result.current.preference).toBe("light");
    expect(setWindowTheme).toHaveBeenLastCalledWith("light");
    act(() => {
      window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: { key: KEY, value: "blue" } }));
      window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: { key: "other", value: "dark" } }));
    });
    expect(shell.result.current.preference).toBe("light");
    window.removeEventListener(THEME_EVENT, heard);
  });
});
