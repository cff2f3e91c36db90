// What the code editor sets up in Monaco beyond its defaults: the user's own
// languages (checked as the settings window checks them; a bad entry is told
// and skipped, never half-registered), the two themes with the user's colour
// overrides, and the simple "javascript" highlighting that marks fill-in
// markers. Written against the slice of Monaco it uses, so tests can pass a
// fake.

import type { CustomLanguage } from "../../hooks/useEditorConfig";
import {
  isBuiltinLanguageId,
  isValidColor,
  isValidColorKey,
  isValidExtension,
  isValidJSON,
  isValidLanguageConfig,
  isValidLanguageId,
  isValidMonarchSyntax,
  validationMessage,
} from "../../utils/editor/validators";

export interface LanguagesApi {
  getLanguages(): { id: string }[];
  register(language: { id: string; extensions?: string[] }): void;
  setMonarchTokensProvider(id: string, definition: unknown): unknown;
  setLanguageConfiguration(id: string, configuration: unknown): unknown;
}

export type Notice = { level: "error" | "warning"; key: string; values: Record<string, string> };

/**
 * Registers each custom language once per `registered` set (one per editor
 * instance), in order. Returns the notices to show.
 */
export function registerCustomLanguages(
  languages: LanguagesApi,
  entries: readonly Partial<CustomLanguage>[],
  registered: Set<string>,
  t: (key: string) => string,
): Notice[] {
  const notices: Notice[] = [];
  const error = (key: string, values: Record<string, string>) => notices.push({ level: "error", key, values });
  const warn = (key: string, values: Record<string, string>) => notices.push({ level: "warning", key, values });
  for (const entry of entries) {
    const id = entry.id;
    if (!id || !isValidLanguageId(id)) {
      error("settings.editor.invalidLanguageId", { id: id || "empty" });
      continue;
    }
    if (isBuiltinLanguageId(id)) {
      warn("settings.editor.cannotOverrideBuiltin", { id });
      continue;
    }
    if (registered.has(id)) continue;

    const monarchJson = isValidJSON(entry.monarch ?? "");
    if (!monarchJson.valid) {
      error("settings.editor.invalidMonarchSyntax", { id, error: validationMessage(monarchJson, t) });
      continue;
    }
    const monarch = isValidMonarchSyntax(monarchJson.data);
    if (!monarch.valid) {
      error("settings.editor.invalidMonarchStructure", { id, error: validationMessage(monarch, t) });
      continue;
    }

    let configuration: unknown;
    if (entry.config && entry.config.trim()) {
      const configJson = isValidJSON(entry.config);
      if (!configJson.valid) {
        warn("settings.editor.invalidLanguageConfig", { id, error: validationMessage(configJson, t) });
      } else {
        const config = isValidLanguageConfig(configJson.data);
        if (config.valid) configuration = config.data;
        else warn("settings.editor.invalidConfigStructure", { id, error: validationMessage(config, t) });
      }
    }

    const extensions: string[] = [];
    for (const ext of entry.extensions ?? []) {
      if (isValidExtension(ext)) extensions.push(ext.trim().startsWith(".") ? ext.trim() : `.${ext.trim()}`);
      else warn("settings.editor.invalidExtension", { id, ext: String(ext) });
    }

    try {
      languages.register({ id, extensions });
      languages.setMonarchTokensProvider(id, monarch.data);
      if (configuration !== undefined) languages.setLanguageConfiguration(id, configuration);
      registered.add(id);
    } catch (failure) {
      error("settings.editor.languageRegistrationFailed", {
        id,
        error: failure instanceof Error ? failure.message : String(failure),
      });
    }
  }
  return notices;
}

// ---------------------------------------------------------------------------
// Themes

export const THEME_COLORS = {
  light: {
    "editor.background": "#ffffff",
    "editor.foreground": "#1c1f23",
    "editor.lineHighlightBackground": "#f5f5f5",
    "editorLineNumber.foreground": "#86909c",
    "editorLineNumber.activeForeground": "#1c1f23",
    "editor.selectionBackground": "#e8f3ff",
    "editorCursor.foreground": "#1c1f23",
    "editorGutter.background": "#fafafa",
    "scrollbarSlider.background": "rgba(0, 0, 0, 0.1)",
    "scrollbarSlider.hoverBackground": "rgba(0, 0, 0, 0.2)",
    "scrollbarSlider.activeBackground": "rgba(0, 0, 0, 0.3)",
  },
  dark: {
    "editor.background": "#17171a",
    "editor.foreground": "#ffffffd9",
    "editor.lineHighlightBackground": "#ffffff0d",
    "editorLineNumber.foreground": "#ffffff4d",
    "editorLineNumber.activeForeground": "#ffffffd9",
    "editor.selectionBackground": "#1d4ed833",
    "editorCursor.foreground": "#ffffffd9",
    "editorGutter.background": "#1f1f23",
    "scrollbarSlider.background": "rgba(255, 255, 255, 0.1)",
    "scrollbarSlider.hoverBackground": "rgba(255, 255, 255, 0.2)",
    "scrollbarSlider.activeBackground": "rgba(255, 255, 255, 0.3)",
  },
} as const;

/** The colours the user may override: the first eight of the table. */
const OVERRIDABLE = new Set(Object.keys(THEME_COLORS.light).slice(0, 8));

export const THEME_NAME = { light: "semi-light", dark: "semi-dark" } as const;

/** A theme's colours with the valid custom ones laid over; invalid keys are returned to be named. */
export function themeColors(
  theme: "light" | "dark",
  custom: Readonly<Record<string, string>> | undefined,
): { colors: Record<string, string>; invalid: string[] } {
  const colors: Record<string, string> = { ...THEME_COLORS[theme] };
  const invalid: string[] = [];
  for (const [key, value] of Object.entries(custom ?? {})) {
    if (!isValidColorKey(key) || !isValidColor(value)) invalid.push(key);
    else if (OVERRIDABLE.has(key)) colors[key] = value;
  }
  return { colors, invalid };
}

// ---------------------------------------------------------------------------
// The replaced "javascript" highlighting: fill-in markers first.

export const JAVASCRIPT_MONARCH = {
  tokenizer: {
    root: [
      [/%(?:(?:fill|clavier|date)[^%]*|c|cv)%/, "placeholder"],
      [/[a-zA-Z_$][\w$]*/, "identifier"],
      [/"([^"\\]|\\.)*"/, "string"],
      [/'([^'\\]|\\.)*'/, "string"],
      [/`([^`\\]|\\.)*`/, "string"],
      [/\d+(\.\d+)?/, "number"],
      [/\/\/.*$/, "comment"],
      [/\/\*/, "comment", "@comment"],
      [/[=><!~?:&|+\-*/^%]+/, "operator"],
      [/[{}()[\];,.]/, "delimiter"],
    ],
    comment: [
      [/[^/*]+/, "comment"],
      [/\*\//, "comment", "@pop"],
      [/[/*]/, "comment"],
    ],
  },
};
