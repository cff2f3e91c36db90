// The code editor as the snippet editor uses it: a text with a cursor,
// placeholder highlights and presses on them. Monaco implements it in the
// program (bootstrap.ts); unit tests use a plain text area, since Monaco
// needs a layout engine that jsdom lacks.
//
// Positions are Monaco's: 1-based lines, 1-based columns in UTF-16 units.

import type { EditorRange } from "../../utils/markers";

export interface SurfaceOptions {
  value: string;
  language: string;
  theme: "light" | "dark";
  /** Monaco editor options from the editor settings. */
  options: Record<string, unknown>;
}

export interface PlaceholderMark {
  range: EditorRange;
  hover: string;
}

export interface EditorSurface {
  getValue(): string;
  setValue(text: string): void;
  onChange(listener: () => void): () => void;
  /** Replaces the selection with `text` and keeps the focus in the editor. */
  insertAtCursor(text: string): void;
  replaceRange(range: EditorRange, text: string): void;
  setPlaceholders(marks: PlaceholderMark[]): void;
  /** A mouse press at a text position. */
  onMouseDown(listener: (line: number, column: number) => void): () => void;
  setTheme(theme: "light" | "dark"): void;
  dispose(): void;
}

export type SurfaceFactory = (host: HTMLElement, options: SurfaceOptions) => Promise<EditorSurface>;
