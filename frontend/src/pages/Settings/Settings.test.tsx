import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import Settings, { PANELS, SETTINGS_TYPE_KEY } from ".";
import FAQ from "../../hooks/useSettings/FAQ";
import Support from "../../hooks/useSettings/Support";
import { faq } from "../../locales/faq";
import { click, closeOverlays, renderPanel, settle } from "../../../test/settings";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

const activeTab = () => document.querySelector('[role="tab"][aria-selected="true"] [data-tab]')?.getAttribute("data-tab");
const storage = (key: string, value: string) =>
  act(async () => {
    window.localStorage.setItem(key, value);
    window.dispatchEvent(new StorageEvent("storage", { key, newValue: value, storageArea: window.localStorage }));
  });

describe("settings window", () => {
  it("builds every panel at load and opens on the general panel", async () => {
    const panel = await renderPanel(Settings);
    expect(activeTab()).toBe("general");
    for (const [key] of PANELS) expect(document.querySelector(`[data-panel="${key}"]`), key).toBeTruthy();
    expect(window.localStorage.getItem(SETTINGS_TYPE_KEY)).toBe('"general"');
    expect(panel.backend.state.windowOps).toContainEqual({ command: "set_title", label: "settings", value: "Settings" });
  });

  it("keeps the chosen panel, and follows another window that picks one", async () => {
    window.localStorage.setItem(SETTINGS_TYPE_KEY, '"statistics"');
    await renderPanel(Settings);
    expect(activeTab()).toBe("statistics");
    await click(document.querySelector('[data-tab="account"]')!);
    expect(window.localStorage.getItem(SETTINGS_TYPE_KEY)).toBe('"account"');
    await storage(SETTINGS_TYPE_KEY, '"clipboard"');
    expect(activeTab()).toBe("clipboard");
  });

  it("reads the settings again in every panel when the window gains the focus", async () => {
    const panel = await renderPanel(Settings);
    panel.backend.state.config.enableSound = false;
    panel.forget();
    await act(async () => panel.hub.deliver("window://focus-changed", { label: "settings", focused: true }));
    await settle();
    // General, scripts, hotkeys, statistics and account each hold the record.
    expect(panel.argsOf("get_config")).toHaveLength(5);
    expect((screen.getByRole("switch", { name: "enableSound" }) as HTMLInputElement).checked).toBe(false);
    panel.forget();
    await act(async () => panel.hub.deliver("window://focus-changed", { label: "settings", focused: false }));
    await act(async () => panel.hub.deliver("window://focus-changed", { label: "main", focused: true }));
    await settle();
    expect(panel.argsOf("get_config")).toHaveLength(0);
  });

  it("retitles the window when the interface language changes", async () => {
    const panel = await renderPanel(Settings);
    await act(async () => void (await panel.i18n.changeLanguage("de")));
    await settle();
    expect(panel.backend.state.windowOps.filter((op) => op.command === "set_title").at(-1)?.value).toBe("Einstellungen");
  });
});

describe("FAQ and support", () => {
  it("has fifteen entries in every language", () => {
    expect(faq).toHaveLength(15);
    for (const entry of faq) {
      for (const texts of [entry.title, entry.description]) {
        expect(Object.keys(texts).sort()).toEqual(["de", "en", "fr", "ja", "ko", "ru", "zh_CN", "zh_HK", "zh_TW"]);
        expect(Object.values(texts).every((text) => text.trim() !== "")).toBe(true);
      }
    }
  });

  it("shows the questions in the stored language and rebuilds them when it changes", async () => {
    window.localStorage.setItem("mirabelquill-language", '"ja"');
    await renderPanel(FAQ);
    await storage("mirabelquill-language", '"ja"');
    expect(screen.getByText(faq[0].title.ja)).toBeTruthy();
    await storage("mirabelquill-language", '"fr"');
    expect(screen.getByText(faq[14].title.fr)).toBeTruthy();
  });

  it("shows the build's contact address", async () => {
    await renderPanel(Support);
    expect(screen.getByTestId("contact").textContent).toBe("Email: support@mirabelquill.example");
  });
});
