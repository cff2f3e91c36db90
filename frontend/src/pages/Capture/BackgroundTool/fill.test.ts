import { describe, expect, it } from "vitest";
import { configKey, isImageSwatch, presetSwatch, toBackgroundConfig } from "./config";
import { cssFill, gradientLine, imageFitRect, parseCssGradient, resolveBackground } from "./fill";
import {
  BACKGROUND_PRESETS,
  defaultBackgroundSettings,
  GENERATED_PRESET_COLORS,
  presetById,
  STYLE_PRESETS,
  type BackgroundSettings,
} from "./presets";

const custom = (changes: Partial<BackgroundSettings>): BackgroundSettings => ({
  ...defaultBackgroundSettings(),
  preset: presetById("custom"),
  ...changes,
});

describe("CSS gradients", () => {
  it.each([
    ["linear-gradient(90deg, red, blue)", { angle: 90, stops: [{ color: "red", offset: 0 }, { color: "blue", offset: 1 }] }],
    [
      "linear-gradient(135deg, #f5af19 0%, rgb(1, 2, 3) 30%, #f12711)",
      { angle: 135, stops: [{ color: "#f5af19", offset: 0 }, { color: "rgb(1, 2, 3)", offset: 0.3 }, { color: "#f12711", offset: 1 }] },
    ],
    ["linear-gradient(45.5deg, red, blue)", null],
    ["linear-gradient(90deg, red)", null],
    ["radial-gradient(red, blue)", null],
  ])("%s reads as %j", (value, gradient) => {
    expect(parseCssGradient(value)).toEqual(gradient);
  });

  it("uses an unrecognised value whole, as a solid fill", () => {
    expect(cssFill("linear-gradient(45.5deg, red, blue)")).toEqual({ kind: "solid", color: "linear-gradient(45.5deg, red, blue)" });
  });

  it.each([
    [90, { x: 0, y: 0.5 }, { x: 1, y: 0.5 }],
    [180, { x: 0.5, y: 0 }, { x: 0.5, y: 1 }],
    [0, { x: 0.5, y: 1 }, { x: 0.5, y: 0 }],
  ])("runs %i° from %j to %j", (angle, start, end) => {
    const line = gradientLine(angle);
    for (const [got, want] of [[line.start, start], [line.end, end]]) {
      expect(got.x).toBeCloseTo(want.x);
      expect(got.y).toBeCloseTo(want.y);
    }
  });
});

describe("background fill", () => {
  it.each([
    ["an unpicked #667eea custom colour draws nothing", custom({}), { kind: "none" }],
    ["a picked #667eea draws", custom({ customColorSet: true }), { kind: "solid", color: "#667eea" }],
    ["another colour without the mark draws, as stored before", custom({ customColor: "#ff0000" }), { kind: "solid", color: "#ff0000" }],
    [
      "an enabled custom gradient",
      custom({ customGradient: { enabled: true, color1: "#000000", color2: "#ffffff", angle: 45 } }),
      { kind: "gradient", angle: 45, stops: [{ offset: 0, color: "#000000" }, { offset: 1, color: "#ffffff" }] },
    ],
    ["the none preset, even with an image", { ...defaultBackgroundSettings(), preset: presetById("none"), customImage: { path: "/p.png", fit: "cover" } }, { kind: "none" }],
    ["a custom image over a preset", { ...defaultBackgroundSettings(), customImage: { path: "/p.png", fit: "contain" } }, { kind: "image", image: { path: "/p.png", fit: "contain" } }],
    [
      "a generated preset, its CSS value until the image exists",
      { ...defaultBackgroundSettings(), preset: presetById("rain") },
      {
        kind: "generated",
        presetId: "rain",
        fallback: { kind: "gradient", angle: 135, stops: [{ color: "#00c6fb", offset: 0 }, { color: "#005bea", offset: 1 }] },
      },
    ],
    ["an unknown stored preset's value", { ...defaultBackgroundSettings(), preset: { id: "old", name: "Old", type: "solid", value: "#123456" } }, { kind: "solid", color: "#123456" }],
  ] as [string, BackgroundSettings, unknown][])("%s", (_name, settings, fill) => {
    expect(resolveBackground(settings)).toEqual(fill);
  });

  it("generates every gradient preset from its own stops first, so the canvas matches its swatch", () => {
    for (const preset of BACKGROUND_PRESETS.filter((p) => p.type === "gradient")) {
      const own = parseCssGradient(preset.value)!.stops.map((s) => s.color);
      expect(GENERATED_PRESET_COLORS[preset.id].slice(0, 2)).toEqual(own);
    }
    expect(GENERATED_PRESET_COLORS.rain).toEqual(["#00c6fb", "#005bea"]);
  });

  it.each([
    ["fill", { x: 0, y: 0, width: 400, height: 200 }],
    ["contain", { x: 150, y: 0, width: 100, height: 200 }],
    ["cover", { x: 0, y: -300, width: 400, height: 800 }],
    ["anything else", { x: 0, y: -300, width: 400, height: 800 }],
    ["repeat", "repeat"],
  ])("places a 50 × 100 image on 400 × 200 by %s", (fit, rect) => {
    expect(imageFitRect(fit, 400, 200, 50, 100)).toEqual(rect);
  });
});

describe("BackgroundConfig", () => {
  it("carries the preset, the custom colours and the image", () => {
    expect(toBackgroundConfig(defaultBackgroundSettings())).toEqual({
      presetId: "cool",
      presetType: "gradient",
      presetValue: "linear-gradient(135deg, #2193b0 0%, #6dd5ed 100%)",
      customColor: "#667eea",
      customGradient: null,
      customImageUrl: null,
    });
    const settings = custom({
      customColor: "",
      customGradient: { enabled: true, color1: "#111111", color2: "#222222", angle: 10 },
      customImage: { path: "/home/u/bg.png", fit: "cover" },
    });
    expect(toBackgroundConfig({ ...settings, preset: null })).toEqual({
      presetId: null,
      presetType: null,
      presetValue: null,
      customColor: null,
      customGradient: { enabled: true, color1: "#111111", color2: "#222222", angle: 10 },
      customImageUrl: "/home/u/bg.png",
    });
  });

  it("finds a preset's swatch by a style preset with the same config, else by its config's text", () => {
    const ocean = STYLE_PRESETS.find((p) => p.id === "default_ocean")!.settings;
    const styleThumbs = new Map([["default_ocean", "asset://localhost/ocean.png"]]);
    // A user preset saved from Ocean with another padding has the same config.
    expect(presetSwatch({ ...ocean, padding: 5 }, styleThumbs, new Map())).toBe("asset://localhost/ocean.png");
    const mine = custom({ customColor: "#abcdef" });
    expect(presetSwatch(mine, styleThumbs, new Map([[configKey(mine), "asset://localhost/mine.png"]]))).toBe("asset://localhost/mine.png");
    expect(presetSwatch(mine, styleThumbs, new Map())).toBeNull();
  });

  it.each([
    ["data:image/png;base64,AAAA", true],
    ["asset://localhost/%2Ft.png", true],
    ["http://127.0.0.1:5000/__mq/asset?path=x", true],
    ["linear-gradient(135deg, #000 0%, #fff 100%)", false],
    ["#667eea", false],
  ])("%s is an image swatch: %s", (value, image) => {
    expect(isImageSwatch(value)).toBe(image);
  });
});
