// Everything that touches the system clipboard and the clipboard history: the
// shell's clipboard facility as one snapshot per change, the history command
// wrappers with their defaults, the value hash, the text classifier, writing an
// item back, and loading an item's image for an <img>.

import { ClipboardFacility, type ClipboardImage } from "../bridge/clipboard";
import { bytesToBase64, Fs } from "../bridge/shell";
import { invoke, type Unlisten } from "../bridge/transport";
import type { ClipboardConfig, ClipboardGroup, ClipboardItem } from "../types/records";

export interface ClipboardSnapshot {
  /** The program's own passing write (an insertion's paste, a screenshot it records itself): not a copy. */
  own?: boolean;
  text?: { type: "text"; value: string; count: number };
  rtf?: { type: "rtf"; value: string; count: number };
  html?: { type: "html"; value: string; count: number };
  image?: ClipboardImage & { type: "image"; value: string; count: number };
  files?: { type: "files"; value: string[]; count: number };
}

export const startClipboardListening = () => ClipboardFacility.startListening();

/**
 * Reads every format the clipboard holds, in the order text, RTF, HTML, image,
 * files; a write the program marked as its own is not read at all. The mark is
 * looked at again at the end: when the program wrote meanwhile, what was read
 * may be part its write.
 */
export async function readClipboardSnapshot(): Promise<ClipboardSnapshot> {
  if (await ClipboardFacility.hasOwnMark()) return { own: true };
  const snapshot: ClipboardSnapshot = {};
  if (await ClipboardFacility.hasText()) {
    const value = await ClipboardFacility.readText();
    snapshot.text = { type: "text", value, count: value.length };
  }
  const countOr = (own: string) => snapshot.text?.count ?? own.length;
  if (await ClipboardFacility.hasRtf()) {
    const value = await ClipboardFacility.readRtf();
    snapshot.rtf = { type: "rtf", value, count: countOr(value) };
  }
  if (await ClipboardFacility.hasHtml()) {
    const value = await ClipboardFacility.readHtml();
    snapshot.html = { type: "html", value, count: countOr(value) };
  }
  if (await ClipboardFacility.hasImage()) {
    const image = await ClipboardFacility.readImage();
    snapshot.image = { ...image, type: "image", value: image.path, count: image.size };
  }
  if (await ClipboardFacility.hasFiles()) {
    const files = await ClipboardFacility.readFiles();
    snapshot.files = { type: "files", value: files.paths, count: files.size };
  }
  if (await ClipboardFacility.hasOwnMark()) return { own: true };
  return snapshot;
}

/** A running clipboard listener: call it to stop listening. */
export interface ClipboardListener extends Unlisten {
  /** Reads the clipboard once, in turn with the reads of the changes; resolves to that snapshot. */
  readNow(): Promise<ClipboardSnapshot>;
}

/**
 * Calls `handler` with a fresh snapshot on every change; resolves to the
 * listener, which stops it. Each snapshot is read whole before the next read
 * starts, so one copy's text is never paired with the next copy's HTML, and
 * the handler sees the changes in the order they came.
 *
 * With `readNow`, the clipboard is also read once as soon as the listener is
 * in place: a change announced before that (a copy made while the page was
 * still starting) reaches no listener, and would otherwise be missed.
 */
export async function onClipboardChange(
  handler: (snapshot: ClipboardSnapshot) => void,
  options: { beforeRead?: () => void; readNow?: boolean } = {},
): Promise<ClipboardListener> {
  let reads: Promise<unknown> = Promise.resolve();
  const inTurn = (beforeRead?: () => void): Promise<ClipboardSnapshot> => {
    const snapshot = reads.then(() => {
      beforeRead?.();
      return readClipboardSnapshot();
    });
    reads = snapshot.catch(() => undefined);
    return snapshot;
  };
  const read = () =>
    void inTurn(options.beforeRead)
      .then(handler)
      .catch((error) => console.error("[Clipboard] Failed to read the clipboard:", error));
  const stop = await ClipboardFacility.onChange(read);
  if (options.readNow) read();
  return Object.assign(() => stop(), { readNow: () => inTurn() });
}

// History commands.

/** group "all" (or none) asks for every group. */
export const getClipboardHistory = (
  limit: number,
  offset = 0,
  group: ClipboardGroup | "all" | null = "all",
  favoritesOnly = false,
) =>
  invoke<ClipboardItem[]>("get_clipboard_history", {
    limit,
    offset,
    group: group === "all" ? null : group,
    favoritesOnly,
  });
export const searchClipboardHistory = (query: string, limit: number, offset = 0) =>
  invoke<ClipboardItem[]>("search_clipboard_history", { query, limit, offset });
export const insertClipboardItem = (item: ClipboardItem) => invoke<void>("insert_clipboard_item", { item });
/** Members left undefined are not sent, and so not changed. */
export const updateClipboardItem = (
  id: string,
  changes: { favorite?: boolean; note?: string; updateTime?: boolean; value?: string; search?: string },
) => invoke<void>("update_clipboard_item", { id, ...changes });
export const deleteClipboardItem = (id: string) => invoke<void>("delete_clipboard_item", { id });
export const clearClipboardHistory = () => invoke<void>("clear_clipboard_history");
/** How many items the history holds (of a group, favourites only, or matching a query when given). */
export const getClipboardCount = (filter: { group?: ClipboardGroup; favoritesOnly?: boolean; query?: string } = {}) =>
  invoke<number>("get_clipboard_count", filter);
export const findDuplicateClipboard = (value: string) =>
  invoke<ClipboardItem | null>("find_duplicate_clipboard", { value });
export const getClipboardConfig = () => invoke<ClipboardConfig>("get_clipboard_config");
export const setClipboardConfig = (config: ClipboardConfig) => invoke<void>("set_clipboard_config", { config });
/** Resolves to the number of items removed. maxCount 0: no limit; maxDays 0: keep forever. */
export const cleanupClipboardHistory = (maxCount: number, maxDays: number) =>
  invoke<number>("cleanup_clipboard_history", { maxCount, maxDays });
export const hideClipboardWindow = () => invoke<void>("hide_clipboard_window");
export const runAndToggleClipboardWindow = () => invoke<void>("run_and_toggle_clipboard_window");
/** Pins an image to the desktop in a window of its own. */
export const createPinWindow = (pin: { imagePath: string; width: number; height: number; x?: number; y?: number }) =>
  invoke<void>("create_pin_window", { ...pin, originalPath: null });

/** Java-style 32-bit string hash of the UTF-16 units, absolute, 16 hex digits. */
export function hashClipboardValue(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = ((h << 5) - h + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(16).padStart(16, "0");
}

const EMAIL = /^[^\s@]+@[^\s@][^\s.@]*\.[^\s@]+$/;
const COLOR = /^#[0-9a-fA-F]{3,8}$/;

export function classifyText(text: string): "url" | "email" | "color" | "path" | undefined {
  if (/^https?:\/\//.test(text)) return "url";
  if (EMAIL.test(text)) return "email";
  if (COLOR.test(text)) return "color";
  if (text.startsWith("/") || /^[A-Z]:\\/.test(text)) return "path";
  return undefined;
}

/** Writes a stored item back to the system clipboard according to its type. */
export async function writeItemToClipboard(item: ClipboardItem): Promise<void> {
  switch (item.type) {
    case "text":
      return ClipboardFacility.writeText(item.value);
    case "rtf":
      return ClipboardFacility.writeRtf(item.value, item.search);
    case "html":
      return ClipboardFacility.writeHtml(item.value, item.search);
    case "image": {
      if (item.path) return ClipboardFacility.writeImage({ path: item.path });
      if (item.value.startsWith("data:")) {
        const comma = item.value.indexOf(",");
        return ClipboardFacility.writeImage({ base64: comma === -1 ? item.value : item.value.slice(comma + 1) });
      }
      return ClipboardFacility.writeImage({ base64: item.value });
    }
    case "files": {
      const paths: unknown = JSON.parse(item.value);
      if (!Array.isArray(paths) || !paths.every((p) => typeof p === "string")) {
        throw new Error("A files item's value is not a JSON list of paths");
      }
      return ClipboardFacility.writeFiles(paths);
    }
    default:
      throw new Error(`Unknown clipboard item type: ${String((item as { type: unknown }).type)}`);
  }
}

/** Resolves when the page is idle or after `timeoutMs`, whichever comes first. */
export function waitForIdle(timeoutMs = 100): Promise<void> {
  return new Promise((resolve) => {
    if (typeof window.requestIdleCallback === "function") {
      window.requestIdleCallback(() => resolve(), { timeout: timeoutMs });
    } else {
      setTimeout(resolve, timeoutMs);
    }
  });
}

const MEDIA_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
};

const DATA_URL = /^data:[^;]+;base64,(.+)$/;

/**
 * Something an <img> can show for an item's image source: web and data
 * addresses as they are, files as data addresses. Retries while the file is
 * missing or empty (the facility may still be writing it); never fails.
 */
export async function loadImageSource(source: string, attempts = 25): Promise<string | undefined> {
  if (source.startsWith("http")) return source;
  if (source.startsWith("data:")) {
    const match = DATA_URL.exec(source);
    return match && match[1].length > 100 ? source : undefined;
  }
  const dot = source.lastIndexOf(".");
  const extension = (dot === -1 ? source : source.slice(dot + 1)).toLowerCase();
  for (let attempt = 0; attempt < attempts; attempt++) {
    try {
      if (await Fs.exists(source)) {
        if (extension === "lz4") return await invoke<string>("read_image_as_png_base64", { path: source });
        const bytes = await Fs.readFile(source);
        if (bytes.length > 0) return `data:${MEDIA_TYPES[extension] ?? "image/png"};base64,${bytesToBase64(bytes)}`;
      }
    } catch {
      // A failed read counts as one attempt, like a missing file.
    }
    await waitForIdle();
  }
  return undefined;
}
