// The editor settings: how the main window's code and rich-text editors look
// and behave. One record in local storage under "mirabelquill-editor-config",
// never sent to the back end; every window sees a change through the storage
// event. Members missing from a stored record read as their defaults.

import { useCallback, useMemo } from "react";
import { usePersistedState } from "../usePersistedState";

export const EDITOR_CONFIG_KEY = "mirabelquill-editor-config";

/** The system's user-interface fonts, as a style-sheet variable the host page defines. */
export const SYSTEM_UI_FONT = "var(--mq-font-ui)";

export type WordWrap = "on" | "off" | "wordWrapColumn" | "bounded";
export type RenderWhitespace = "none" | "boundary" | "selection" | "trailing" | "all";
export type CursorBlinking = "blink" | "smooth" | "phase" | "expand" | "solid";
export type CursorStyle = "line" | "block" | "underline" | "line-thin" | "block-outline" | "underline-thin";

/** A syntax definition of the user's own. */
export interface CustomLanguage {
  id: string;
  extensions: string[];
  /** The Monarch definition as JSON text. */
  monarch: string;
  /** The language configuration as JSON text; may be empty. */
  config: string;
}

export interface CustomThemeColors {
  light: Record<string, string>;
  dark: Record<string, string>;
}

export interface EditorConfig {
  fontSize: number;
  lineHeight: number;
  showLineNumbers: boolean;
  showMinimap: boolean;
  wordWrap: WordWrap;
  tabSize: number;
  renderWhitespace: RenderWhitespace;
  cursorBlinking: CursorBlinking;
  cursorStyle: CursorStyle;
  fontFamily: string;
  richFontSize: number;
  richLineHeight: number;
  richFontFamily: string;
  /** Extension (lower case, no dot) to language id. */
  customExtToLanguage?: Record<string, string>;
  customThemeColors?: CustomThemeColors;
  customLanguages?: CustomLanguage[];
}

/** Code editor fonts: shown name (or its catalogue key) and the stored CSS font list. */
export const CODE_EDITOR_FONTS: { label: string; labelKey?: string; value: string }[] = [
  { label: "System Default", labelKey: "settings.editor.fontFamily.systemDefault", value: SYSTEM_UI_FONT },
  { label: "Menlo", value: 'Menlo, Monaco, "Courier New", monospace' },
  { label: "Monaco", value: 'Monaco, Menlo, "Courier New", monospace' },
  { label: "Fira Code", value: '"Fira Code", Menlo, Monaco, monospace' },
  { label: "JetBrains Mono", value: '"JetBrains Mono", Menlo, Monaco, monospace' },
  { label: "Source Code Pro", value: '"Source Code Pro", Menlo, Monaco, monospace' },
  { label: "Consolas", value: 'Consolas, "Courier New", monospace' },
  { label: "苹方 (PingFang SC)", value: '"PingFang SC", Menlo, Monaco, monospace' },
  { label: "微软雅黑", value: '"Microsoft YaHei", Menlo, Monaco, monospace' },
];

/** Rich-text editor fonts: shown name (not translated) and the stored CSS font list. */
export const RICH_TEXT_FONTS: { label: string; value: string }[] = [
  { label: "苹方 (PingFang SC)", value: '"PingFang SC", "Microsoft YaHei", "Helvetica Neue", Arial, sans-serif' },
  { label: "微软雅黑", value: '"Microsoft YaHei", "PingFang SC", "Helvetica Neue", Arial, sans-serif' },
  { label: "思源黑体", value: '"Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif' },
  { label: "思源宋体", value: '"Source Han Serif SC", "PingFang SC", "Microsoft YaHei", serif' },
  { label: "Helvetica Neue", value: '"Helvetica Neue", Arial, "PingFang SC", sans-serif' },
  { label: "Arial", value: 'Arial, "Helvetica Neue", "PingFang SC", sans-serif' },
  { label: "Georgia", value: 'Georgia, "Times New Roman", "PingFang SC", serif' },
];

/** Colour keys the theme dialog offers (the only ones that can be chosen). */
export const THEME_COLOR_KEYS: readonly string[] = [
  "editor.background",
  "editor.foreground",
  "editor.lineHighlightBackground",
  "editorLineNumber.foreground",
  "editorLineNumber.activeForeground",
  "editor.selectionBackground",
  "editorCursor.foreground",
];

export const EDITOR_LIMITS = { mappings: 50, colorsPerTheme: 30, languages: 20 } as const;

export const DEFAULT_EDITOR_CONFIG: Readonly<EditorConfig> = Object.freeze({
  fontSize: 14,
  lineHeight: 1.5,
  showLineNumbers: true,
  showMinimap: false,
  wordWrap: "on",
  tabSize: 2,
  renderWhitespace: "none",
  cursorBlinking: "blink",
  cursorStyle: "line",
  fontFamily: SYSTEM_UI_FONT,
  richFontSize: 16,
  richLineHeight: 1.6,
  richFontFamily: RICH_TEXT_FONTS[0].value,
});

const defaults = (): EditorConfig => ({ ...DEFAULT_EDITOR_CONFIG });

/** A stored value over the defaults: anything that is not an object reads as the defaults. */
export function withDefaults(stored: unknown): EditorConfig {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return defaults();
  return { ...defaults(), ...(stored as Partial<EditorConfig>) };
}

export function useEditorConfig(): {
  config: EditorConfig;
  /** Merges the given members into the stored record and stores it at once. */
  updateConfig: (changes: Partial<EditorConfig>) => void;
  /** Stores the default record, which has none of the three custom members. */
  resetConfig: () => void;
  defaultConfig: Readonly<EditorConfig>;
} {
  const [stored, setStored] = usePersistedState<EditorConfig>(EDITOR_CONFIG_KEY, defaults());
  const config = useMemo(() => withDefaults(stored), [stored]);
  const updateConfig = useCallback(
    (changes: Partial<EditorConfig>) => setStored((previous) => ({ ...withDefaults(previous), ...changes })),
    [setStored],
  );
  const resetConfig = useCallback(() => setStored(defaults()), [setStored]);
  return { config, updateConfig, resetConfig, defaultConfig: DEFAULT_EDITOR_CONFIG };
}
