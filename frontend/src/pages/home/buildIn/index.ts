// Template groups: eleven ready-made categories of sample snippets, one set
// in English and one in Chinese with the same categories, abbreviations and
// order (the fourth date entry differs). Adding a category makes a group of
// that name holding one snippet per entry. Contents use the fill-in markers.
//
// AppleScript samples are left out: this platform cannot run AppleScript, so
// every one of them would fail when expanded.

import { CATEGORY_NAMES_EN, englishEntries } from "./en";
import { CATEGORY_NAMES_ZH, chineseEntries } from "./zh";

export interface BuildInEntry {
  filename: string;
  abbr: string;
  content: string;
  /** How the content is produced; "plain" when absent. */
  env?: string;
}

export const CATEGORY_KEYS = ["ai", "email", "rich", "code", "dev", "date", "symbol", "fn", "keyboard", "script", "syntax"] as const;
export type CategoryKey = (typeof CATEGORY_KEYS)[number];

export interface BuildInCategory {
  key: CategoryKey;
  name: string;
  list: BuildInEntry[];
}

/** The Chinese set when the interface language names Chinese, else the English one. */
export function initBuildIn(language: string): BuildInCategory[] {
  const chinese = language.includes("zh");
  const names = chinese ? CATEGORY_NAMES_ZH : CATEGORY_NAMES_EN;
  const entries = chinese ? chineseEntries : englishEntries;
  return CATEGORY_KEYS.map((key) => ({ key, name: names[key], list: entries[key] }));
}
