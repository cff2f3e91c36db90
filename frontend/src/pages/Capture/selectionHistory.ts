// The capture page's remembered selections, kept in the web view's local
// storage across captures and restarts: the last ten finishing selections
// (oldest first) and the very last one. Unreadable values read as empty;
// failed writes are logged and otherwise ignored.

import type { Selection } from "./selection";

export const HISTORY_KEY = "capture_selection_history";
export const LAST_SELECTION_KEY = "capture_last_selection";
export const HISTORY_LIMIT = 10;

const isSelection = (value: unknown): value is Selection =>
  typeof value === "object" &&
  value !== null &&
  ["startX", "startY", "endX", "endY"].every((k) => Number.isFinite((value as Record<string, unknown>)[k]));

function read(key: string, storage: Storage): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

export function readHistory(storage: Storage = localStorage): Selection[] {
  const stored = read(HISTORY_KEY, storage);
  return Array.isArray(stored) ? stored.filter(isSelection) : [];
}

export function readLastSelection(storage: Storage = localStorage): Selection | null {
  const stored = read(LAST_SELECTION_KEY, storage);
  return isSelection(stored) ? stored : null;
}

function writeHistory(history: readonly Selection[], storage: Storage) {
  try {
    storage.setItem(HISTORY_KEY, JSON.stringify(history));
  } catch (error) {
    console.error("[Capture] Failed to save selection history to localStorage:", error);
  }
}

export function writeLastSelection(selection: Selection | null, storage: Storage = localStorage) {
  try {
    if (selection) storage.setItem(LAST_SELECTION_KEY, JSON.stringify(selection));
    else storage.removeItem(LAST_SELECTION_KEY);
  } catch (error) {
    console.error("[Capture] Failed to save last selection to localStorage:", error);
  }
}

/**
 * Remembers the selection of a finishing action: it becomes the last
 * selection and the newest entry (the oldest dropped from a full list).
 * Returns the list and the cursor on the new entry.
 */
export function saveSelection(selection: Selection, storage: Storage = localStorage): { history: Selection[]; cursor: number } {
  writeLastSelection(selection, storage);
  const history = readHistory(storage);
  if (history.length >= HISTORY_LIMIT) history.splice(0, history.length - HISTORY_LIMIT + 1);
  history.push({ ...selection });
  writeHistory(history, storage);
  return { history, cursor: history.length - 1 };
}

/**
 * R: the newest stored entry, else the last selection (which is then saved
 * to the history), else nothing. Read afresh, as another capture may have
 * added to them.
 */
export function reuseSelection(storage: Storage = localStorage): { selection: Selection; cursor: number } | null {
  const history = readHistory(storage);
  if (history.length > 0) return { selection: history[history.length - 1], cursor: history.length - 1 };
  const last = readLastSelection(storage);
  if (!last) return null;
  return { selection: last, cursor: saveSelection(last, storage).cursor };
}

/**
 * The cursor after "[" (previous) or "]" (next) over a list of `length`
 * entries; −1 means not browsing yet. Null when it does not move.
 */
export function browseHistory(cursor: number, length: number, step: "previous" | "next"): number | null {
  if (length === 0) return null;
  if (step === "previous") {
    if (cursor === -1) return length - 1;
    return cursor > 0 ? cursor - 1 : null;
  }
  if (cursor === -1) return 0;
  return cursor < length - 1 ? cursor + 1 : null;
}
