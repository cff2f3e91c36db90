// The code editor's languages: the ids it knows, the built-in file-extension
// map, and the rule that picks a file's language from its name, with the
// user's own extension mappings taking precedence.

/** The languages the code editor knows, in the order the pickers list them. */
export const BUILTIN_LANGUAGE_IDS: readonly string[] = [
  "plaintext", "javascript", "typescript", "json", "html", "css", "scss", "less", "markdown", "xml",
  "yaml", "sql", "python", "java", "c", "cpp", "csharp", "go", "rust", "php",
  "ruby", "swift", "kotlin", "lua", "r", "shell", "bash", "powershell", "dockerfile", "ini",
  "properties", "perl", "vb", "coffeescript", "fsharp", "clojure", "scala", "groovy", "objective-c", "handlebars",
  "razor",
];

const BUILTIN_IDS = new Set(BUILTIN_LANGUAGE_IDS);

export const isBuiltinLanguageId = (value: unknown): boolean => typeof value === "string" && BUILTIN_IDS.has(value);

/** Extension (lower case, no dot) to language id, for names no custom mapping covers. */
export const BUILTIN_EXTENSION_MAP: Readonly<Record<string, string>> = {
  js: "javascript", jsx: "javascript",
  ts: "typescript", tsx: "typescript",
  py: "python",
  sh: "shell", bash: "shell", zsh: "shell",
  json: "json",
  html: "html", htm: "html",
  css: "css", scss: "scss", less: "less",
  md: "markdown",
  yaml: "yaml", yml: "yaml",
  xml: "xml", sql: "sql", go: "go", rs: "rust", java: "java", kt: "kotlin", swift: "swift",
  c: "c", h: "c", cpp: "cpp", hpp: "cpp",
  php: "php", rb: "ruby", lua: "lua", r: "r", txt: "plaintext",
};

const own = (map: Readonly<Record<string, string>> | undefined, key: string): string | undefined =>
  map && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;

/**
 * The code editor language of a file: the text after the file name's last
 * "." (the whole name when it has none), lower-cased, looked up in the
 * custom map, then the built-in map; "plaintext" when neither has it.
 */
export function getLanguageFromFilename(filename: string, customMap?: Readonly<Record<string, string>>): string {
  const dot = filename.lastIndexOf(".");
  const extension = (dot === -1 ? filename : filename.slice(dot + 1)).toLowerCase();
  return own(customMap, extension) ?? own(BUILTIN_EXTENSION_MAP, extension) ?? "plaintext";
}
