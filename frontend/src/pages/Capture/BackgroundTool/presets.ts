// The image editor's background look: the settings record, its defaults,
// the built-in background and style presets, ratios and sizes. Data only.

export type PresetType = "gradient" | "none" | "solid";

export interface BackgroundPreset {
  id: string;
  name: string;
  type: PresetType;
  /** A CSS background. */
  value: string;
}

export interface CustomGradient {
  enabled: boolean;
  color1: string;
  color2: string;
  angle: number;
}

export type ImageFit = "cover" | "contain" | "fill" | "repeat";
export const IMAGE_FITS: readonly ImageFit[] = ["cover", "contain", "fill", "repeat"];

/**
 * A custom background image. Chosen images are kept by path and fit, and read
 * as a PNG data URL when shown, so the settings stay small enough for local
 * storage; settings written by earlier versions hold the data URL itself.
 */
export type CustomImage = { path: string; fit: ImageFit } | { url: string; type: "dataUrl"; fit: ImageFit };

export type FrameTemplate = "none" | "macos-dark" | "macos-light" | "browser-dark" | "browser-light" | "terminal";
export const FRAME_TEMPLATES: readonly FrameTemplate[] = [
  "none",
  "macos-dark",
  "macos-light",
  "browser-dark",
  "browser-light",
  "terminal",
];

export interface BackgroundSettings {
  preset: BackgroundPreset | null;
  customColor: string;
  /**
   * True once the user has picked the custom colour. Without it, the default
   * "#667eea" means "no colour chosen" (drawn as nothing), as settings stored
   * before the mark existed meant it.
   */
  customColorSet?: boolean;
  customGradient: CustomGradient;
  customImage?: CustomImage;
  padding: number;
  inset: number;
  cornerRadius: number;
  shadow: number;
  autoBalance: boolean;
  showWatermark: boolean;
  watermarkText: string;
  /** "auto", a ratio key, "social:" + a social size's name, or "size:" + a custom size's id. */
  ratio: string;
  frameText: string;
  frameTemplate?: FrameTemplate;
}

/** The custom colour that, unpicked, means no colour. */
export const UNSET_CUSTOM_COLOR = "#667eea";

/** Watermark texts of earlier versions, replaced by the interface's own default text. */
export const BUILT_IN_WATERMARKS: readonly string[] = ["Made with MirabelQuill", "Screenshot by MirabelQuill"];

export const BACKGROUND_PRESETS: readonly BackgroundPreset[] = [
  { id: "desktop", name: "Desktop", type: "gradient", value: "linear-gradient(135deg, #f5af19 0%, #f12711 100%)" },
  { id: "cool", name: "Cool", type: "gradient", value: "linear-gradient(135deg, #2193b0 0%, #6dd5ed 100%)" },
  { id: "nice", name: "Nice", type: "gradient", value: "linear-gradient(135deg, #834d9b 0%, #d04ed6 100%)" },
  { id: "morning", name: "Morning", type: "gradient", value: "linear-gradient(135deg, #f093fb 0%, #f5576c 100%)" },
  { id: "bright", name: "Bright", type: "gradient", value: "linear-gradient(135deg, #a18cd1 0%, #fbc2eb 100%)" },
  { id: "love", name: "Love", type: "gradient", value: "linear-gradient(135deg, #cc2b5e 0%, #753a88 100%)" },
  { id: "rain", name: "Rain", type: "gradient", value: "linear-gradient(135deg, #00c6fb 0%, #005bea 100%)" },
  { id: "sky", name: "Sky", type: "gradient", value: "linear-gradient(135deg, #89f7fe 0%, #66a6ff 100%)" },
  { id: "none", name: "None", type: "none", value: "transparent" },
  { id: "custom", name: "Custom", type: "solid", value: UNSET_CUSTOM_COLOR },
];

/**
 * Colours of the presets drawn as generated images. Each begins with the
 * preset's own two stops, so the canvas shows what its swatch promises;
 * "desktop" and "sky" run on through further colours.
 */
export const GENERATED_PRESET_COLORS: Readonly<Record<string, readonly string[]>> = {
  desktop: ["#f5af19", "#f12711", "#c31432", "#240b36", "#6a11cb"],
  cool: ["#2193b0", "#6dd5ed"],
  nice: ["#834d9b", "#d04ed6"],
  morning: ["#f093fb", "#f5576c"],
  bright: ["#a18cd1", "#fbc2eb"],
  love: ["#cc2b5e", "#753a88"],
  rain: ["#00c6fb", "#005bea"],
  sky: ["#89f7fe", "#66a6ff", "#a8edea", "#fed6e3"],
};

export const isGeneratedPreset = (id: string | undefined) => id !== undefined && id in GENERATED_PRESET_COLORS;

export const presetById = (id: string) => BACKGROUND_PRESETS.find((p) => p.id === id) ?? null;

export function defaultBackgroundSettings(): BackgroundSettings {
  return {
    preset: presetById("cool"),
    customColor: UNSET_CUSTOM_COLOR,
    customGradient: { enabled: false, color1: "#667eea", color2: "#764ba2", angle: 135 },
    padding: 48,
    inset: 0,
    cornerRadius: 16,
    shadow: 60,
    autoBalance: true,
    showWatermark: false,
    watermarkText: "Made with MirabelQuill",
    ratio: "auto",
    frameText: "",
  };
}

export interface StylePreset {
  id: string;
  name: string;
  settings: BackgroundSettings;
}

function style(
  id: string,
  name: string,
  preset: string,
  customColor: string,
  gradient: [string, string, number],
  padding: number,
  cornerRadius: number,
  shadow: number,
  ratio = "auto",
): StylePreset {
  return {
    id,
    name,
    settings: {
      preset: presetById(preset),
      customColor,
      customGradient: { enabled: false, color1: gradient[0], color2: gradient[1], angle: gradient[2] },
      padding,
      inset: 0,
      cornerRadius,
      shadow,
      autoBalance: true,
      showWatermark: false,
      watermarkText: "",
      ratio,
      frameText: "",
    },
  };
}

export const STYLE_PRESETS: readonly StylePreset[] = [
  style("default_clean", "Clean", "none", "#ffffff", ["#667eea", "#764ba2", 135], 0, 0, 0),
  style("default_modern", "Modern", "desktop", "#667eea", ["#667eea", "#764ba2", 135], 48, 16, 60),
  style("default_elegant", "Elegant", "love", "#1a1a2e", ["#cc2b5e", "#753a88", 135], 64, 24, 80),
  style("default_ocean", "Ocean", "rain", "#00c6fb", ["#00c6fb", "#005bea", 135], 56, 20, 70),
  style("default_sunset", "Sunset", "morning", "#ff6b6b", ["#ff6b6b", "#feca57", 135], 52, 12, 50),
  style("default_purple", "Purple Dream", "nice", "#667eea", ["#667eea", "#764ba2", 45], 60, 20, 65),
  style("default_minimal", "Minimal", "none", "#f8f9fa", ["#f8f9fa", "#e9ecef", 180], 40, 8, 30),
  style("default_twitter", "Twitter Ready", "sky", "#1da1f2", ["#89f7fe", "#66a6ff", 135], 48, 16, 50, "social:Twitter"),
];

export interface UserPreset {
  id: string;
  name: string;
  settings: BackgroundSettings;
}

export const RATIOS: readonly { key: string; value: number | null }[] = [
  { key: "auto", value: null },
  { key: "4:3", value: 4 / 3 },
  { key: "3:2", value: 3 / 2 },
  { key: "16:9", value: 16 / 9 },
  { key: "1:1", value: 1 },
];

export const SOCIAL_SIZES: readonly { name: string; width: number; height: number }[] = [
  { name: "Twitter", width: 1200, height: 675 },
  { name: "Facebook", width: 1200, height: 630 },
  { name: "Instagram", width: 1080, height: 1080 },
  { name: "LinkedIn", width: 1200, height: 627 },
  { name: "Youtube", width: 1280, height: 720 },
  { name: "Pinterest", width: 1000, height: 1500 },
  { name: "Reddit", width: 1200, height: 628 },
  { name: "Snapchat", width: 1080, height: 1920 },
];

export interface CustomSize {
  /** Width, "x", height: "1920x1080". */
  id: string;
  width: number;
  height: number;
}

export const customSize = (width: number, height: number): CustomSize => ({ id: `${width}x${height}`, width, height });

/** The sides a custom size may have, in pixels. */
export const CUSTOM_SIZE_RANGE = { min: 100, max: 8000 } as const;

/** One side typed into the custom size dialog: a whole number from 100 to 8000, else null. */
export const parseSizeSide = (text: string): number | null => {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  return value >= CUSTOM_SIZE_RANGE.min && value <= CUSTOM_SIZE_RANGE.max ? value : null;
};

/** The custom size typed into the dialog, or null unless both sides are whole numbers from 100 to 8000. */
export function parseCustomSize(width: string, height: string): CustomSize | null {
  const w = parseSizeSide(width);
  const h = parseSizeSide(height);
  return w !== null && h !== null ? customSize(w, h) : null;
}

/** The list with the size added at the end, unchanged when a size with its id is already there. */
export const withCustomSize = (sizes: readonly CustomSize[], size: CustomSize): readonly CustomSize[] =>
  sizes.some((s) => s.id === size.id) ? sizes : [...sizes, size];
