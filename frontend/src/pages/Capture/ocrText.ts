// The recognised-text area, shared by the capture page and the editor: its
// height, and its keys: Ctrl (Cmd) with A selects all, with C copies the
// selection, with V pastes over it through the web view's clipboard, each
// handled here and not by the page's own shortcuts. Text goes to the
// clipboard through the shell's clipboard, which needs no user gesture and
// holds the text after the window has closed.

import { useCallback, type KeyboardEvent } from "react";
import { ClipboardFacility } from "../../bridge/clipboard";

const MIN_ROWS = 8;
const MAX_ROWS = 16;

/**
 * The area's height in rows: one a line of the text, from 8 to 16. Counted
 * from the text rather than measured (the text area's autosize): its
 * measuring observer resizes what it observes, which the web view reports as
 * a page error on every dialog it opens.
 */
export function ocrRows(text: string): number {
  return Math.min(MAX_ROWS, Math.max(MIN_ROWS, text.split("\n").length));
}

/** Puts the text on the clipboard; rejects when it could not, so a dialog closes only after it did. */
export function copyText(text: string): Promise<void> {
  return ClipboardFacility.writeText(text);
}

export function useOcrTextareaKeydown(setText: (text: string) => void) {
  return useCallback(
    (event: KeyboardEvent<HTMLTextAreaElement>) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const area = event.currentTarget;
      const key = event.key.toLowerCase();
      if (key !== "a" && key !== "c" && key !== "v") return;
      event.preventDefault();
      event.stopPropagation();
      const { selectionStart: start, selectionEnd: end, value } = area;
      if (key === "a") {
        area.select();
      } else if (key === "c") {
        if (start !== end) copyText(value.slice(start, end)).catch((error) => console.warn("Clipboard write failed", error));
      } else {
        navigator.clipboard.readText().then(
          (pasted) => {
            setText(value.slice(0, start) + pasted + value.slice(end));
            requestAnimationFrame(() => area.setSelectionRange(start + pasted.length, start + pasted.length));
          },
          (error) => console.warn("Clipboard read failed", error),
        );
      }
    },
    [setText],
  );
}
