// The fill-in designer's rules, apart from its dialogs: what each dialog
// starts with, how it reads an existing marker, the name-type check, the
// option rows of a menu and the text of a key press. The markers themselves
// are written by the writers of utils/markers, which refuse a name or value
// holding "%" or "&" (no marker can carry them).

import { MarkerValueError } from "../../../utils/markers";

/** Names a new field may get, one picked at random. */
export const DEFAULT_NAMES = [
  "name", "title", "content", "text", "value", "input", "field", "data", "info", "message",
  "note", "comment", "description", "label", "key", "id", "type", "format", "style", "theme",
] as const;

export const randomName = (random: () => number = Math.random) => DEFAULT_NAMES[Math.floor(random() * DEFAULT_NAMES.length)];

/** Every "fill…" marker's name and type word in a content; the first of a name wins. */
export function extractFillInNameTypeMap(content: string): Map<string, string> {
  const map = new Map<string, string>();
  for (const m of content.matchAll(/%(fill[a-z]*)&name=([^&%]*)/g)) {
    if (!map.has(m[2])) map.set(m[2], m[1]);
  }
  return map;
}

/** The type a name is already used with, when that is another type than `type`. */
export function nameConflict(map: ReadonlyMap<string, string>, name: string, type: string): string | null {
  const existing = map.get(name);
  return existing !== undefined && existing !== type ? existing : null;
}

/** An existing marker's attributes as written: each value as typed, repeated names in order. */
export interface ReadMarker {
  first: Record<string, string>;
  all: Record<string, string[]>;
}

export function readMarker(marker: string): ReadMarker {
  const read: ReadMarker = { first: {}, all: {} };
  for (const piece of marker.slice(1, -1).split("&").slice(1)) {
    const eq = piece.indexOf("=");
    if (eq === -1) continue;
    const name = piece.slice(0, eq);
    const value = piece.slice(eq + 1);
    if (!Object.hasOwn(read.first, name)) read.first[name] = value;
    (read.all[name] ??= []).push(value);
  }
  return read;
}

/** A number attribute as the dialogs show it; `fallback` when absent or not a number. */
export function numberValue(text: string | undefined, fallback: number | null): number | null {
  if (text === undefined || text.trim() === "") return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}

/** The writer's refusal as the dialog shows it, or null when the marker could be written. */
export function writeError(write: () => string): { marker: string; error: null } | { marker: null; error: string } {
  try {
    return { marker: write(), error: null };
  } catch (error) {
    if (error instanceof MarkerValueError) return { marker: null, error: error.message };
    throw error;
  }
}

// ---------------------------------------------------------------------------
// Menu option rows

export interface OptionRow {
  text: string;
  isDefault: boolean;
}

const blank = (row: OptionRow) => row.text.trim() === "";

/** Typing into a row; text in the last row appends an empty one. */
export function typeOption(rows: readonly OptionRow[], at: number, text: string): OptionRow[] {
  const next = rows.map((r, i) => (i === at ? { ...r, text } : r));
  if (at === next.length - 1 && text.trim() !== "") next.push({ text: "", isDefault: false });
  return next;
}

/** Marking a row as the default unmarks the others; a blank row cannot be marked. */
export function markDefault(rows: readonly OptionRow[], at: number): OptionRow[] {
  if (blank(rows[at])) return [...rows];
  return rows.map((r, i) => ({ ...r, isDefault: i === at }));
}

/** Whether a row shows its delete button: two rows or more, and the row not blank. */
export const canDeleteOption = (rows: readonly OptionRow[], at: number) => rows.length >= 2 && !blank(rows[at]);

/** Deleting keeps one row; one default at most; with none, the first non-blank row. */
export function deleteOption(rows: readonly OptionRow[], at: number): OptionRow[] {
  let next = rows.filter((_, i) => i !== at);
  if (next.length === 0) next = [{ text: "", isDefault: true }];
  const firstDefault = next.findIndex((r) => r.isDefault);
  next = next.map((r, i) => ({ ...r, isDefault: r.isDefault && i === firstDefault }));
  if (firstDefault === -1) {
    const firstFilled = next.findIndex((r) => !blank(r));
    if (firstFilled !== -1) next[firstFilled] = { ...next[firstFilled], isDefault: true };
  }
  return next;
}

/** The rows a menu dialog starts with: its options (default marked by text) and an empty row. */
export function menuRows(options: readonly string[], defaultValue: string): OptionRow[] {
  if (options.length === 0) return [{ text: "", isDefault: true }];
  return [...options.map((text) => ({ text, isDefault: text === defaultValue })), { text: "", isDefault: false }];
}

export const NEW_MENU_ROWS: OptionRow[] = [
  { text: "Option A", isDefault: true },
  { text: "Option B", isDefault: false },
  { text: "", isDefault: false },
];

/** What a menu marker holds: the non-blank options as typed, and the default. */
export function menuChoice(rows: readonly OptionRow[]): { options: string[]; default: string } | null {
  const filled = rows.filter((r) => !blank(r));
  if (filled.length === 0) return null;
  const marked = filled.find((r) => r.isDefault);
  return { options: filled.map((r) => r.text), default: (marked ?? filled[0]).text };
}

// ---------------------------------------------------------------------------
// Key presses

const MODIFIERS = [
  ["ctrlKey", "Ctrl"],
  ["altKey", "Alt"],
  ["shiftKey", "Shift"],
  ["metaKey", "Cmd"],
] as const;
const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS"]);

/** The key dialog's text for a key press: held modifiers, then the key, joined by " + ". */
export function keyPressText(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): string {
  const parts: string[] = MODIFIERS.filter(([flag]) => e[flag]).map(([, name]) => name);
  if (!MODIFIER_KEYS.has(e.key)) parts.push(e.key);
  return parts.join(" + ");
}

/** The key dialog's text split back: the last part is the key, the rest modifiers. */
export function splitKeyText(text: string): { key: string; modifiers: string[] } | null {
  if (!text.trim()) return null;
  const parts = text.split(" + ");
  return { key: parts[parts.length - 1], modifiers: parts.slice(0, -1) };
}
