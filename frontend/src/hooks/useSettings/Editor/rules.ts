// What the editor panel's three dialogs accept, and how their rows become the
// stored members of the editor settings. Each check answers whether an edit
// is accepted and, when it is not (or is, with a caveat), what to say.

import type { CustomLanguage } from "../../useEditorConfig";
import {
  isBuiltinLanguageId,
  isValidColor,
  isValidColorKey,
  isValidExtension,
  isValidJSON,
  isValidLanguageId,
  type Validation,
} from "../../../utils/editor/validators";

/** A message: a catalogue key, its values, and text to put after it (": " + detail). */
export interface Warning {
  key: string;
  values?: Record<string, string>;
  detail?: string;
}

export type Edit<T> = { accepted: true; value: T; warning?: Warning } | { accepted: false; warning: Warning };

export interface MappingRow {
  ext: string;
  lang: string;
}

export interface ColorRow {
  key: string;
  value: string;
}

/** An extension as typed: lower-cased and trimmed; a non-empty one must be valid. */
export function editExtension(text: string): Edit<string> {
  const value = text.toLowerCase().trim();
  if (value !== "" && !isValidExtension(value)) return { accepted: false, warning: { key: "settings.editor.invalidExtensionFormat" } };
  return { accepted: true, value };
}

export function editMappingLanguage(language: string): Edit<string> {
  if (!isBuiltinLanguageId(language)) return { accepted: false, warning: { key: "settings.editor.invalidLanguageSelection" } };
  return { accepted: true, value: language };
}

/** The stored map: rows with both parts, extension lower-cased; a later row wins. */
export function mappingRowsToMap(rows: MappingRow[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const { ext, lang } of rows) if (ext && lang) map[ext.toLowerCase()] = lang;
  return map;
}

export const mapToMappingRows = (map: Record<string, string> | undefined): MappingRow[] =>
  Object.entries(map ?? {}).map(([ext, lang]) => ({ ext, lang }));

export function editColorKey(key: string): Edit<string> {
  if (!isValidColorKey(key)) return { accepted: false, warning: { key: "settings.editor.invalidColorKey" } };
  return { accepted: true, value: key };
}

export function editColorValue(text: string): Edit<string> {
  if (!isValidColor(text)) return { accepted: false, warning: { key: "settings.editor.invalidColorValue" } };
  return { accepted: true, value: text.trim() };
}

/** A section's stored colours: rows with both parts; a later row wins. */
export function colorRowsToMap(rows: ColorRow[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const { key, value } of rows) if (key && value) map[key] = value;
  return map;
}

export const mapToColorRows = (map: Record<string, string> | undefined): ColorRow[] =>
  Object.entries(map ?? {}).map(([key, value]) => ({ key, value }));

export function editLanguageId(id: string): Edit<string> {
  if (id !== "" && !isValidLanguageId(id)) return { accepted: false, warning: { key: "settings.editor.invalidLanguageIdFormat" } };
  if (isBuiltinLanguageId(id)) return { accepted: false, warning: { key: "settings.editor.cannotUseBuiltinId", detail: id } };
  return { accepted: true, value: id };
}

/** The extensions text, split on ","; parts that are not valid extensions are dropped with a warning. */
export function editLanguageExtensions(text: string): Edit<string[]> {
  const parts = text.split(",").map((part) => part.trim()).filter((part) => part !== "");
  const kept = parts.filter((part) => isValidExtension(part));
  const dropped = parts.filter((part) => !isValidExtension(part));
  return {
    accepted: true,
    value: kept,
    warning: dropped.length ? { key: "settings.editor.invalidExtensions", detail: dropped.join(", ") } : undefined,
  };
}

/**
 * A JSON text area: text that does not parse is refused; text that parses
 * but fails `structure` is stored with a warning naming the entry.
 */
export function editJsonText(
  text: string,
  id: string,
  structure: (value: unknown) => Validation,
  keys: { json: string; structure: string },
  translate: (key: string) => string,
): Edit<string> {
  if (text.trim() === "") return { accepted: true, value: text };
  const parsed = isValidJSON(text);
  if (!parsed.valid) return { accepted: false, warning: { key: keys.json, detail: parsed.detail ?? translate(parsed.key) } };
  const checked = structure(parsed.data);
  if (!checked.valid) return { accepted: true, value: text, warning: { key: keys.structure, values: { id, error: translate(checked.key) } } };
  return { accepted: true, value: text };
}

const STARTER_MONARCH = {
  tokenizer: {
    root: [
      ["\\/\\/.*$", "comment"],
      ['"([^"\\\\]|\\\\.)*"', "string"],
      ["\\d+(\\.\\d+)?", "number"],
    ],
  },
};

const STARTER_CONFIG = {
  comments: { lineComment: "//" },
  brackets: [
    ["{", "}"],
    ["[", "]"],
    ["(", ")"],
  ],
};

/** A new custom language: no id or extensions yet, starter rules for comments, strings and numbers. */
export const newCustomLanguage = (): CustomLanguage => ({
  id: "",
  extensions: [],
  monarch: JSON.stringify(STARTER_MONARCH, null, 2),
  config: JSON.stringify(STARTER_CONFIG, null, 2),
});
