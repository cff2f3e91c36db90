// Storage of the editor's background look in the web view's local storage,
// shared by every editor window (the last write wins). Reading never fails:
// an unreadable value gives the default. Writing reports whether it was
// kept, so the editor can tell the user when the storage refused it; each key
// is written on its own, so one refused value never holds back the others.

import {
  BUILT_IN_WATERMARKS,
  defaultBackgroundSettings,
  IMAGE_FITS,
  type BackgroundSettings,
  type CustomImage,
  type CustomSize,
  type ImageFit,
  type UserPreset,
} from "./presets";

export const SETTINGS_KEY = "backgroundTool_lastSettings";
export const SELECTED_PRESET_KEY = "backgroundTool_selectedPresetId";
export const USER_PRESETS_KEY = "backgroundTool_userPresets";
export const CUSTOM_SIZES_KEY = "backgroundTool_customSizes";

/** Whether a write reached the storage. */
export interface WriteResult {
  persisted: boolean;
}

function readJson(key: string, storage: Storage): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function write(key: string, value: string | null, storage: Storage): WriteResult {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
    return { persisted: true };
  } catch (error) {
    console.warn(`[BackgroundTool] Failed to store ${key}:`, error);
    return { persisted: false };
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The interface's default watermark text in place of a built-in one. */
export function normaliseWatermark(settings: BackgroundSettings, defaultText: string): BackgroundSettings {
  return BUILT_IN_WATERMARKS.includes(settings.watermarkText) ? { ...settings, watermarkText: defaultText } : settings;
}

function readCustomImage(value: unknown): CustomImage | undefined {
  if (!isRecord(value)) return undefined;
  const fit: ImageFit = IMAGE_FITS.includes(value.fit as ImageFit) ? (value.fit as ImageFit) : "cover";
  if (typeof value.path === "string" && value.path) return { path: value.path, fit };
  if (typeof value.url === "string" && value.url) return { url: value.url, type: "dataUrl", fit };
  return undefined;
}

/**
 * Stored settings merged over the defaults: a missing preset gives the
 * default one, the custom gradient is merged field by field, the custom
 * image and frame text are taken as stored; built-in watermarks become
 * `defaultWatermark`.
 */
export function mergeSettings(stored: unknown, defaultWatermark: string): BackgroundSettings {
  const defaults = defaultBackgroundSettings();
  if (!isRecord(stored)) return normaliseWatermark(defaults, defaultWatermark);
  const merged = { ...defaults, ...stored } as BackgroundSettings;
  merged.preset = isRecord(stored.preset) ? (stored.preset as unknown as BackgroundSettings["preset"]) : defaults.preset;
  merged.customGradient = {
    ...defaults.customGradient,
    ...(isRecord(stored.customGradient) ? stored.customGradient : {}),
  };
  merged.customImage = readCustomImage(stored.customImage);
  if (!merged.customImage) delete merged.customImage;
  merged.frameText = typeof stored.frameText === "string" ? stored.frameText : "";
  return normaliseWatermark(merged, defaultWatermark);
}

export const readSettings = (defaultWatermark: string, storage: Storage = localStorage): BackgroundSettings =>
  mergeSettings(readJson(SETTINGS_KEY, storage), defaultWatermark);

export const writeSettings = (settings: BackgroundSettings, storage: Storage = localStorage): WriteResult =>
  write(SETTINGS_KEY, JSON.stringify(settings), storage);

export function readSelectedPresetId(storage: Storage = localStorage): string | null {
  try {
    return storage.getItem(SELECTED_PRESET_KEY);
  } catch {
    return null;
  }
}

export const writeSelectedPresetId = (id: string | null, storage: Storage = localStorage): WriteResult =>
  write(SELECTED_PRESET_KEY, id, storage);

export function readUserPresets(defaultWatermark: string, storage: Storage = localStorage): UserPreset[] {
  const stored = readJson(USER_PRESETS_KEY, storage);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((p): p is Record<string, unknown> => isRecord(p) && typeof p.id === "string")
    .map((p) => ({ id: p.id as string, name: String(p.name ?? ""), settings: mergeSettings(p.settings, defaultWatermark) }));
}

export const writeUserPresets = (presets: readonly UserPreset[], storage: Storage = localStorage): WriteResult =>
  write(USER_PRESETS_KEY, JSON.stringify(presets), storage);

export function readCustomSizes(storage: Storage = localStorage): CustomSize[] {
  const stored = readJson(CUSTOM_SIZES_KEY, storage);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (s): s is CustomSize =>
      isRecord(s) && typeof s.id === "string" && Number(s.width) > 0 && Number(s.height) > 0,
  );
}

export const writeCustomSizes = (sizes: readonly CustomSize[], storage: Storage = localStorage): WriteResult =>
  write(CUSTOM_SIZES_KEY, JSON.stringify(sizes), storage);

/** A new user preset holding a copy of the settings. */
export const userPreset = (name: string, settings: BackgroundSettings, now: number = Date.now()): UserPreset => ({
  id: `user_${now}`,
  name: name.trim(),
  settings: structuredClone(settings),
});

/** The settings a style or user preset gives: a copy, its watermark normalised. */
export const applyPreset = (preset: { settings: BackgroundSettings }, defaultWatermark: string): BackgroundSettings =>
  normaliseWatermark(structuredClone(preset.settings), defaultWatermark);

/**
 * The custom image as a URL the canvas can draw: a chosen file is read by
 * `readImageAsPng` (the back end's PNG data URL, which keeps the exported
 * canvas clean); an older stored data URL is used as it is.
 */
export function customImageUrl(image: CustomImage, readImageAsPng: (path: string) => Promise<string>): Promise<string> {
  return "path" in image ? readImageAsPng(image.path) : Promise.resolve(image.url);
}
