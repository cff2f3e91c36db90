// Thumbnails of the editor's looks, rendered by the back end as PNG files and
// shown through their asset URLs: 120 px for the generated background
// presets, 20 px swatches for the style presets and the user's presets. A
// thumbnail that cannot be made is left out, so its button keeps its CSS value
// (or no swatch, for style and user presets). Requests go one after another,
// so the back end renders one thumbnail at a time.

import { loadImageUrl } from "../../../utils/loadImage";
import { configKey, toBackgroundConfig, type BackgroundConfig } from "./config";
import {
  BACKGROUND_PRESETS,
  STYLE_PRESETS,
  defaultBackgroundSettings,
  isGeneratedPreset,
  type BackgroundSettings,
  type UserPreset,
} from "./presets";

/** Asks the back end for a thumbnail: its path, or "" when none was made. */
export type ThumbnailSource = (config: BackgroundConfig, size: 120 | 20) => Promise<string>;

/** The URL of one thumbnail, or null (logged when the back end failed). */
async function thumbnailUrl(
  what: string,
  settings: BackgroundSettings,
  size: 120 | 20,
  source: ThumbnailSource,
): Promise<string | null> {
  try {
    const path = await source(toBackgroundConfig(settings), size);
    return path ? await loadImageUrl(path) : null;
  } catch (error) {
    console.error(`[BackgroundTool] Error getting thumbnail for ${what}:`, error);
    return null;
  }
}

async function collect(
  entries: readonly { key: string; settings: BackgroundSettings }[],
  size: 120 | 20,
  source: ThumbnailSource,
): Promise<Map<string, string>> {
  const urls = new Map<string, string>();
  for (const { key, settings } of entries) {
    const url = await thumbnailUrl(key, settings, size, source);
    if (url) urls.set(key, url);
  }
  return urls;
}

/** Background preset id -> 120 px thumbnail, for the generated presets drawn on the default look. */
export const presetThumbnails = (source: ThumbnailSource) =>
  collect(
    BACKGROUND_PRESETS.filter((p) => isGeneratedPreset(p.id)).map((preset) => ({
      key: preset.id,
      settings: { ...defaultBackgroundSettings(), preset },
    })),
    120,
    source,
  );

/** Style preset id -> 20 px swatch. */
export const styleThumbnails = (source: ThumbnailSource) =>
  collect(
    STYLE_PRESETS.map((p) => ({ key: p.id, settings: p.settings })),
    20,
    source,
  );

/**
 * Config JSON -> 20 px swatch for the user presets whose config is not in
 * `known` yet (each config asked once, however many presets share it).
 */
export function userPresetThumbnails(
  presets: readonly UserPreset[],
  known: ReadonlySet<string>,
  source: ThumbnailSource,
): Promise<Map<string, string>> {
  const fresh = new Map<string, BackgroundSettings>();
  for (const preset of presets) {
    const key = configKey(preset.settings);
    if (!known.has(key) && !fresh.has(key)) fresh.set(key, preset.settings);
  }
  return collect(
    [...fresh].map(([key, settings]) => ({ key, settings })),
    20,
    source,
  );
}
