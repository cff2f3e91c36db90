// The BackgroundConfig the back end renders thumbnails from, and the lookup
// of a preset's swatch among the thumbnails already made.

import { STYLE_PRESETS, type BackgroundSettings } from "./presets";

export interface BackgroundConfig {
  presetId: string | null;
  presetType: string | null;
  presetValue: string | null;
  customColor: string | null;
  customGradient: { enabled: true; color1: string; color2: string; angle: number } | null;
  customImageUrl: string | null;
}

export function toBackgroundConfig(settings: BackgroundSettings): BackgroundConfig {
  const g = settings.customGradient;
  const image = settings.customImage;
  return {
    presetId: settings.preset?.id ?? null,
    presetType: settings.preset?.type ?? null,
    presetValue: settings.preset?.value ?? null,
    customColor: settings.customColor || null,
    customGradient: g?.enabled ? { enabled: true, color1: g.color1, color2: g.color2, angle: g.angle } : null,
    customImageUrl: image ? ("path" in image ? image.path : image.url) : null,
  };
}

/** The key user preset thumbnails are kept under: the JSON text of their config. */
export const configKey = (settings: BackgroundSettings) => JSON.stringify(toBackgroundConfig(settings));

/**
 * The swatch of a style or user preset: the thumbnail of a style preset with
 * the same config when known, else the thumbnail kept under its config's
 * JSON text, else none.
 */
export function presetSwatch(
  settings: BackgroundSettings,
  styleThumbnails: ReadonlyMap<string, string>,
  configThumbnails: ReadonlyMap<string, string>,
): string | null {
  const key = configKey(settings);
  for (const style of STYLE_PRESETS) {
    const thumbnail = styleThumbnails.get(style.id);
    if (thumbnail && configKey(style.settings) === key) return thumbnail;
  }
  return configThumbnails.get(key) ?? null;
}

/** Whether a swatch value is an image address (shown as a cover image) rather than a CSS background. */
export const isImageSwatch = (value: string) => /^(data:image|https?:\/\/|asset:|blob:)/.test(value);
