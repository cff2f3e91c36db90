// What an open content editor knows about the fill-in markers behind its
// placeholders. The editor shows "{{label}}" for each marker; the book turns
// the shown text back into the content, each placeholder into the very
// marker it stands for:
// - markers are matched to placeholders by position first, then in order
//   among the placeholders of one label, so typing elsewhere, even on the
//   same line, keeps three "%c%" or two key presses each as written;
// - a placeholder the user adds (typed, pasted, inserted) with a known label
//   becomes a copy of the newest marker of that label, also once every marker
//   of that label has been deleted: the book keeps what it learnt for the
//   editor's life;
// - any other text in double braces is written unchanged.
// One book per editor instance; not shared between threads (a page has one).

import {
  getEditorHighlightAbbr,
  getHighlightAbbr,
  markerLabel,
  replaceEditorHighlightAbbr,
  type FieldOccurrence,
} from "../markers";

export class MarkerBook {
  private records: FieldOccurrence[] = [];
  /** Label to the newest marker learnt for it, oldest label first. */
  private readonly known = new Map<string, string>();

  /** Takes the content; answers its display form. */
  load(content: string): string {
    const { content: shown, occurrences } = getEditorHighlightAbbr(content);
    this.records = occurrences;
    for (const o of occurrences) this.remember(o.abbr);
    return shown;
  }

  /** Learns the markers of a text about to be inserted; answers its display form. */
  learn(text: string): string {
    const { content: shown, occurrences } = getEditorHighlightAbbr(text);
    for (const o of occurrences) this.remember(o.abbr);
    return shown;
  }

  /** The content behind a display form; the book then follows that content. */
  toContent(shown: string): string {
    const content = replaceEditorHighlightAbbr(shown, [...this.records, ...this.learnt()]);
    this.records = getHighlightAbbr(content);
    for (const o of this.records) this.remember(o.abbr);
    return content;
  }

  /** A field's marker changed in place: the occurrence now stands for `marker`. */
  replace(occurrence: FieldOccurrence, marker: string): void {
    const label = markerLabel(marker);
    const shown = `{{${label}}}`;
    this.records = this.records.map((o) =>
      o.id === occurrence.id
        ? { ...o, abbr: marker, length: marker.length, editor: { ...o.editor, abbr: shown, length: shown.length } }
        : o,
    );
    this.remember(marker);
  }

  /** The marker occurrences of the current content. */
  occurrences(): readonly FieldOccurrence[] {
    return this.records;
  }

  /** The occurrence whose placeholder covers a 1-based line and UTF-16 column. */
  occurrenceAt(line: number, column: number): FieldOccurrence | undefined {
    return this.records.find((o) => {
      const [l, start, , end] = o.editor.key;
      return l === line && column >= start && column < end;
    });
  }

  /** The newest marker behind a label, for an editor that cannot tell positions. */
  markerFor(label: string): string | undefined {
    return this.known.get(label);
  }

  private remember(marker: string): void {
    const label = markerLabel(marker);
    this.known.delete(label);
    this.known.set(label, marker);
  }

  // Known markers as occurrences at no position: they match only by label.
  private learnt(): FieldOccurrence[] {
    return [...this.known.values()].map((abbr) => ({
      id: "learnt",
      type: "",
      row: -1,
      index: -1,
      length: abbr.length,
      abbr,
      key: [0, 0, 0, 0],
      editor: { index: -1, length: 0, abbr: "", key: [0, 0, 0, 0] },
    }));
  }
}
