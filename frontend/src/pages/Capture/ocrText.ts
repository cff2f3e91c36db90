// The recognised-text area's keys, shared by the capture page and the editor:
// Ctrl (Cmd) with A selects all, with C copies the selection, with V pastes
// over it through the web view's clipboard, each handled here and not by
// the page's own shortcuts.

import { useCallback, type KeyboardEvent } from "react";

export function copyText(text: string): Promise<void> {
  return navigator.clipboard.writeText(text).catch((error) => {
    console.warn("Clipboard write failed", error);
  });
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
        if (start !== end) void copyText(value.slice(start, end));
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
