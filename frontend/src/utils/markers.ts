// Fill-in markers: the percent-sign codes in snippet content that the
// expansion engine replaces ("%filltext&name=who&default=Ann%", "%c%", ...).
//
// Three groups of functions, one per use:
// - writers, one per kind, that build a marker with its attributes in a fixed
//   order, and the reader, which takes a marker apart exactly as the engine
//   does (split at "&", each pair at its first "=", the first pair of a name
//   wins except the repeated "opt" and "modifier"; values verbatim);
// - the display form of the content editors, where each marker shows as
//   "{{label}}" and is written back unchanged (`getHighlightAbbr`,
//   `getEditorHighlightAbbr`, `replaceEditorHighlightAbbr`);
// - the simplified form of previews (`simplifyFillInContent`).
//
// The engine does not unescape values, so a "%" in a value would end the
// marker and a "&" would start another attribute. No escaping can carry them:
// the writers refuse such a value with a `MarkerValueError` naming the
// character, and never write a broken marker.

/** The type words the engine knows, in the order it tries them. */
export const MARKER_TYPES = ["filltext", "fillarea", "fillnote", "fillcheck", "fillmenu", "date", "clavier", "cv", "c", "s:"] as const;
export type MarkerType = (typeof MARKER_TYPES)[number];

/** The variable kind of each type word, as the engine names it in a `FillInVariable`. */
export const VARIABLE_KIND: Record<MarkerType, string> = {
  filltext: "text",
  fillarea: "area",
  fillnote: "note",
  fillcheck: "check",
  fillmenu: "menu",
  date: "date",
  clavier: "clavier",
  cv: "clipboard",
  c: "cursor",
  "s:": "snippet",
};

// The engine's pattern: "%", a type word, optionally "&" and at least one
// character other than "%", then "%". Alternatives are tried in order, so
// "cv" and "clavier" win over "c".
const ENGINE_PATTERN = /%(filltext|fillarea|fillnote|fillcheck|fillmenu|date|clavier|cv|c|s:)(?:&[^%]+)?%/gu;

export const CURSOR_MARKER = "%c%";
export const CLIPBOARD_MARKER = "%cv%";

// ---------------------------------------------------------------------------
// Writers

/** A name or value that no marker can hold. */
export class MarkerValueError extends Error {
  constructor(
    readonly attribute: string,
    readonly character: "%" | "&",
  ) {
    super(`The ${attribute} cannot contain "${character}": a fill-in marker has no way to hold it`);
    this.name = "MarkerValueError";
  }
}

function checked(attribute: string, value: string): string {
  for (const character of ["%", "&"] as const) {
    if (value.includes(character)) throw new MarkerValueError(attribute, character);
  }
  return value;
}

type Pair = [attribute: string, value: string | number | undefined | null];

// "%" type, then "&name=value" for each pair with a value, then "%".
function marker(type: MarkerType, pairs: Pair[]): string {
  let text = `%${type}`;
  for (const [attribute, value] of pairs) {
    if (value === undefined || value === null) continue;
    text += `&${attribute}=${typeof value === "number" ? String(value) : checked(attribute, value)}`;
  }
  return `${text}%`;
}

const nonEmpty = (value: string | undefined | null) => (value ? value : undefined);

export interface TextMarkerFields {
  name: string;
  /** Written when not empty. */
  default?: string;
  /** Pixels; written when set. */
  width?: number | null;
}

/** A single-line text field: "%filltext&name=…[&default=…][&width=…]%". */
export function writeTextMarker(f: TextMarkerFields): string {
  return marker("filltext", [["name", f.name], ["default", nonEmpty(f.default)], ["width", f.width]]);
}

/** A single-line note: "%fillnote&name=…[&default=…][&width=…]%". */
export function writeNoteMarker(f: TextMarkerFields): string {
  return marker("fillnote", [["name", f.name], ["default", nonEmpty(f.default)], ["width", f.width]]);
}

export interface AreaMarkerFields extends TextMarkerFields {
  /** Written when set. */
  rows?: number | null;
}

/** A multi-line field: "%fillarea&name=…[&default=…][&rows=…][&width=…]%". */
export function writeAreaMarker(f: AreaMarkerFields): string {
  return marker("fillarea", [["name", f.name], ["default", nonEmpty(f.default)], ["rows", f.rows], ["width", f.width]]);
}

export interface CheckMarkerFields {
  name: string;
  /** The text output when checked; written when not empty. */
  default?: string;
  /** The initial state; always written, "1" or "0". */
  isCheck: boolean;
  width?: number | null;
}

/** A check box: "%fillcheck&name=…[&default=…]&isCheck=1|0[&width=…]%". */
export function writeCheckMarker(f: CheckMarkerFields): string {
  return marker("fillcheck", [
    ["name", f.name],
    ["default", nonEmpty(f.default)],
    ["isCheck", f.isCheck ? "1" : "0"],
    ["width", f.width],
  ]);
}

export interface MenuMarkerFields {
  name: string;
  default?: string;
  /** A short text beside the menu; written when not empty. */
  info?: string;
  options: readonly string[];
  /** An optional menu writes "&isCheck=1". */
  optional?: boolean;
  width?: number | null;
}

/** A pop-up menu: "%fillmenu&name=…[&default=…][&info=…]{&opt=…}[&isCheck=1][&width=…]%". */
export function writeMenuMarker(f: MenuMarkerFields): string {
  return marker("fillmenu", [
    ["name", f.name],
    ["default", nonEmpty(f.default)],
    ["info", nonEmpty(f.info)],
    ...f.options.map((option): Pair => ["opt", option]),
    ["isCheck", f.optional ? "1" : undefined],
    ["width", f.width],
  ]);
}

export interface DateMarkerFields {
  format: string;
  /** A date locale code ("en", "zh-cn"); written when set. */
  lang?: string | null;
  /** Offset in days; written when set and not 0. */
  calc?: number | null;
}

/** A date: "%date&format=…[&lang=…][&calc=…]%". */
export function writeDateMarker(f: DateMarkerFields): string {
  return marker("date", [["format", f.format], ["lang", nonEmpty(f.lang)], ["calc", f.calc ? f.calc : undefined]]);
}

export interface KeyMarkerFields {
  /** A key name ("Tab", "ArrowUp", "a"). */
  key: string;
  /** Held with the key, in order ("Ctrl", "Shift"). */
  modifiers?: readonly string[];
}

/** A key press: "%clavier&key=…{&modifier=…}%". */
export function writeKeyMarker(f: KeyMarkerFields): string {
  return marker("clavier", [["key", f.key], ...(f.modifiers ?? []).map((m): Pair => ["modifier", m])]);
}

// ---------------------------------------------------------------------------
// Reader

export interface ParsedMarker {
  raw: string;
  type: MarkerType;
  /** The first value of each attribute, as written. */
  attributes: Record<string, string>;
  /** Every "opt" value, in order. */
  opts: string[];
  /** Every "modifier" value, in order. */
  modifiers: string[];
}

/** Takes one marker apart as the engine does; null when `raw` is not exactly one marker. */
export function parseMarker(raw: string): ParsedMarker | null {
  const match = new RegExp(`^${ENGINE_PATTERN.source}$`, "u").exec(raw);
  if (!match) return null;
  const parsed: ParsedMarker = { raw, type: match[1] as MarkerType, attributes: {}, opts: [], modifiers: [] };
  const pieces = raw.slice(1, -1).split("&").slice(1);
  for (const piece of pieces) {
    const equals = piece.indexOf("=");
    if (equals === -1) continue;
    const name = piece.slice(0, equals);
    const value = piece.slice(equals + 1);
    if (name === "opt") parsed.opts.push(value);
    else if (name === "modifier") parsed.modifiers.push(value);
    if (!Object.hasOwn(parsed.attributes, name)) parsed.attributes[name] = value;
  }
  return parsed;
}

export interface FoundMarker {
  marker: ParsedMarker;
  /** Character positions (code points, as the engine counts them) of the marker in the content. */
  start: number;
  end: number;
}

/** Every marker of the content, left to right, as the engine finds them. */
export function findMarkers(content: string): FoundMarker[] {
  const found: FoundMarker[] = [];
  let units = 0;
  let chars = 0;
  for (const match of content.matchAll(ENGINE_PATTERN)) {
    chars += Array.from(content.slice(units, match.index)).length;
    units = match.index;
    const start = chars;
    const length = Array.from(match[0]).length;
    found.push({ marker: parseMarker(match[0])!, start, end: start + length });
  }
  return found;
}

/** A marker's members as the engine reads them into a `FillInVariable`. */
export interface MarkerVariable {
  varType: string;
  name: string;
  default: string | null;
  width: number | null;
  rows: number | null;
  isCheck: boolean | null;
  options: string[] | null;
  info: string | null;
  format: string | null;
  lang: string | null;
  calc: number | null;
  key: string | null;
  modifiers: string[] | null;
}

// Decimal with an optional sign ("+" always, "-" when signed) within the range; else null.
function integer(text: string | undefined, min: number, max: number, signed: boolean): number | null {
  if (text === undefined || !(signed ? /^[+-]?[0-9]+$/ : /^\+?[0-9]+$/).test(text)) return null;
  const value = Number(text);
  return value >= min && value <= max && Number.isSafeInteger(value) ? value : null;
}

/** The typed reading of a parsed marker; `start` names a field without a name ("var_" and it). */
export function markerVariable(m: ParsedMarker, start = 0): MarkerVariable {
  const a = m.attributes;
  const text = (name: string) => (Object.hasOwn(a, name) ? a[name] : null);
  return {
    varType: VARIABLE_KIND[m.type],
    name: text("name") ?? `var_${start}`,
    default: text("default"),
    width: integer(a.width, 0, 0xffffffff, false),
    rows: integer(a.rows, 0, 0xffffffff, false),
    isCheck: Object.hasOwn(a, "isCheck") ? a.isCheck === "1" : null,
    options: m.type === "fillmenu" && m.opts.length > 0 ? m.opts : null,
    info: text("info"),
    format: text("format"),
    lang: text("lang"),
    calc: integer(a.calc, -0x80000000, 0x7fffffff, true),
    key: text("key"),
    modifiers: m.type === "clavier" && m.modifiers.length > 0 ? m.modifiers : null,
  };
}

// ---------------------------------------------------------------------------
// Display form of the content editors

// Wider than the engine's, case-insensitive, one line at a time: any text
// between two percent signs that starts with one of these words.
const DISPLAY_PATTERN = /%(?:fill|cv|clavier|date|c)[^%]*%/gi;
const PLACEHOLDER_PATTERN = /\{\{([^\n]*?)\}\}/g;

/** 1-based line, first column, line, column after the end (columns in UTF-16 units, as the editors count). */
export type EditorRange = [startLine: number, startColumn: number, endLine: number, endColumn: number];

export interface OccurrencePosition {
  /** 0-based column. */
  index: number;
  length: number;
  abbr: string;
  key: EditorRange;
}

/** One marker found by the display pattern. */
export interface FieldOccurrence extends OccurrencePosition {
  /** "row-index". */
  id: string;
  /** The text between the opening "%" and the first "&" (or the closing "%"). */
  type: string;
  /** 0-based line. */
  row: number;
  /** Where the placeholder that stands for the marker sits in the display form. */
  editor: OccurrencePosition;
}

/** The label a marker shows as: its name attribute, else its type. */
export function markerLabel(abbr: string): string {
  const named = /&name=([^&%]*)/.exec(abbr);
  return named ? named[1] : markerTypeText(abbr);
}

function markerTypeText(abbr: string): string {
  const body = abbr.slice(1, -1);
  const amp = body.indexOf("&");
  return amp === -1 ? body : body.slice(0, amp);
}

const placeholder = (label: string) => `{{${label}}}`;
const range = (row: number, index: number, length: number): EditorRange => [row + 1, index + 1, row + 1, index + length + 1];

/** Every marker of the content that the display pattern finds, line by line, left to right. */
export function getHighlightAbbr(content: string): FieldOccurrence[] {
  const occurrences: FieldOccurrence[] = [];
  content.split("\n").forEach((line, row) => {
    let shift = 0; // how much shorter the display line is up to here
    for (const match of line.matchAll(DISPLAY_PATTERN)) {
      const abbr = match[0];
      const index = match.index;
      const shown = placeholder(markerLabel(abbr));
      const editorIndex = index - shift;
      occurrences.push({
        id: `${row}-${index}`,
        type: markerTypeText(abbr),
        row,
        index,
        length: abbr.length,
        abbr,
        key: range(row, index, abbr.length),
        editor: { index: editorIndex, length: shown.length, abbr: shown, key: range(row, editorIndex, shown.length) },
      });
      shift += abbr.length - shown.length;
    }
  });
  return occurrences;
}

/** The display form of the content: each marker as "{{label}}", with the markers it stands for. */
export function getEditorHighlightAbbr(content: string): { content: string; occurrences: FieldOccurrence[] } {
  const occurrences = getHighlightAbbr(content);
  const shown = content
    .split("\n")
    .map((line) => line.replace(DISPLAY_PATTERN, (abbr) => placeholder(markerLabel(abbr))))
    .join("\n");
  return { content: shown, occurrences };
}

/**
 * The content behind a display form. A placeholder at the display position of
 * an occurrence with its label becomes that very marker; the other
 * placeholders with a known label take the next unused marker of that label
 * in order, and once those are used up a copy of the label's last marker
 * (a pasted placeholder duplicates its field). Other text in double braces
 * stays as it is.
 */
export function replaceEditorHighlightAbbr(display: string, occurrences: readonly FieldOccurrence[]): string {
  const byLabel = new Map<string, FieldOccurrence[]>();
  const atPosition = new Map<string, FieldOccurrence>();
  for (const o of occurrences) {
    const label = markerLabel(o.abbr);
    byLabel.set(label, [...(byLabel.get(label) ?? []), o]);
    atPosition.set(`${o.row}:${o.editor.index}:${label}`, o);
  }
  const lines = display.split("\n");
  const used = new Set<FieldOccurrence>();
  type Spot = { row: number; index: number; label: string; occurrence?: FieldOccurrence };
  const spots: Spot[] = [];
  lines.forEach((line, row) => {
    for (const match of line.matchAll(PLACEHOLDER_PATTERN)) {
      const label = match[1];
      const spot: Spot = { row, index: match.index, label };
      const exact = atPosition.get(`${row}:${match.index}:${label}`);
      if (exact && !used.has(exact)) {
        spot.occurrence = exact;
        used.add(exact);
      }
      spots.push(spot);
    }
  });
  for (const spot of spots) {
    if (spot.occurrence) continue;
    const candidates = byLabel.get(spot.label);
    if (!candidates) continue;
    const unused = candidates.find((o) => !used.has(o));
    if (unused) used.add(unused);
    spot.occurrence = unused ?? candidates[candidates.length - 1];
  }
  // Replace from the end of each line so that earlier indexes stay valid.
  for (let i = spots.length - 1; i >= 0; i--) {
    const { row, index, label, occurrence } = spots[i];
    if (!occurrence) continue;
    const line = lines[row];
    lines[row] = line.slice(0, index) + occurrence.abbr + line.slice(index + placeholder(label).length);
  }
  return lines.join("\n");
}

// ---------------------------------------------------------------------------
// Simplified form of previews

/**
 * Named text, note, area, check and menu markers as "{{name}}", dates as
 * "{{date}}", "%cv%" as "{{clipboard}}", "%c%" as "{{cursor}}", key presses as
 * "{{key:KEY}}" and "%s:NAME%" as "{{snippet:NAME}}", in that order.
 */
export function simplifyFillInContent(content: string): string {
  const byEngine = (types: MarkerType[], shown: (m: ParsedMarker) => string | null) => (text: string) =>
    text.replace(ENGINE_PATTERN, (raw) => {
      const m = parseMarker(raw)!;
      if (!types.includes(m.type)) return raw;
      return shown(m) ?? raw;
    });
  const steps: ((text: string) => string)[] = [
    byEngine(["filltext", "fillnote", "fillarea", "fillcheck", "fillmenu"], (m) =>
      Object.hasOwn(m.attributes, "name") ? `{{${m.attributes.name}}}` : null,
    ),
    byEngine(["date"], () => "{{date}}"),
    (text) => text.replaceAll(CLIPBOARD_MARKER, "{{clipboard}}"),
    (text) => text.replaceAll(CURSOR_MARKER, "{{cursor}}"),
    byEngine(["clavier"], (m) => `{{key:${m.attributes.key ?? ""}}}`),
    (text) => text.replace(/%s:([^%&]+)%/g, (_, name: string) => `{{snippet:${name}}}`),
  ];
  return steps.reduce((text, step) => step(text), content);
}
