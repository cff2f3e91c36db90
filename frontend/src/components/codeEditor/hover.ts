// A placeholder's hover shows the field's name as plain text. Monaco reads a
// hover message as Markdown, and a name is whatever a snippet (perhaps pulled
// from someone else's gist) calls its field: escaped, `[x](http://…)` stays
// those characters instead of a live link, `![x](…)` never loads an image and
// `<b>` is no element. The message is neither trusted (no command links) nor
// allowed HTML.

import type { IMarkdownString } from "monaco-editor";

// Every character CommonMark gives a meaning; a backslash before any ASCII
// punctuation shows it as itself.
const MARKDOWN_PUNCTUATION = /[\\`*_{}[\]()#+\-.!<>|~&"'=:;,?@$%^/]/g;

export function plainTextHover(text: string): IMarkdownString {
  return { value: text.replace(MARKDOWN_PUNCTUATION, (c) => `\\${c}`), isTrusted: false, supportHtml: false };
}
