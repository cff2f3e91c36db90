// The outside code-screenshot page: the file's text (markers simplified)
// and a language name go in its address. The text leaves this computer, so
// the panel asks first; an address the browser or the service would cut
// short is refused instead of opened.

import { simplifyFillInContent } from "../../utils/markers";

export const CODE_SCREENSHOT_URL = "https://carbon.now.sh/";

/** Encoded queries longer than this are refused. */
export const MAX_ENCODED_QUERY = 8000;

const LANGUAGE_BY_ENV: Readonly<Record<string, string>> = {
  rich: "Markdown",
  shell: "PowerShell",
  applescript: "AppleScript",
  js: "Javascript",
  python: "Python",
};

export const screenshotLanguage = (env: string) => (Object.hasOwn(LANGUAGE_BY_ENV, env) ? LANGUAGE_BY_ENV[env] : "plain");

/** The page's address for a file, or null when its query would exceed the limit. */
export function codeScreenshotUrl(content: string, env: string): string | null {
  const query = new URLSearchParams({ code: simplifyFillInContent(content), l: screenshotLanguage(env) }).toString();
  if (query.length > MAX_ENCODED_QUERY) return null;
  return `${CODE_SCREENSHOT_URL}?${query}`;
}
