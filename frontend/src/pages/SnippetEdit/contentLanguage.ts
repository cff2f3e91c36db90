// The code editor's language for a file: its extension first (the user's own
// mapping, then the built-in one), then its environment.

import { getLanguageFromFilename } from "../../utils/editor/languages";

const BY_ENV: Readonly<Record<string, string>> = {
  plain: "plaintext",
  rich: "markdown",
  shell: "shell",
  applescript: "applescript",
  js: "javascript",
  python: "python",
};

export function contentLanguage(filename: string, env: string, customMap?: Readonly<Record<string, string>>): string {
  const byName = filename ? getLanguageFromFilename(filename, customMap) : "plaintext";
  if (byName !== "plaintext") return byName;
  return Object.hasOwn(BY_ENV, env) ? BY_ENV[env] : "plaintext";
}
