// Monaco in this program: its ESM build bundled by Vite, each language worker
// a bundled worker script served from the program's own files (nothing is
// fetched from another host), the two themes, the user's languages and the
// fill-in highlighting. Loaded on first use, so the main window starts
// without it.

import * as monaco from "monaco-editor";
// The package maps "monaco-editor/X.js" to its esm/vs/X.js (its "exports").
import EditorWorker from "monaco-editor/editor/editor.worker.js?worker";
import JsonWorker from "monaco-editor/language/json/json.worker.js?worker";
import CssWorker from "monaco-editor/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/language/html/html.worker.js?worker";
import TsWorker from "monaco-editor/language/typescript/ts.worker.js?worker";
import type { EditorSurface, PlaceholderMark, SurfaceFactory } from "./surface";
import type { CustomLanguage } from "../../hooks/useEditorConfig";
import { JAVASCRIPT_MONARCH, registerCustomLanguages, THEME_NAME, themeColors, type Notice } from "./languageSetup";
import type { Tokenize } from "./renderCodeToImage";

self.MonacoEnvironment = {
  getWorker(_id: string, label: string) {
    switch (label) {
      case "json":
        return new JsonWorker();
      case "css":
      case "scss":
      case "less":
        return new CssWorker();
      case "html":
      case "handlebars":
      case "razor":
        return new HtmlWorker();
      case "typescript":
      case "javascript":
        return new TsWorker();
      default:
        return new EditorWorker();
    }
  },
};

let prepared = false;

/** Once per page: compiler options and the fill-in highlighting of "javascript" (the themes come with each editor). */
function prepare(): void {
  if (prepared) return;
  prepared = true;
  const compilerOptions = { noEmit: true, strict: true, noImplicitAny: false, allowJs: true, allowNonTsExtensions: true };
  monaco.typescript.javascriptDefaults.setCompilerOptions(compilerOptions);
  monaco.typescript.typescriptDefaults.setCompilerOptions(compilerOptions);
  monaco.languages.setMonarchTokensProvider("javascript", JAVASCRIPT_MONARCH as monaco.languages.IMonarchLanguage);
}

let definedFor: string | null = null;
let refusedKeys: string[] = [];

/**
 * Defines both themes, with the user's colours when given; answers the keys
 * that were refused. Defining a theme restyles every editor, so the themes
 * are defined again only when the colours changed.
 */
export function defineThemes(custom: { light?: Record<string, string>; dark?: Record<string, string> } | undefined): string[] {
  const wanted = JSON.stringify(custom ?? null);
  if (wanted === definedFor) return refusedKeys;
  definedFor = wanted;
  const invalid: string[] = [];
  for (const theme of ["light", "dark"] as const) {
    const { colors, invalid: bad } = themeColors(theme, custom?.[theme]);
    invalid.push(...bad);
    monaco.editor.defineTheme(THEME_NAME[theme], {
      base: theme === "light" ? "vs" : "vs-dark",
      inherit: true,
      rules: [{ token: "placeholder", foreground: theme === "light" ? "b45309" : "fbbf24", fontStyle: "bold" }],
      colors,
    });
  }
  refusedKeys = invalid;
  return invalid;
}

/** Registers the user's languages for one editor instance; answers what to tell the user. */
export const registerLanguages = (entries: readonly Partial<CustomLanguage>[], t: (key: string) => string): Notice[] =>
  registerCustomLanguages(monaco.languages, entries, new Set(), t);

export const tokenize: Tokenize = (text, language) =>
  monaco.editor.tokenize(text, language).map((line) => line.map((t) => ({ offset: t.offset, type: t.type })));

export const isKnownLanguage = (id: string) => monaco.languages.getLanguages().some((l) => l.id === id);

export const createSurface: SurfaceFactory = async (host, { value, language, theme, options }) => {
  prepare();
  const editor = monaco.editor.create(host, {
    value,
    language,
    theme: THEME_NAME[theme],
    automaticLayout: true,
    ...options,
  });
  const decorations = editor.createDecorationsCollection();
  const toRange = ([l1, c1, l2, c2]: readonly number[]) => new monaco.Range(l1, c1, l2, c2);
  const surface: EditorSurface = {
    getValue: () => editor.getValue(),
    setValue: (text) => editor.setValue(text),
    onChange(listener) {
      const d = editor.onDidChangeModelContent(() => listener());
      return () => d.dispose();
    },
    insertAtCursor(text) {
      const selection = editor.getSelection() ?? new monaco.Selection(1, 1, 1, 1);
      editor.executeEdits("fill-in", [{ range: selection, text, forceMoveMarkers: true }]);
      editor.focus();
    },
    replaceRange(range, text) {
      editor.executeEdits("fill-in", [{ range: toRange(range), text, forceMoveMarkers: true }]);
      editor.focus();
    },
    setPlaceholders(marks: PlaceholderMark[]) {
      decorations.set(
        marks.map((m) => ({
          range: toRange(m.range),
          options: { inlineClassName: "fillin-placeholder", hoverMessage: { value: m.hover } },
        })),
      );
    },
    onMouseDown(listener) {
      const d = editor.onMouseDown((e) => {
        const p = e.target.position;
        if (p) listener(p.lineNumber, p.column);
      });
      return () => d.dispose();
    },
    setTheme: (t) => monaco.editor.setTheme(THEME_NAME[t]),
    dispose: () => editor.dispose(),
  };
  return surface;
};
