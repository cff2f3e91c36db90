// The snippet list's order: a stable sort by the first file's name (locale
// aware; a snippet without a first file counts as an empty name), or by the
// creation or change time.

import type { File, Snippet } from "../../types/records";
import type { SortConfig } from "../home/keys";

/** A list entry: the snippet, and its first file without the content. */
export type SnippetEntry = Snippet & { firstFile?: Omit<File, "content"> };

const collator = new Intl.Collator();

export function sortEntries(entries: readonly SnippetEntry[], sort: SortConfig): SnippetEntry[] {
  const keyed = entries.map((entry, index) => ({
    entry,
    index,
    text: entry.firstFile?.filename ?? "",
    time: sort.field === "filename" ? 0 : Date.parse(entry[sort.field] ?? "") || 0,
  }));
  const direction = sort.order === "asc" ? 1 : -1;
  keyed.sort((a, b) => {
    const order = sort.field === "filename" ? collator.compare(a.text, b.text) : a.time - b.time;
    return order !== 0 ? order * direction : a.index - b.index;
  });
  return keyed.map((k) => k.entry);
}

/** The file as a list entry carries it: everything but the content. */
export function withoutContent(file: File): Omit<File, "content"> {
  const { content: _content, ...rest } = file;
  return rest;
}
