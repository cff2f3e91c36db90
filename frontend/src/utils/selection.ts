// Selecting rows of a list with the mouse, as file managers do: Shift
// selects the range from the anchor, Ctrl (or Meta) adds or removes one row,
// a plain click selects one row, or clears the selection when that row was
// the only one selected.

export interface Selection {
  selected: string[];
  /** Where a range starts; "" when none. */
  anchor: string;
}

export interface Click {
  key: string;
  shift: boolean;
  /** Ctrl or Meta held. */
  toggle: boolean;
}

export type ClickKind = "range" | "added" | "removed" | "cleared" | "single";

/** The selection after a click; `order` is the rows as shown. */
export function clickSelection(current: Selection, click: Click, order: readonly string[]): Selection & { kind: ClickKind } {
  const { key } = click;
  if (click.shift && current.anchor) {
    const from = order.indexOf(current.anchor);
    const to = order.indexOf(key);
    if (from !== -1 && to !== -1) {
      const [low, high] = from <= to ? [from, to] : [to, from];
      return { selected: order.slice(low, high + 1), anchor: current.anchor, kind: "range" };
    }
  }
  if (click.toggle) {
    const present = current.selected.includes(key);
    return {
      selected: present ? current.selected.filter((k) => k !== key) : [...current.selected, key],
      anchor: key,
      kind: present ? "removed" : "added",
    };
  }
  if (current.selected.length === 1 && current.selected[0] === key) return { selected: [], anchor: "", kind: "cleared" };
  return { selected: [key], anchor: key, kind: "single" };
}
