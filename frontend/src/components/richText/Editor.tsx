// The rich-text editor of "rich" files: Tiptap over the file's HTML in
// display form (markers as "{{label}}" placeholders). Stored HTML reaches the
// page only through the editor's schema, which keeps what it knows and drops
// the rest (scripts, handlers, unsafe links). Every change is written back as
// HTML with each placeholder turned into the very marker it stands for.
// One editor per file key and environment (the caller keys it).

import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import { useTranslation } from "react-i18next";
import { useEditorConfig } from "../../hooks/useEditorConfig";
import { MarkerBook } from "../../utils/editor/markerBook";
import { markerLabel, type FieldOccurrence } from "../../utils/markers";
import type { ContentEditorHandle } from "../codeEditor";
import "../codeEditor/fillinPlaceholder.css";
import { PLACEHOLDER_CLASS, richTextExtensions } from "./extensions";
import Toolbar from "./Toolbar";
import "./richText.css";

export interface RichTextHandle extends ContentEditorHandle {
  getEditor(): Editor | null;
}

export interface RichTextEditorProps {
  fileKey: string;
  content: string;
  onChange(fileKey: string, html: string): void;
  /** A placeholder was clicked: the occurrence of the marker behind it. */
  onFieldClick(occurrence: FieldOccurrence): void;
  height: string;
}

/** The occurrence behind the n-th placeholder of a label, in document order. */
function occurrenceFor(book: MarkerBook, label: string, nth: number): FieldOccurrence | undefined {
  const same = book.occurrences().filter((o) => markerLabel(o.abbr) === label);
  return same[nth] ?? same.at(-1);
}

const RichTextEditor = forwardRef<RichTextHandle, RichTextEditorProps>(function RichTextEditor(
  { fileKey, content, onChange, onFieldClick, height },
  ref,
) {
  const { t } = useTranslation();
  const { config } = useEditorConfig();
  const book = useRef(new MarkerBook());
  const lastHtml = useRef<string | null>(null);
  const latest = useRef({ onChange, onFieldClick, fileKey });
  latest.current = { onChange, onFieldClick, fileKey };

  const editor = useEditor(
    {
      extensions: richTextExtensions(t("editor.placeholder")),
      content: (() => {
        const shown = book.current.load(content);
        return shown || "";
      })(),
      onCreate: ({ editor: e }) => {
        lastHtml.current = e.getHTML();
      },
      onUpdate: ({ editor: e }) => {
        const html = e.getHTML();
        if (html === lastHtml.current) return;
        lastHtml.current = html;
        latest.current.onChange(latest.current.fileKey, book.current.toContent(html));
      },
      editorProps: {
        handleDOMEvents: {
          mousedown: (view, event) => {
            const target = (event.target as HTMLElement | null)?.closest?.(`.${PLACEHOLDER_CLASS}`);
            const match = target?.textContent?.match(/^\{\{([^}]+)\}\}$/);
            if (!target || !match) return false;
            const label = match[1];
            const all = [...view.dom.querySelectorAll(`.${PLACEHOLDER_CLASS}`)].filter((el) => el.textContent === `{{${label}}}`);
            const occurrence = occurrenceFor(book.current, label, all.indexOf(target));
            if (!occurrence) return false;
            event.preventDefault();
            pendingReplace.current = { label, nth: all.indexOf(target), occurrence };
            latest.current.onFieldClick(occurrence);
            return true;
          },
        },
      },
    },
    [],
  );

  // The placeholder a field dialog was opened from, to be replaced in place.
  const pendingReplace = useRef<{ label: string; nth: number; occurrence: FieldOccurrence } | null>(null);

  // Content changed from outside (not by typing here): shown anew.
  useEffect(() => {
    if (!editor) return;
    const shown = book.current.load(content);
    if (book.current.toContent(editor.getHTML()) === content) return;
    editor.commands.setContent(shown || "", { emitUpdate: false });
    lastHtml.current = editor.getHTML();
  }, [editor, content]);

  useImperativeHandle(
    ref,
    () => ({
      getEditor: () => editor,
      insertText(text) {
        if (!editor) return;
        const shown = book.current.learn(text);
        editor.chain().focus().insertContent(shown.replace(/\n/g, "<br>")).run();
      },
      replaceField(occurrence, marker) {
        if (!editor) return;
        const target = pendingReplace.current;
        const label = markerLabel(occurrence.abbr);
        const nth = target && target.occurrence.id === occurrence.id ? target.nth : 0;
        pendingReplace.current = null;
        // The n-th placeholder of the label, in document order.
        let seen = 0;
        let range: { from: number; to: number } | null = null;
        editor.state.doc.descendants((node, pos) => {
          if (range || !node.isText || !node.text) return;
          for (const m of node.text.matchAll(/\{\{([^}]+)\}\}/g)) {
            if (m[1] !== label) continue;
            if (seen++ === nth) {
              range = { from: pos + m.index, to: pos + m.index + m[0].length };
              return;
            }
          }
        });
        if (!range) return;
        book.current.replace(occurrence, marker);
        editor.chain().focus().insertContentAt(range, book.current.learn(marker)).run();
        // The shown text may be unchanged (same label); the content is not.
        lastHtml.current = editor.getHTML();
        latest.current.onChange(latest.current.fileKey, book.current.toContent(lastHtml.current));
      },
    }),
    [editor],
  );

  return (
    <div
      className="rich-text-editor"
      data-testid="rich-text-editor"
      style={{
        width: "calc(100% - 16px)",
        height,
        fontSize: config.richFontSize,
        lineHeight: config.richLineHeight,
        fontFamily: config.richFontFamily,
      }}
    >
      <Toolbar editor={editor} />
      <EditorContent editor={editor} className="rich-text-document" />
    </div>
  );
});

export default RichTextEditor;
