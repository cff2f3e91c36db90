// The installed applications as the group settings' picker offers them. An
// icon comes as a data address (used as it is) or as a path to an image
// file, which the web view reaches through the shell's asset protocol; an
// application without an icon is not offered.

import type { AppEntry } from "../../types/records";

export interface AppOption {
  /** Stable and unique within one list. */
  key: string;
  label: string;
  /** The application's path: what `expandIn.value` stores. */
  value: string;
  icon: string;
}

export function iconAddress(imageData: string | undefined, assetUrl: (path: string) => string): string | undefined {
  if (!imageData) return undefined;
  if (imageData.startsWith("data:")) return imageData;
  return assetUrl(imageData);
}

export function toAppOptions(entries: readonly AppEntry[], assetUrl: (path: string) => string): AppOption[] {
  const options: AppOption[] = [];
  entries.forEach((entry, index) => {
    const icon = iconAddress(entry.icon?.image_data ?? undefined, assetUrl);
    if (!icon) return;
    options.push({ key: `${index}:${entry.path}`, label: entry.name, value: entry.path, icon });
  });
  return options;
}
