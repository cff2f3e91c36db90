// The code editor's surface in jsdom: a text area in place of Monaco, which
// needs a layout engine. Use with
//   vi.mock("<path>/components/codeEditor/bootstrap", () => import("<path>/test/fake-code-editor"));
// Tests type with `typeInto`, press on a position with `pressAt`, and read
// the placeholder highlights the editor set with `placeholders`.

import { fireEvent } from "@testing-library/react";
import type { EditorSurface, PlaceholderMark, SurfaceFactory } from "../src/components/codeEditor/surface";
import type { EditorRange } from "../src/utils/markers";
import type { Notice } from "../src/components/codeEditor/languageSetup";
import type { Token } from "../src/components/codeEditor/renderCodeToImage";

interface Fake {
  area: HTMLTextAreaElement;
  marks: PlaceholderMark[];
  press: ((line: number, column: number) => void)[];
  language: string;
}
const surfaces = new Map<HTMLTextAreaElement, Fake>();

function offsetOf(text: string, line: number, column: number): number {
  const lines = text.split("\n");
  let offset = 0;
  for (let i = 0; i < line - 1; i++) offset += lines[i].length + 1;
  return offset + column - 1;
}

export const createSurface: SurfaceFactory = async (host, { value, language }) => {
  const area = document.createElement("textarea");
  area.value = value;
  area.dataset.testid = "code-surface";
  area.dataset.language = language;
  host.append(area);
  const fake: Fake = { area, marks: [], press: [], language };
  surfaces.set(area, fake);
  const changed = () => area.dispatchEvent(new Event("surface-change"));
  const replace = (start: number, end: number, text: string) => {
    area.value = area.value.slice(0, start) + text + area.value.slice(end);
    area.selectionStart = area.selectionEnd = start + text.length;
    changed();
  };
  const surface: EditorSurface = {
    getValue: () => area.value,
    setValue: (text) => {
      area.value = text;
      changed();
    },
    onChange(listener) {
      area.addEventListener("surface-change", listener);
      area.addEventListener("input", listener);
      return () => {
        area.removeEventListener("surface-change", listener);
        area.removeEventListener("input", listener);
      };
    },
    insertAtCursor: (text) => replace(area.selectionStart, area.selectionEnd, text),
    replaceRange: ([l1, c1, l2, c2]: EditorRange, text) => replace(offsetOf(area.value, l1, c1), offsetOf(area.value, l2, c2), text),
    setPlaceholders: (marks) => {
      fake.marks = marks;
    },
    onMouseDown(listener) {
      fake.press.push(listener);
      return () => fake.press.splice(fake.press.indexOf(listener), 1);
    },
    setTheme: () => {},
    dispose: () => {
      surfaces.delete(area);
      area.remove();
    },
  };
  return surface;
};

/** The colours each definition of the themes was given, oldest first. */
export const themeDefinitions: unknown[] = [];
export const defineThemes = (custom: unknown) => {
  themeDefinitions.push(custom ?? null);
  return [] as string[];
};
export const registerLanguages = (): Notice[] => [];
export const isKnownLanguage = (id: string) => ["plaintext", "javascript", "typescript", "python", "shell", "markdown", "json"].includes(id);
export const tokenize = (text: string): Token[][] => text.split("\n").map(() => []);

/** The one code editor on the page. */
export function codeSurface(): HTMLTextAreaElement {
  const area = document.querySelector<HTMLTextAreaElement>("[data-testid='code-surface']");
  if (!area) throw new Error("no code editor on the page");
  return area;
}

/** Types `text` at the end of the editor's text (or replaces all of it). */
export function typeInto(text: string, { replace = false } = {}): void {
  const area = codeSurface();
  fireEvent.input(area, { target: { value: replace ? text : area.value + text } });
}

export function pressAt(line: number, column: number): void {
  for (const listener of surfaces.get(codeSurface())!.press) listener(line, column);
}

export const placeholders = () => surfaces.get(codeSurface())!.marks;
