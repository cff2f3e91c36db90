// HTML from snippet content, made safe to show in a page that may call every
// command of the program (a script here could run `run_shell`). An allow-list,
// not a block-list: text formatting, lists, tables, links to http, https and
// mailto, and images from data: addresses only. Everything else goes: scripts,
// frames (srcdoc too), forms, meta refreshes, SVG, style sheets, event
// attributes, script addresses, and style attributes that fetch or run
// anything (url(), expression(), bindings).

import DOMPurify from "dompurify";

const TEXT = [
  "b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "sub", "sup", "mark", "small", "big", "code", "pre",
  "kbd", "samp", "var", "q", "cite", "abbr", "span", "div", "p", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6",
  "blockquote", "font", "center",
];
const LISTS = ["ul", "ol", "li", "dl", "dt", "dd"];
const TABLES = ["table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption", "colgroup", "col"];
const ALLOWED_TAGS = [...TEXT, ...LISTS, ...TABLES, "a", "img"];
const ALLOWED_ATTR = [
  "href", "src", "alt", "title", "style", "align", "valign", "width", "height", "colspan", "rowspan", "start",
  "color", "size", "face", "dir",
];
const UNSAFE_STYLE = /url\s*\(|expression\s*\(|@import|behavior\s*:|-moz-binding|javascript:/i;

const purifier = DOMPurify(window);
purifier.addHook("uponSanitizeAttribute", (node, data) => {
  const value = data.attrValue.trim();
  if (data.attrName === "src" && !(node.nodeName === "IMG" && /^data:image\//i.test(value))) data.keepAttr = false;
  if (data.attrName === "href" && !/^(?:https?|mailto):/i.test(value)) data.keepAttr = false;
  if (data.attrName === "style" && UNSAFE_STYLE.test(data.attrValue)) data.keepAttr = false;
});
purifier.addHook("afterSanitizeAttributes", (node) => {
  if (node.nodeName === "A" && node.hasAttribute("href")) node.setAttribute("rel", "noopener noreferrer");
});

/**
 * The allowed part of `html`, as markup. `keepAttributes` names further
 * attributes to keep (the fill-in form's field placeholders).
 */
export function sanitizeHtml(html: string, keepAttributes: readonly string[] = []): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR: [...ALLOWED_ATTR, ...keepAttributes, "rel"],
    ALLOW_DATA_ATTR: false,
  });
}
