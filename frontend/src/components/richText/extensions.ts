// The rich-text editor's document model: Tiptap's kit plus the attributes
// stored snippets carry that the kit would drop, safe links, and the
// placeholder highlight of fill-in markers.

import { Extension, type Extensions } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import StarterKit from "@tiptap/starter-kit";
import { Color, FontSize, TextStyle } from "@tiptap/extension-text-style";
import Highlight from "@tiptap/extension-highlight";
import Image from "@tiptap/extension-image";
import TextAlign from "@tiptap/extension-text-align";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import Subscript from "@tiptap/extension-subscript";
import Superscript from "@tiptap/extension-superscript";
import { Placeholder } from "@tiptap/extensions";

/** Link targets a pasted snippet may carry into other programs: web, mail and phone. */
export const isSafeLink = (href: string) => /^(https?:|mailto:|tel:)/i.test(href.trim());

// Declarations of a span's style that the colour and font size attributes own.
const OWNED = new Set(["color", "font-size"]);

function otherDeclarations(style: string | null): string | null {
  if (!style) return null;
  const kept = style
    .split(";")
    .map((d) => d.trim())
    .filter((d) => d && !OWNED.has(d.slice(0, d.indexOf(":")).trim().toLowerCase()));
  return kept.length ? kept.join("; ") : null;
}

/** A span keeps its class and the rest of its style beside its colour and size. */
const KeptTextStyle = TextStyle.extend({
  parseHTML() {
    return [
      {
        tag: "span",
        consuming: false,
        getAttrs: (element) => (element.hasAttribute("style") || element.hasAttribute("class") ? {} : false),
      },
    ];
  },
  addAttributes() {
    return {
      ...this.parent?.(),
      style: {
        default: null,
        parseHTML: (element) => otherDeclarations(element.getAttribute("style")),
        renderHTML: (attributes) => (attributes.style ? { style: attributes.style } : {}),
      },
      class: {
        default: null,
        parseHTML: (element) => element.getAttribute("class"),
        renderHTML: (attributes) => (attributes.class ? { class: attributes.class } : {}),
      },
    };
  },
});

/** A declaration of an element's style attribute as written (the CSSOM would rewrite colours). */
function declared(element: HTMLElement, property: string): string | null {
  for (const d of (element.getAttribute("style") ?? "").split(";")) {
    const colon = d.indexOf(":");
    if (colon !== -1 && d.slice(0, colon).trim().toLowerCase() === property) return d.slice(colon + 1).trim() || null;
  }
  return null;
}

/** Table cells keep a background colour and a border width, as data attributes and style. */
const cellAttributes = {
  backgroundColor: {
    default: null,
    parseHTML: (element: HTMLElement) => element.getAttribute("data-background-color") || declared(element, "background-color"),
    renderHTML: (attributes: Record<string, unknown>) =>
      attributes.backgroundColor
        ? { "data-background-color": attributes.backgroundColor, style: `background-color: ${String(attributes.backgroundColor)}` }
        : {},
  },
  borderWidth: {
    default: null,
    parseHTML: (element: HTMLElement) => element.getAttribute("data-border-width") || declared(element, "border-width"),
    renderHTML: (attributes: Record<string, unknown>) =>
      attributes.borderWidth !== null && attributes.borderWidth !== undefined
        ? { "data-border-width": attributes.borderWidth, style: `border-width: ${String(attributes.borderWidth)}` }
        : {},
  },
};

const KeptTableCell = TableCell.extend({
  addAttributes() {
    return { ...this.parent?.(), ...cellAttributes };
  },
});
const KeptTableHeader = TableHeader.extend({
  addAttributes() {
    return { ...this.parent?.(), ...cellAttributes };
  },
});

export const PLACEHOLDER_CLASS = "fillin-placeholder";
const PLACEHOLDER = /\{\{[^}]+\}\}/g;

/** Every "{{…}}" inside a text node is drawn as a fill-in placeholder; nothing is written for it. */
export const FillInHighlight = Extension.create({
  name: "fillInHighlight",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("fillInHighlight"),
        props: {
          decorations(state) {
            const found: Decoration[] = [];
            state.doc.descendants((node, pos) => {
              if (!node.isText || !node.text) return;
              for (const m of node.text.matchAll(PLACEHOLDER)) {
                found.push(Decoration.inline(pos + m.index, pos + m.index + m[0].length, { class: PLACEHOLDER_CLASS }));
              }
            });
            return DecorationSet.create(state.doc, found);
          },
        },
      }),
    ];
  },
});

export function richTextExtensions(placeholder: string): Extensions {
  return [
    StarterKit.configure({
      link: {
        openOnClick: false,
        autolink: false,
        HTMLAttributes: { class: "rich-text-link", rel: "noopener noreferrer nofollow", target: null },
        isAllowedUri: (url) => isSafeLink(url),
      },
    }),
    KeptTextStyle,
    Color,
    FontSize,
    Highlight.configure({ multicolor: true }),
    Image.configure({ inline: true, allowBase64: true }),
    TextAlign.configure({ types: ["heading", "paragraph"] }),
    Table.configure({ resizable: true }),
    TableRow,
    KeptTableHeader,
    KeptTableCell,
    Subscript,
    Superscript,
    Placeholder.configure({ placeholder }),
    FillInHighlight,
  ];
}

