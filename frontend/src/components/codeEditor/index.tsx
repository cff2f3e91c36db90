// The code editor of the snippet editor: Monaco (loaded on first use) showing
// a file's content in display form. Each change is turned back into content
// with its markers and handed to `onChange`; placeholders are highlighted
// once per animation frame after a change; a press on a placeholder that
// stands for a marker asks to edit that field. Mounted anew per file key and
// environment (the caller keys it), so its marker book lives as long as the
// editor.

import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useEditorConfig, type EditorConfig } from "../../hooks/useEditorConfig";
import { useTheme } from "../../hooks/useTheme";
import { MarkerBook } from "../../utils/editor/markerBook";
import type { EditorRange, FieldOccurrence } from "../../utils/markers";
import type { EditorSurface, PlaceholderMark } from "./surface";
import "./fillinPlaceholder.css";

/** What the fill-in designer asks of a content editor. */
export interface ContentEditorHandle {
  /** Puts a text (markers allowed) at the cursor, replacing the selection. */
  insertText(text: string): void;
  /** Puts a new marker in place of a field occurrence. */
  replaceField(occurrence: FieldOccurrence, marker: string): void;
}

export interface CodeEditorProps {
  fileKey: string;
  content: string;
  language: string;
  onChange(fileKey: string, content: string): void;
  onFieldClick(occurrence: FieldOccurrence): void;
  height: string;
}

const PLACEHOLDER = /\{\{[^}]+\}\}/g;

export function editorOptions(config: EditorConfig): Record<string, unknown> {
  return {
    renderValidationDecorations: "off",
    quickSuggestions: false,
    acceptSuggestionOnCommitCharacter: false,
    acceptSuggestionOnEnter: "off",
    lineNumbers: config.showLineNumbers ? "on" : "off",
    lineNumbersMinChars: 3,
    lineDecorationsWidth: 8,
    glyphMargin: false,
    folding: false,
    overviewRulerLanes: 0,
    scrollbar: { verticalScrollbarSize: 8, horizontalScrollbarSize: 8 },
    smoothScrolling: true,
    minimap: { enabled: config.showMinimap },
    wordWrap: config.wordWrap,
    tabSize: config.tabSize,
    renderWhitespace: config.renderWhitespace,
    cursorBlinking: config.cursorBlinking,
    cursorStyle: config.cursorStyle,
    fontFamily: config.fontFamily,
    fontSize: config.fontSize,
    lineHeight: Math.round(config.lineHeight * config.fontSize),
  };
}

/** Every "{{…}}" of a text, as editor ranges. */
export function placeholderRanges(text: string): EditorRange[] {
  const ranges: EditorRange[] = [];
  text.split("\n").forEach((line, row) => {
    for (const m of line.matchAll(PLACEHOLDER)) ranges.push([row + 1, m.index + 1, row + 1, m.index + m[0].length + 1]);
  });
  return ranges;
}

const CodeEditor = forwardRef<ContentEditorHandle, CodeEditorProps>(function CodeEditor(
  { fileKey, content, language, onChange, onFieldClick, height },
  ref,
) {
  const { t } = useTranslation();
  const { config } = useEditorConfig();
  const { effectiveTheme } = useTheme();
  const host = useRef<HTMLDivElement>(null);
  const surface = useRef<EditorSurface | null>(null);
  const book = useRef(new MarkerBook());
  const latest = useRef({ onChange, onFieldClick, t, fileKey });
  latest.current = { onChange, onFieldClick, t, fileKey };
  const initial = useRef({ content, language, config, theme: effectiveTheme });

  useImperativeHandle(
    ref,
    () => ({
      insertText(text) {
        surface.current?.insertAtCursor(book.current.learn(text));
      },
      replaceField(occurrence, marker) {
        if (!surface.current) return;
        book.current.replace(occurrence, marker);
        surface.current.replaceRange(occurrence.editor.key, book.current.learn(marker));
        // The shown text may be unchanged (same label); the content is not.
        latest.current.onChange(latest.current.fileKey, book.current.toContent(surface.current.getValue()));
      },
    }),
    [],
  );

  useEffect(() => {
    let disposed = false;
    let frame = 0;
    const cleanups: (() => void)[] = [];
    const { content: text, language: lang, config: cfg, theme } = initial.current;
    const shown = book.current.load(text);
    void import("./bootstrap")
      .then(async (monaco) => {
        const invalid = monaco.defineThemes(cfg.customThemeColors);
        if (invalid.length) Toast.warning(latest.current.t("settings.editor.invalidColors", { keys: invalid.join(", ") }));
        const notices = monaco.registerLanguages(cfg.customLanguages ?? [], latest.current.t);
        for (const n of notices) Toast[n.level](latest.current.t(n.key, n.values));
        const known = monaco.isKnownLanguage(lang) ? lang : "plaintext";
        const created = await monaco.createSurface(host.current!, { value: shown, language: known, theme, options: editorOptions(cfg) });
        if (disposed) {
          created.dispose();
          return;
        }
        surface.current = created;
        const mark = () => {
          frame = 0;
          const marks: PlaceholderMark[] = placeholderRanges(created.getValue()).map((range) => {
            const line = created.getValue().split("\n")[range[0] - 1];
            const label = line.slice(range[1] - 1, range[3] - 1);
            return { range, hover: `${latest.current.t("占位符")}: ${label}` };
          });
          created.setPlaceholders(marks);
        };
        mark();
        cleanups.push(
          created.onChange(() => {
            const next = book.current.toContent(created.getValue());
            latest.current.onChange(latest.current.fileKey, next);
            if (!frame) frame = requestAnimationFrame(mark);
          }),
          created.onMouseDown((line, column) => {
            const occurrence = book.current.occurrenceAt(line, column);
            if (occurrence) latest.current.onFieldClick(occurrence);
          }),
        );
      })
      .catch((error) => {
        console.error("[CodeEditor] The editor could not start:", error);
        Toast.error(String(error));
      });
    return () => {
      disposed = true;
      if (frame) cancelAnimationFrame(frame);
      for (const c of cleanups) c();
      surface.current?.dispose();
      surface.current = null;
    };
  }, []);

  const themeNow = useRef(effectiveTheme);
  themeNow.current = effectiveTheme;
  useEffect(() => surface.current?.setTheme(effectiveTheme), [effectiveTheme]);

  // Colours changed in the settings while the editor is open: the themes are defined again.
  const colours = JSON.stringify(config.customThemeColors ?? null);
  useEffect(() => {
    if (!surface.current) return;
    void import("./bootstrap").then((monaco) => {
      const invalid = monaco.defineThemes(JSON.parse(colours) ?? undefined);
      if (invalid.length) Toast.warning(latest.current.t("settings.editor.invalidColors", { keys: invalid.join(", ") }));
      surface.current?.setTheme(themeNow.current);
    });
  }, [colours]);

  return (
    <div
      ref={host}
      data-testid="code-editor"
      style={{ width: "calc(100% - 16px)", height, border: "1px solid var(--semi-color-border)", borderRadius: 8, overflow: "hidden" }}
    />
  );
});

export default CodeEditor;
