// The page's theme: the stored choice ("system", "light", "dark") and the
// system theme, which is asked for on mount and each time the window gains the
// focus. Pages call it; it marks the body for the UI library's dark mode, sets
// the window's own theme and the page background.

import { useCallback, useEffect, useState } from "react";
import { IconDesktop, IconMoon, IconSun } from "@douyinfe/semi-icons";
import { GetSystemTheme, SetDarkMode } from "../../services/appService";
import { usePersistedState } from "../usePersistedState";

export type ThemeChoice = "system" | "light" | "dark";
export type EffectiveTheme = "light" | "dark";

const CACHE_KEY = "cached-system-theme";
const NEXT: Record<ThemeChoice, ThemeChoice> = { system: "light", light: "dark", dark: "system" };

// Per window, never invalidated: the last system theme this window learnt.
let systemThemeMemory: EffectiveTheme | undefined;

/** For tests that start from a fresh window. */
export function resetThemeMemory(): void {
  systemThemeMemory = undefined;
}

function initialSystemTheme(): EffectiveTheme {
  if (systemThemeMemory) return systemThemeMemory;
  try {
    const cached = window.localStorage.getItem(CACHE_KEY);
    if (cached === "dark" || cached === "light") return cached;
  } catch {
    // No storage: fall through to the media query.
  }
  return window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

function applyTheme(theme: EffectiveTheme): void {
  if (theme === "dark") document.body.setAttribute("theme-mode", "dark");
  else document.body.removeAttribute("theme-mode");
  SetDarkMode(theme === "dark").catch((error) => console.error("Failed to set the window theme:", error));
  document.body.style.backgroundColor = theme === "dark" ? "#1c1c1e" : "#ffffff";
}

export function useTheme() {
  const [theme, setTheme] = usePersistedState<ThemeChoice>("theme", "system");
  const [systemTheme, setSystemTheme] = useState<EffectiveTheme>(initialSystemTheme);

  useEffect(() => {
    let mounted = true;
    const refresh = () => {
      GetSystemTheme().then(
        (answer) => {
          const value: EffectiveTheme = answer === "dark" ? "dark" : "light";
          systemThemeMemory = value;
          try {
            window.localStorage.setItem(CACHE_KEY, value);
          } catch {
            // Kept in memory only.
          }
          if (mounted) setSystemTheme(value);
        },
        (error) => console.error("Failed to get system theme:", error),
      );
    };
    refresh();
    window.addEventListener("focus", refresh);
    return () => {
      mounted = false;
      window.removeEventListener("focus", refresh);
    };
  }, []);

  const effectiveTheme: EffectiveTheme = theme === "system" ? systemTheme : theme;

  useEffect(() => applyTheme(effectiveTheme), [effectiveTheme]);

  const switchMode = useCallback(() => setTheme((previous) => NEXT[previous] ?? "system"), [setTheme]);

  const Icon = theme === "system" ? IconDesktop : theme === "light" ? IconMoon : IconSun;
  const ThemeRef = (
    <Icon
      size="small"
      style={{ fontSize: 12, cursor: "pointer" }}
      onClick={switchMode}
      aria-label={`theme: ${theme}`}
      role="button"
    />
  );

  return { theme, effectiveTheme, setTheme, switchMode, ThemeRef };
}
