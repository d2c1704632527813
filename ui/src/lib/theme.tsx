import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { isNative, setWindowTheme } from "../native/commands";
import { recordOf } from "./readers";

export type ThemePreference = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_KEY = "corvane:theme";
export const THEME_EVENT = "lumvale:theme-changed";

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === "light" || value === "dark" || value === "system";
}

function readStored(key: string | undefined): ThemePreference | null {
  if (key === undefined) return null;
  try {
    const stored = window.localStorage.getItem(key);
    return isThemePreference(stored) ? stored : null;
  } catch {
    return null;
  }
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemIsDark(): boolean {
  if (typeof window.matchMedia !== "function") return true;
  return window.matchMedia(DARK_QUERY).matches;
}

export interface ThemeOptions {
  storageKey?: string;
  defaultValue?: ThemePreference;
  setWindowTheme?: (value: ThemePreference) => unknown;
  systemDark?: () => boolean;
  value?: ThemePreference;
  onChange?: (value: ThemePreference) => void;
}

export interface ThemeController {
  preference: ThemePreference;
  resolved: ResolvedTheme;
  setPreference: (value: ThemePreference) => void;
}

export function useThemePreference(options: ThemeOptions = {}): ThemeController {
  const { storageKey, defaultValue = "dark", systemDark, value: controlled, onChange } = options;
  const windowSetter = options.setWindowTheme;
  const [own, setOwn] = useState<ThemePreference>(() => readStored(storageKey) ?? defaultValue);
  const preference = controlled ?? own;
  const [systemDarkNow, setSystemDarkNow] = useState(() => (systemDark ?? systemIsDark)());

  useEffect(() => {
    if (preference !== "system") return;
    setSystemDarkNow((systemDark ?? systemIsDark)());
    if (systemDark !== undefined || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = (event: MediaQueryListEvent) => setSystemDarkNow(event.matches);
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [preference, systemDark]);

  const resolved: ResolvedTheme = preference === "system" ? (systemDarkNow ? "dark" : "light") : preference;

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.toggle("dark", resolved === "dark");
    root.setAttribute("data-theme", resolved);
    root.style.colorScheme = resolved;
  }, [resolved]);

  useEffect(() => {
    if (windowSetter === undefined) return;
    try {
      Promise.resolve(windowSetter(preference)).catch(() => undefined);
    } catch {
      // the window keeps its theme
    }
  }, [preference, windowSetter]);

  useEffect(() => {
    if (storageKey === undefined) return;
    const adopt = (event: Event) => {
      const detail = recordOf("detail" in event ? event.detail : undefined);
      if (detail.key !== storageKey || !isThemePreference(detail.value)) return;
      if (controlled === undefined) setOwn(detail.value);
    };
    window.addEventListener(THEME_EVENT, adopt);
    return () => window.removeEventListener(THEME_EVENT, adopt);
  }, [storageKey, controlled]);

  const setPreference = useCallback(
    (next: ThemePreference) => {
      if (controlled === undefined) setOwn(next);
      onChange?.(next);
      if (storageKey === undefined) return;
      try {
        window.localStorage.setItem(storageKey, next);
      } catch {
        // the choice lasts for this page only
      }
      window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: { key: storageKey, value: next } }));
    },
    [controlled, onChange, storageKey],
  );

  return { preference, resolved, setPreference };
}

/** The shell's window follows the preference; "system" hands the choice back to the desktop. */
function applyToWindow(value: ThemePreference) {
  if (!isNative()) return;
  return setWindowTheme(value === "system" ? null : value);
}

const ThemeContext = createContext<ThemeController | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const theme = useThemePreference({ storageKey: THEME_KEY, setWindowTheme: applyToWindow });
  return <ThemeContext.Provider value={theme}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeController {
  const theme = useContext(ThemeContext);
  if (theme === null) throw new Error("useTheme needs a ThemeProvider");
  return theme;
}
