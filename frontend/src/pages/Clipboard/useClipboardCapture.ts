// Clipboard capture: records every change of the system clipboard into the
// clipboard history, while the page runs (the window "clipboard" is only ever
// hidden, so that is as long as the program runs).
//
// Each change becomes one ClipboardItem. Changes are processed one at a time,
// in the order they came, from a queue of up to QUEUE_LIMIT waiting changes
// (past that the oldest waiting one is dropped, with a log line). A change
// that repeats the previous one within REPEAT_MS is skipped before the back
// end is asked; content the history already holds is moved to the top
// (`autoSort`) or left alone, never stored twice. The page hears of every
// item that was stored or moved, always as the store holds it.
//
// While the page writes the clipboard itself, capture is paused. Its end reads
// the clipboard once: a copy the user made meanwhile is recorded like any
// other, while the page's own write (the same value hash) is left alone; a
// write that pastes an entry is a use of it, which moves it to the top like
// a repeated copy (`autoSort`), through the store's duplicate lookup.
//
// The program's other writes that no history is to keep (an insertion's
// paste and the user's clipboard put back after it, a quick copy that
// records its entry itself) carry a mark, and are skipped unread.
//
// Images are stored as the path of the file the shell wrote (named by a
// digest of its pixels, so a repeated image is the same value), never as
// image data; their size limit takes the image's bytes.
//
// State shared by every use of the hook lives in this module, once per page.
// Everything runs on the page's event loop.

import { useEffect, useRef } from "react";
import { useEvent } from "../../bridge/events";
import {
  classifyText,
  findDuplicateClipboard,
  getClipboardConfig,
  hashClipboardValue,
  insertClipboardItem,
  onClipboardChange,
  startClipboardListening,
  updateClipboardItem,
  type ClipboardListener,
  type ClipboardSnapshot,
} from "../../services/clipboardService";
import type { ClipboardConfig, ClipboardItem } from "../../types/records";
import { newItemId } from "./itemId";

export const SETTINGS_TTL_MS = 5_000;
export const REPEAT_MS = 2_000;
export const STUCK_MS = 5_000;
export const QUEUE_LIMIT = 16;
const MEBIBYTE = 1_048_576;

/** What the page wrote to the clipboard itself: one of its items, or a text. */
export type OwnWrite = ClipboardItem | string;

interface QueuedChange {
  snapshot: ClipboardSnapshot;
  onNewItem: (item: ClipboardItem) => void;
  /** Set for the read that ends a pause: the page's own write, not to be recorded. */
  ownWrite?: OwnWrite;
  /** The entry the page's write pasted: a use of it. */
  used?: ClipboardItem;
}

const fresh = () => ({
  lastHash: "",
  lastHashTime: 0,
  processing: false,
  processingStart: 0,
  settings: null as ClipboardConfig | null,
  settingsTime: 0,
  queue: [] as QueuedChange[],
  /** Raised by every drain that starts; an older drain seeing a newer number stops. */
  run: 0,
});
const shared = fresh();

/** Forgets everything a page start would not know (the tests' fresh page). */
export function resetClipboardCapture(): void {
  Object.assign(shared, fresh());
}

const plainTextOfHtml = (html: string): string =>
  // Parsed into a detached document: nothing of it reaches the page.
  new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";

/** The size counted against `maxSize`, in characters (or the image's bytes). */
function measure(snapshot: ClipboardSnapshot): number {
  if (snapshot.files) return snapshot.files.value.join("").length;
  if (snapshot.image) return snapshot.image.count;
  return (snapshot.html ?? snapshot.rtf ?? snapshot.text)?.value.length ?? 0;
}

/** The item a change stands for, or null when it holds nothing worth storing. */
export function buildItem(snapshot: ClipboardSnapshot, settings: ClipboardConfig): ClipboardItem | null {
  const base = { id: newItemId(), favorite: false, createTime: new Date().toISOString(), hash: "" };
  const plain = snapshot.text?.value;
  if (snapshot.files) {
    const paths = snapshot.files.value;
    return { ...base, type: "files", group: "files", value: JSON.stringify(paths), search: paths.join(" ") };
  }
  if (snapshot.image) {
    const { value: path, width, height } = snapshot.image;
    return {
      ...base,
      type: "image",
      group: "image",
      value: path,
      path,
      search: plain ?? "",
      ...(typeof width === "number" ? { width } : {}),
      ...(typeof height === "number" ? { height } : {}),
    };
  }
  if (snapshot.html && !settings.copyPlain) {
    const html = snapshot.html.value;
    return { ...base, type: "html", group: "text", value: html, search: plain ?? html.replace(/<[^>]*>/g, " ") };
  }
  if (snapshot.rtf && !settings.copyPlain) {
    return { ...base, type: "rtf", group: "text", value: snapshot.rtf.value, search: plain ?? snapshot.rtf.value };
  }
  let text = plain;
  if (text === undefined && snapshot.html) text = plainTextOfHtml(snapshot.html.value);
  if (text === undefined) {
    if (snapshot.rtf) console.info("[Clipboard] Skipped an RTF copy without plain text");
    return null;
  }
  if (text.trim() === "") return null;
  const subtype = classifyText(text);
  return { ...base, type: "text", group: "text", value: text, search: text, ...(subtype ? { subtype } : {}) };
}

async function currentSettings(): Promise<ClipboardConfig> {
  if (shared.settings && Date.now() - shared.settingsTime < SETTINGS_TTL_MS) return shared.settings;
  shared.settings = await getClipboardConfig();
  shared.settingsTime = Date.now();
  return shared.settings;
}

/** The value capture builds from the clipboard once the page has written `written`. */
function ownValue(written: OwnWrite, settings: ClipboardConfig): string {
  if (typeof written === "string") return written;
  // Rich entries are written with their text as the plain part, which is what copyPlain keeps.
  const plainOnly = settings.copyPlain && (written.type === "html" || written.type === "rtf");
  return plainOnly ? written.search : written.value;
}

async function processChange({ snapshot, onNewItem, ownWrite, used }: QueuedChange): Promise<void> {
  if (snapshot.own) return;
  if (!snapshot.text && !snapshot.rtf && !snapshot.html && !snapshot.image && !snapshot.files) return;
  try {
    const settings = await currentSettings();
    if (settings.maxSize > 0 && measure(snapshot) / MEBIBYTE > settings.maxSize) return;
    const item = buildItem(snapshot, settings);
    if (!item) return;
    item.hash = hashClipboardValue(item.value);
    const own = ownWrite !== undefined && item.hash === hashClipboardValue(ownValue(ownWrite, settings));
    if (own && !used) return;
    const now = Date.now();
    if (!own && item.hash === shared.lastHash && now - shared.lastHashTime < REPEAT_MS) return;
    shared.lastHash = item.hash;
    shared.lastHashTime = now;

    // A paste from the page is looked up as the entry it was written from (maybe as plain text).
    const stored = await findDuplicateClipboard(own && used ? used.value : item.value);
    if (stored) {
      // The page's row is the stored one: a fresh id would name nothing in the store.
      if (!settings.autoSort) return;
      await updateClipboardItem(stored.id, { updateTime: true });
      onNewItem({ ...stored, createTime: new Date().toISOString() });
      return;
    }
    if (own) return; // the entry is no longer stored: the paste is no copy of the user's
    await insertClipboardItem(item);
    onNewItem(item);
  } catch (error) {
    console.error("[Clipboard] Failed to save:", error);
  }
}

/** Processes the waiting changes one at a time; a change stuck past STUCK_MS is given up. */
async function drain(): Promise<void> {
  if (shared.processing) {
    const ran = Date.now() - shared.processingStart;
    if (ran <= STUCK_MS) return; // the running drain takes the queue
    console.warn(`[Clipboard] Processing stuck for ${ran}ms, resetting`);
  }
  const run = ++shared.run;
  while (shared.run === run && shared.queue.length > 0) {
    const change = shared.queue.shift()!;
    shared.processing = true;
    shared.processingStart = Date.now();
    const safety = setTimeout(() => {
      if (shared.run !== run) return;
      console.warn("[Clipboard] Processing timeout, resetting globalProcessing");
      shared.processing = false;
      shared.processingStart = 0;
      void drain(); // a newer run: this one stops when its change answers
    }, STUCK_MS);
    try {
      await processChange(change);
    } finally {
      clearTimeout(safety);
    }
  }
  if (shared.run === run) {
    shared.processing = false;
    shared.processingStart = 0;
  }
}

export interface ClipboardCapture {
  /** Stops recording (around the page's own clipboard writes). */
  pause(): void;
  /**
   * Records again. Given what the page wrote, first reads the clipboard once,
   * so a copy the user made during the pause is recorded, unless the
   * clipboard still holds the page's write. Without it (a write that failed)
   * nothing is read. `used`: the write pasted that entry, a use of it.
   */
  resume(written?: OwnWrite, used?: ClipboardItem): void;
}

export function useClipboardCapture(options: { onNewItem?: (item: ClipboardItem) => void } = {}): ClipboardCapture {
  const enabled = useRef(false); // off until the settings have been read
  const paused = useRef(false);
  /** Raised by every pause: the end of an older pause does not end a newer one. */
  const pauses = useRef(0);
  const listener = useRef<ClipboardListener | null>(null);
  const alive = useRef(true);
  const onNewItem = useRef(options.onNewItem);
  onNewItem.current = options.onNewItem;

  const enqueue = (snapshot: ClipboardSnapshot, ownWrite?: OwnWrite, used?: ClipboardItem) => {
    if (!alive.current || !enabled.current) return;
    shared.queue.push({ snapshot, ownWrite, used, onNewItem: (item) => alive.current && onNewItem.current?.(item) });
    if (shared.queue.length > QUEUE_LIMIT) {
      shared.queue.shift();
      console.warn(`[Clipboard] More than ${QUEUE_LIMIT} changes waiting, dropped the oldest`);
    }
    void drain();
  };

  useEffect(() => {
    alive.current = true;
    const onChange = (snapshot: ClipboardSnapshot) => {
      if (!paused.current) enqueue(snapshot);
    };
    (async () => {
      try {
        enabled.current = (await getClipboardConfig()).enabled;
      } catch {
        enabled.current = true;
      }
      try {
        await startClipboardListening();
      } catch (error) {
        console.error("[Clipboard] Failed to start listening:", error);
      }
      try {
        // What was copied before the listener was in place is read once.
        const started = await onClipboardChange(onChange, { readNow: true });
        if (alive.current) listener.current = started;
        else started();
      } catch (error) {
        console.error("[Clipboard] Failed to register callback:", error);
      }
    })();
    return () => {
      alive.current = false;
      listener.current?.();
      listener.current = null;
    };
  }, []);

  useEvent<boolean>("clipboard-config-changed", (flag) => {
    enabled.current = Boolean(flag);
    shared.settings = null;
    console.log("[Clipboard] Config changed, enabled:", flag);
  });
  useEvent<ClipboardConfig>("clipboard-config-updated", (config) => {
    enabled.current = Boolean(config?.enabled);
    shared.settings = null;
    console.log("[Clipboard] Config updated, enabled:", config?.enabled);
  });

  const capture = useRef<ClipboardCapture>({
    pause: () => {
      paused.current = true;
      pauses.current++;
    },
    resume: (written, used) => {
      const pause = pauses.current;
      const reading = written === undefined ? undefined : listener.current?.readNow();
      if (!reading) {
        paused.current = false;
        return;
      }
      // The pause ends with this read: changes read before it are the page's own write
      // or covered by it, changes read after it are recorded as they come.
      reading.then(
        (snapshot) => {
          if (pause !== pauses.current) return; // a newer write reads for itself
          paused.current = false;
          enqueue(snapshot, written, used);
        },
        (error) => {
          if (pause === pauses.current) paused.current = false;
          console.error("[Clipboard] Failed to read the clipboard:", error);
        },
      );
    },
  });
  return capture.current;
}
