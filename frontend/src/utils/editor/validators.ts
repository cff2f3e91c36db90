// Checks on what users type into the editor settings, shared by the settings
// window and the main window's code editor. The first five answer yes or no
// (no for an empty or non-text value); the three JSON checks answer with the
// parsed data, or with the catalogue key of what is wrong (and, for text that
// does not parse, the parser's own message).

export { isBuiltinLanguageId } from "./languages";

export type Validation<T = unknown> =
  | { valid: true; data: T }
  | { valid: false; key: string; detail?: string };

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";

/** 1 to 20 letters, digits, "_" or "-" once trimmed; no dot. */
export const isValidExtension = (value: unknown): boolean =>
  isText(value) && /^[A-Za-z0-9_-]{1,20}$/.test(value.trim());

/** 1 to 50 lower-case letters, digits, "_" or "-". */
export const isValidLanguageId = (value: unknown): boolean => isText(value) && /^[a-z0-9_-]{1,50}$/.test(value);

/** Dotted names such as "editor.background": each part a letter, then letters or digits. */
export const isValidColorKey = (value: unknown): boolean =>
  isText(value) && /^[A-Za-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)*$/.test(value);

/** "#" and 3, 6 or 8 hex digits; an rgb(a)/hsl(a) function; or a colour name. */
export function isValidColor(value: unknown): boolean {
  if (!isText(value)) return false;
  const text = value.trim();
  return (
    /^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/.test(text) ||
    /^(rgb|rgba|hsl|hsla)\(/i.test(text) ||
    /^[A-Za-z]+$/.test(text)
  );
}

export function isValidJSON(text: string): Validation {
  if (typeof text !== "string" || text.trim() === "") return { valid: false, key: "validation.jsonStringEmpty" };
  try {
    return { valid: true, data: JSON.parse(text) as unknown };
  } catch (error) {
    return { valid: false, key: "validation.invalidJsonFormat", detail: error instanceof Error ? error.message : String(error) };
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A Monarch definition: an object whose `tokenizer` object has a `root` list. */
export function isValidMonarchSyntax(value: unknown): Validation {
  if (!isObject(value)) return { valid: false, key: "validation.monarchMustBeObject" };
  if (!isObject(value.tokenizer)) return { valid: false, key: "validation.monarchMustHaveTokenizer" };
  if (!Array.isArray(value.tokenizer.root)) return { valid: false, key: "validation.monarchMustHaveRoot" };
  return { valid: true, data: value };
}

/** A language configuration: an object; `comments`, when present, an object; `brackets` a list. */
export function isValidLanguageConfig(value: unknown): Validation {
  if (!isObject(value)) return { valid: false, key: "validation.languageConfigMustBeObject" };
  if ("comments" in value && !isObject(value.comments)) return { valid: false, key: "validation.commentsMustBeObject" };
  if ("brackets" in value && !Array.isArray(value.brackets)) return { valid: false, key: "validation.bracketsMustBeArray" };
  return { valid: true, data: value };
}

/** The text to show for a failed check: the parser's message, else the key's translation. */
export function validationMessage(result: Validation, t: (key: string) => string): string {
  return result.valid ? "" : (result.detail ?? t(result.key));
}
