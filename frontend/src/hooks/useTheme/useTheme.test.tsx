import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetThemeMemory, useTheme } from ".";
import { installFakeBackend } from "../../../test/harness";

let api: ReturnType<typeof useTheme>;
function Probe() {
  api = useTheme();
  return api.ThemeRef;
}

const settle = () => act(async () => {});

describe("useTheme", () => {
  beforeEach(() => {
    resetThemeMemory();
    document.body.removeAttribute("theme-mode");
    document.body.style.backgroundColor = "";
  });
  afterEach(() => vi.restoreAllMocks());

  it("follows the system theme under the default choice, asked on mount and on focus", async () => {
    const { backend } = installFakeBackend({ systemTheme: "dark" });
    render(<Probe />);
    await settle();
    expect(api.theme).toBe("system");
    expect(window.localStorage.getItem("theme")).toBe('"system"');
    expect(api.effectiveTheme).toBe("dark");
    expect(document.body.getAttribute("theme-mode")).toBe("dark");
    expect(document.body.style.backgroundColor).toBe("rgb(28, 28, 30)");
    expect(window.localStorage.getItem("cached-system-theme")).toBe("dark");
    expect(backend.state.windowOps.at(-1)).toEqual({ command: "set_theme", label: "main", value: "dark" });

    backend.state.systemTheme = "light";
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(api.effectiveTheme).toBe("light");
    expect(document.body.hasAttribute("theme-mode")).toBe(false);
    expect(document.body.style.backgroundColor).toBe("rgb(255, 255, 255)");
  });

  it("shows a stored dark choice whatever the system theme", async () => {
    window.localStorage.setItem("theme", '"dark"');
    installFakeBackend({ systemTheme: "light" });
    render(<Probe />);
    await settle();
    expect(api.effectiveTheme).toBe("dark");
  });

  it("starts from the cached system theme and keeps it when the query fails", async () => {
    window.localStorage.setItem("cached-system-theme", "dark");
    installFakeBackend({}, {
      get_system_theme: () => {
        throw "registry unreadable";
      },
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<Probe />);
    await settle();
    expect(api.effectiveTheme).toBe("dark");
    expect(error).toHaveBeenCalledWith("Failed to get system theme:", "registry unreadable");
  });

  it("cycles system, light, dark and back with switchMode", async () => {
    installFakeBackend();
    render(<Probe />);
    await settle();
    const seen = [api.theme];
    for (let i = 0; i < 3; i++) {
      await act(async () => api.switchMode());
      seen.push(api.theme);
    }
    expect(seen).toEqual(["system", "light", "dark", "system"]);
    expect(window.localStorage.getItem("theme")).toBe('"system"');
  });
});
