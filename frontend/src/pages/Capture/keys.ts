// The capture page's keyboard table: which action a key press asks for in
// the page's current situation. Rows are tried in order and the first match
// wins; the page prevents the default and stops the event for any action.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

export interface KeyContext {
  /** The text-recognition dialog is open: only Escape acts. */
  dialogOpen: boolean;
  captureMode: "region" | "window";
  mode: "selecting" | "adjusting";
  hasSelection: boolean;
  /** The selection's box is at least 10 × 10. */
  boxUsable: boolean;
  /** Window mode has a picked or hovered window. */
  hasWindowTarget: boolean;
  /** Entries in the stored selection history (read afresh by the page). */
  historyLength: number;
}

export type KeyAction =
  | { type: "captureMode"; mode: "region" | "window" }
  | { type: "exit"; dialogOpen: boolean }
  | { type: "edit" }
  | { type: "captureWindow" }
  | { type: "fullscreen" }
  | { type: "reuse" }
  | { type: "copyColor" }
  | { type: "nextFormat" }
  | { type: "move"; dx: number; dy: number }
  | { type: "history"; step: "previous" | "next" }
  | { type: "gif" }
  | { type: "scroll" };

const MOVES: Record<string, [number, number]> = {
  w: [0, -1],
  arrowup: [0, -1],
  s: [0, 1],
  arrowdown: [0, 1],
  a: [-1, 0],
  arrowleft: [-1, 0],
  d: [1, 0],
  arrowright: [1, 0],
};

export function captureKeyAction(e: KeyPress, c: KeyContext): KeyAction | null {
  const noModifiers = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (c.dialogOpen) return e.key === "Escape" ? { type: "exit", dialogOpen: true } : null;
  if (key === "1" && noModifiers) return { type: "captureMode", mode: "region" };
  if (key === "2" && noModifiers) return { type: "captureMode", mode: "window" };
  if (e.key === "Escape") return { type: "exit", dialogOpen: false };
  if (e.key === "Enter") {
    if (c.captureMode === "region" && c.mode === "adjusting" && c.boxUsable) return { type: "edit" };
    if (c.captureMode === "window" && c.hasWindowTarget) return { type: "captureWindow" };
  }
  if (key === "a" && (e.ctrlKey || e.metaKey)) return { type: "fullscreen" };
  if (key === "r" && noModifiers) return c.captureMode === "region" ? { type: "reuse" } : null;
  if (key === "c" && noModifiers) return { type: "copyColor" };
  if ((key === "g" || key === "l") && noModifiers && c.captureMode === "region" && c.mode === "adjusting" && c.boxUsable) {
    return { type: key === "g" ? "gif" : "scroll" };
  }
  if (e.key === "Shift" && !e.repeat && !e.ctrlKey && !e.metaKey) return { type: "nextFormat" };
  const move = MOVES[key.toLowerCase()];
  if (move && !e.ctrlKey && !e.metaKey && c.mode === "adjusting" && c.hasSelection) {
    const step = e.shiftKey ? 10 : 1;
    return { type: "move", dx: move[0] * step, dy: move[1] * step };
  }
  if (c.captureMode === "region" && c.historyLength > 0) {
    if (key === "[" || (e.metaKey && e.key === "ArrowLeft")) return { type: "history", step: "previous" };
    if (key === "]" || (e.metaKey && e.key === "ArrowRight")) return { type: "history", step: "next" };
  }
  return null;
}

/**
 * Whether a key event belongs to a text field or a dialog rather than the
 * page: an input, a text area or editable content, or anything inside a
 * dialog, whether the event's target or the focused element.
 */
export function isKeyForField(target: Element | null, focused: Element | null): boolean {
  return [target, focused].some(
    (el) =>
      el instanceof HTMLElement &&
      (el.tagName === "INPUT" ||
        el.tagName === "TEXTAREA" ||
        el.closest('[contenteditable]:not([contenteditable="false"]), [role="dialog"], .semi-modal, [data-capture-dialog]') !==
          null),
  );
}
