import { describe, expect, it, vi } from "vitest";
import { defaultBackgroundSettings, STYLE_PRESETS, type BackgroundSettings } from "./presets";
import {
  applyPreset,
  customImageUrl,
  readCustomSizes,
  readSelectedPresetId,
  readSettings,
  readUserPresets,
  SETTINGS_KEY,
  USER_PRESETS_KEY,
  CUSTOM_SIZES_KEY,
  userPreset,
  writeSelectedPresetId,
  writeSettings,
  writeUserPresets,
} from "./settings";

const WATERMARK = "Mit MirabelQuill erstellt";

describe("reading the stored look", () => {
  it.each([
    ["nothing stored", null, {}],
    ["unreadable JSON", "{", {}],
    ["a null preset and half a gradient", '{"preset":null,"customGradient":{"angle":10},"padding":7}', {
      preset: { id: "cool" },
      customGradient: { enabled: false, color1: "#667eea", color2: "#764ba2", angle: 10 },
      padding: 7,
      frameText: "",
    }],
    ["an earlier built-in watermark", '{"watermarkText":"Screenshot by MirabelQuill"}', { watermarkText: WATERMARK }],
    ["the user's own watermark", '{"watermarkText":"© me"}', { watermarkText: "© me" }],
    ["an image stored as a data URL by an earlier version", '{"customImage":{"url":"data:image/png;base64,AA","type":"dataUrl","fit":"repeat"}}', {
      customImage: { url: "data:image/png;base64,AA", type: "dataUrl", fit: "repeat" },
    }],
    ["an image stored by path, with an unknown fit", '{"customImage":{"path":"/home/u/b.png","fit":"zoom"}}', {
      customImage: { path: "/home/u/b.png", fit: "cover" },
    }],
  ])("reads %s", (_name, text, expected) => {
    if (text !== null) localStorage.setItem(SETTINGS_KEY, text);
    const settings = readSettings(WATERMARK);
    expect(settings).toMatchObject({ ...defaultBackgroundSettings(), watermarkText: WATERMARK, ...expected });
    if (!("customImage" in expected)) expect(settings.customImage).toBeUndefined();
  });

  it("reads user presets and custom sizes, skipping broken entries", () => {
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ id: "user_1", name: "Mine", settings: { padding: 3 } }, { name: "no id" }, 5]));
    localStorage.setItem(CUSTOM_SIZES_KEY, JSON.stringify([{ id: "10x20", width: 10, height: 20 }, { id: "x", width: 0, height: 5 }]));
    const presets = readUserPresets(WATERMARK);
    expect(presets).toHaveLength(1);
    expect(presets[0]).toMatchObject({ id: "user_1", name: "Mine", settings: { padding: 3, preset: { id: "cool" } } });
    expect(readCustomSizes()).toEqual([{ id: "10x20", width: 10, height: 20 }]);
    localStorage.setItem(USER_PRESETS_KEY, "{}");
    expect(readUserPresets(WATERMARK)).toEqual([]);
  });

  it("applies a preset as a copy with its watermark normalised", () => {
    const stored: BackgroundSettings = { ...STYLE_PRESETS[1].settings, watermarkText: "Made with MirabelQuill" };
    const applied = applyPreset({ settings: stored }, WATERMARK);
    expect(applied).toMatchObject({ preset: { id: "desktop" }, watermarkText: WATERMARK });
    applied.customGradient.angle = 1;
    expect(stored.customGradient.angle).toBe(135);
    expect(userPreset("  Mine ", stored, 42)).toMatchObject({ id: "user_42", name: "Mine" });
  });
});

describe("writing the stored look", () => {
  it("keeps a chosen image by path, so the settings stay small", () => {
    const settings: BackgroundSettings = { ...defaultBackgroundSettings(), customImage: { path: "/home/u/photo.jpg", fit: "fill" } };
    expect(writeSettings(settings)).toEqual({ persisted: true });
    expect(readSettings(WATERMARK).customImage).toEqual({ path: "/home/u/photo.jpg", fit: "fill" });
  });

  it("reports a refused write and still writes the other keys", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const huge: BackgroundSettings = {
      ...defaultBackgroundSettings(),
      customImage: { url: `data:image/png;base64,${"A".repeat(8 * 1024 * 1024)}`, type: "dataUrl", fit: "cover" },
    };
    expect(writeSettings(huge)).toEqual({ persisted: false });
    expect(warn).toHaveBeenCalledWith(`[BackgroundTool] Failed to store ${SETTINGS_KEY}:`, expect.anything());
    expect(writeSelectedPresetId("default_ocean")).toEqual({ persisted: true });
    expect(writeUserPresets([userPreset("Mine", defaultBackgroundSettings(), 1)])).toEqual({ persisted: true });
    expect(readSelectedPresetId()).toBe("default_ocean");
    expect(readUserPresets(WATERMARK)).toHaveLength(1);
    expect(writeSelectedPresetId(null)).toEqual({ persisted: true });
    expect(readSelectedPresetId()).toBeNull();
  });
});

describe("custom image", () => {
  it("reads a chosen file through the back end, and uses an older data URL as it is", async () => {
    const read = vi.fn(async (path: string) => `data:image/png;base64,${btoa(path)}`);
    await expect(customImageUrl({ path: "/b.png", fit: "cover" }, read)).resolves.toBe(`data:image/png;base64,${btoa("/b.png")}`);
    await expect(customImageUrl({ url: "data:image/png;base64,QQ", type: "dataUrl", fit: "cover" }, read)).resolves.toBe(
      "data:image/png;base64,QQ",
    );
    expect(read).toHaveBeenCalledTimes(1);
  });
});
