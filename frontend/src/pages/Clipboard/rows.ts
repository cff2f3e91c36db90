// The clipboard window's pure rules: which entries a tab keeps, where a
// captured entry goes, the highlight of a query in an entry's text, the
// estimated row heights of the virtual list, the thumbnail's source and the
// highlight after a deletion.

import type { ClipboardItem } from "../../types/records";

export type Tab = "all" | "favorite" | "text" | "image" | "files";
export const TABS: readonly Tab[] = ["all", "favorite", "text", "image", "files"];
export const PAGE_SIZE = 50;

/** The list request of a tab: the history's group and the favourites flag. */
export const tabRequest = (tab: Tab) => ({
  group: tab === "all" || tab === "favorite" ? null : tab,
  favoritesOnly: tab === "favorite",
});

/** The hits of a search that the tab shows. */
export function keepForTab(items: ClipboardItem[], tab: Tab): ClipboardItem[] {
  if (tab === "all") return items;
  if (tab === "favorite") return items.filter((item) => item.favorite);
  return items.filter((item) => item.group === tab);
}

/** The text a row shows and an edit starts from. */
export const shownText = (item: ClipboardItem): string => item.search || item.value;

/**
 * The list after capture stored or moved `item`: the row with its id goes to
 * the top with the item's time, or the item becomes a new top row. Rows are
 * matched by id only: the page's value hash is not the store's.
 */
export function mergeCaptured(entries: ClipboardItem[], item: ClipboardItem): ClipboardItem[] {
  const at = entries.findIndex((entry) => entry.id === item.id);
  if (at === -1) return [item, ...entries];
  const moved = { ...entries[at], createTime: item.createTime };
  return [moved, ...entries.slice(0, at), ...entries.slice(at + 1)];
}

/** Whether a captured entry may be merged into the list as it stands. */
export function acceptsCaptured(
  item: ClipboardItem,
  view: { tab: Tab; activeQuery: string; loading: boolean; copying: boolean; lastCopyEnd: number },
  now: number,
  copyQuietMs = 1_000,
): boolean {
  if (view.copying || now - view.lastCopyEnd < copyQuietMs) return false;
  if (view.loading || view.activeQuery !== "") return false;
  if (view.tab === "favorite") return false;
  return view.tab === "all" || item.group === view.tab;
}

export interface HighlightPart {
  text: string;
  hit: boolean;
}

/** The shown part of `text` for `query`, split into plain and matching parts. */
export function highlightParts(text: string, query: string): HighlightPart[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [{ text, hit: false }];
  const at = text.toLowerCase().indexOf(needle);
  if (at === -1) return [{ text, hit: false }];
  let start = 0;
  let prefix = "";
  if (at > 80) {
    start = at - 40;
    prefix = "...";
  }
  let end = text.length;
  let suffix = "";
  if (text.length > 200) {
    end = Math.min(text.length, at + query.length + 100);
    if (end < text.length) suffix = "...";
  }
  const shown = text.slice(start, end);
  const parts: HighlightPart[] = [];
  if (prefix) parts.push({ text: prefix, hit: false });
  const lower = shown.toLowerCase();
  let from = 0;
  for (let hit = lower.indexOf(needle); hit !== -1; hit = lower.indexOf(needle, hit + needle.length)) {
    if (hit > from) parts.push({ text: shown.slice(from, hit), hit: false });
    parts.push({ text: shown.slice(hit, hit + needle.length), hit: true });
    from = hit + needle.length;
  }
  if (from < shown.length) parts.push({ text: shown.slice(from), hit: false });
  if (suffix) parts.push({ text: suffix, hit: false });
  return parts;
}

/** The estimated height of a row before it is measured. */
export function estimateRowHeight(item: ClipboardItem): number {
  const base = 51;
  if (item.type === "image") return base + 120;
  if (item.type === "files") {
    const paths = (item.value.match(/,/g)?.length ?? 0) + 1;
    return base + 28 * Math.ceil(paths / 3);
  }
  const lines = shownText(item).split("\n").length;
  return base + 20 * Math.min(3, lines);
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "ico", "avif", "apng", "tiff", "tif"]);

export type ThumbnailSource = { kind: "url"; url: string } | { kind: "file"; path: string } | { kind: "name"; name: string };

/** Where a thumbnail comes from: an address, a local image file, or only a name to show. */
export function thumbnailSource(item: ClipboardItem): ThumbnailSource {
  const source = item.path || item.value;
  if (source.startsWith("data:") || source.startsWith("http")) return { kind: "url", url: source };
  const dot = source.lastIndexOf(".");
  const extension = dot === -1 ? "" : source.slice(dot + 1).toLowerCase();
  if (IMAGE_EXTENSIONS.has(extension)) return { kind: "file", path: source };
  return { kind: "name", name: source.split("/").pop() || "image" };
}

/** The file names of a files entry, one tag each. */
export function fileNames(item: ClipboardItem): string[] {
  try {
    const paths: unknown = JSON.parse(item.value);
    if (Array.isArray(paths)) return paths.map((path) => String(path).split("/").pop() || String(path));
  } catch {
    // Shown as one name below.
  }
  return [item.value];
}

/** The highlighted row after the row at `deleted` left a list of `lengthBefore` rows. */
export function highlightAfterDelete(selected: number, deleted: number, lengthBefore: number): number {
  if (lengthBefore <= 1) return 0;
  if (deleted < selected) return Math.max(0, selected - 1);
  if (deleted === selected && selected === lengthBefore - 1) return lengthBefore - 2;
  return selected;
}

/** The ids of the rows from `anchor` to `index`, both included. */
export function rangeIds(entries: ClipboardItem[], anchor: number, index: number): string[] {
  const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
  return entries.slice(from, to + 1).map((entry) => entry.id);
}
