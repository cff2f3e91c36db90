import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Harness } from "../../../test/harness";
import type { ClipboardConfig, ClipboardItem } from "../../types/records";
import { ITEM_ID_LENGTH, newItemId } from "./itemId";
import { resetClipboardCapture, useClipboardCapture, type ClipboardCapture } from "./useClipboardCapture";

/** Lets every pending call finish (the fake back end answers in microtasks). */
const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

interface Page extends Harness {
  added: ClipboardItem[];
  capture: ClipboardCapture;
  /** Puts `formats` on the clipboard and tells the page it changed. */
  copy(formats: Record<string, unknown>): Promise<void>;
  calls(cmd: string): Record<string, unknown>[];
}

async function startPage(
  options: { clipboardConfig?: Partial<ClipboardConfig>; clipboardItems?: ClipboardItem[]; clipboard?: Record<string, unknown> } = {},
  extra = {},
): Promise<Page> {
  const harness = installFakeBackend(options, extra, "clipboard");
  if (options.clipboard) harness.backend.state.clipboard = options.clipboard;
  const added: ClipboardItem[] = [];
  let capture: ClipboardCapture | null = null;
  function Host() {
    capture = useClipboardCapture({ onNewItem: (item) => added.push(item) });
    return null;
  }
  render(<Host />);
  await flush();
  return {
    ...harness,
    added,
    capture: capture!,
    copy: async (formats) => {
      harness.backend.state.clipboard = formats;
      harness.hub.deliver("clipboard://changed", null);
      await flush();
    },
    calls: (cmd) => harness.transport.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
}

const stored = (page: Page) => page.backend.state.history.items;

beforeEach(() => {
  resetClipboardCapture();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2026-12-17T12:00:00.000Z"));
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("clipboard capture", () => {
  it("draws ids of 21 characters from the URL-safe alphabet", () => {
    const ids = Array.from({ length: 50 }, newItemId);
    for (const id of ids) expect(id).toMatch(new RegExp(`^[A-Za-z0-9_-]{${ITEM_ID_LENGTH}}$`));
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("records a copy made before it listened (while the page was starting), once", async () => {
    const page = await startPage({ clipboard: { text: "copied at start" } });
    expect(stored(page).map((item) => item.value)).toEqual(["copied at start"]);
    expect(page.added.map((item) => item.id)).toEqual([stored(page)[0].id]);

    resetClipboardCapture();
    const again = await startPage({ clipboard: { text: "copied at start" }, clipboardItems: stored(page) });
    expect(stored(again)).toHaveLength(1);
  });

  it("stores a copy once, and the same text again within two seconds not at all", async () => {
    const page = await startPage();
    await page.copy({ text: "https://example.org/a" });
    vi.setSystemTime(Date.now() + 1_500);
    await page.copy({ text: "https://example.org/a" });
    expect(page.calls("find_duplicate_clipboard")).toHaveLength(1);
    expect(stored(page)).toHaveLength(1);
    expect(stored(page)[0]).toMatchObject({ type: "text", group: "text", subtype: "url", value: "https://example.org/a", favorite: false });
    expect(page.added.map((item) => item.id)).toEqual([stored(page)[0].id]);
  });

  it.each([
    ["#A1B", { text: "#A1B" }, { type: "text", value: "#A1B", subtype: "color" }],
    ["a web copy with plain text, copyPlain on", { html: "<b>bold</b> text", text: "bold text" }, { type: "text", value: "bold text", search: "bold text" }],
    ["HTML alone, copyPlain on: its text", { html: "<p>only <i>html</i></p>" }, { type: "text", value: "only html" }],
    ["a web copy, copyPlain off", { html: "<b>x</b>", text: "x" }, { type: "html", value: "<b>x</b>", search: "x" }, false],
    ["HTML alone, copyPlain off", { html: "<b>x</b>y" }, { type: "html", search: " x y" }, false],
    ["RTF with text, copyPlain off", { rtf: "{\\rtf1 r}", text: "r" }, { type: "rtf", value: "{\\rtf1 r}", search: "r" }, false],
    ["several files", { files: { paths: ["/a/one.txt", "/b/two.txt"], size: 20 } }, { type: "files", group: "files", value: '["/a/one.txt","/b/two.txt"]', search: "/a/one.txt /b/two.txt" }],
    ["an image: its file's path", { image: { path: "/data/clipboard-images/ab12.png", size: 2048, width: 4, height: 3 }, text: "caption" },
      { type: "image", group: "image", value: "/data/clipboard-images/ab12.png", path: "/data/clipboard-images/ab12.png", width: 4, height: 3, search: "caption" }],
  ])("stores %s as its item", async (_name, clipboard, expected, copyPlain = true) => {
    const page = await startPage({ clipboardConfig: { copyPlain } });
    await page.copy(clipboard);
    expect(stored(page)).toEqual([expect.objectContaining(expected)]);
  });

  it.each([
    ["blank HTML alone, copyPlain on", { html: "<p> </p>" }, { copyPlain: true }],
    ["RTF alone, copyPlain on", { rtf: "{\\rtf1 r}" }, { copyPlain: true }],
    ["an empty clipboard", {}, {}],
    ["a text over maxSize 1", { text: "x".repeat(1_048_577) }, { maxSize: 1 }],
    ["a 2 MB image over maxSize 1", { image: { path: "/data/clipboard-images/big.png", size: 2 * 1_048_576 } }, { maxSize: 1 }],
  ])("skips %s", async (_name, clipboard, settings) => {
    const page = await startPage({ clipboardConfig: settings });
    await page.copy(clipboard);
    expect(stored(page)).toEqual([]);
    expect(page.added).toEqual([]);
  });

  it("applies no limit with maxSize 0", async () => {
    const page = await startPage({ clipboardConfig: { maxSize: 0 } });
    await page.copy({ text: "x".repeat(1_048_577) });
    expect(stored(page)).toHaveLength(1);
  });

  it("moves a stored entry copied again after 3 s to the top, handing over the stored item", async () => {
    const old: ClipboardItem = {
      id: "stored_1", type: "text", value: "hello", search: "hello", group: "text", favorite: false,
      createTime: "2026-12-01T00:00:00.000Z", hash: "storehash",
    };
    const other = { ...old, id: "stored_2", value: "newer", search: "newer", createTime: "2026-12-02T00:00:00.000Z" };
    const page = await startPage({ clipboardItems: [other, old] });
    await page.copy({ text: "hello" });
    vi.setSystemTime(Date.now() + 3_000);
    await page.copy({ text: "hello" });
    expect(stored(page).map((item) => item.id)).toEqual(["stored_1", "stored_2"]);
    expect(page.added.map((item) => item.id)).toEqual(["stored_1", "stored_1"]);
    expect(page.added[1].createTime).toBe("2026-12-17T12:00:03.000Z");
    expect(page.calls("insert_clipboard_item")).toEqual([]);
  });

  it("leaves the store and the page alone for a stored entry when autoSort is off", async () => {
    const old: ClipboardItem = {
      id: "stored_1", type: "text", value: "hello", search: "hello", group: "text", favorite: false,
      createTime: "2026-12-01T00:00:00.000Z", hash: "h",
    };
    const page = await startPage({ clipboardConfig: { autoSort: false }, clipboardItems: [old] });
    await page.copy({ text: "hello" });
    expect(page.calls("update_clipboard_item")).toEqual([]);
    expect(page.calls("insert_clipboard_item")).toEqual([]);
    expect(page.added).toEqual([]);
  });

  it("records nothing while switched off, and the next copy once switched on", async () => {
    const page = await startPage({ clipboardConfig: { enabled: false } });
    await page.copy({ text: "one" });
    page.hub.deliver("clipboard-config-changed", true);
    await flush();
    await page.copy({ text: "two" });
    expect(stored(page).map((item) => item.value)).toEqual(["two"]);
    page.hub.deliver("clipboard-config-updated", { enabled: false });
    await flush();
    await page.copy({ text: "three" });
    expect(stored(page).map((item) => item.value)).toEqual(["two"]);
  });

  const htmlEntry: ClipboardItem = {
    id: "stored_html", type: "html", value: "<b>rich</b>", search: "rich", group: "text", favorite: false,
    createTime: "2026-12-01T00:00:00.000Z", hash: "h",
  };
  // The page's own write is never stored anew; a paste of an entry is a use of it.
  const pasted = { used: htmlEntry };
  it.each([
    ["its own text: nothing", "own write", {}, [{ text: "own write" }], [], []],
    ["its own HTML entry, kept as text under copyPlain: nothing", htmlEntry, {}, [{ html: "<b>rich</b>", text: "rich" }], [], []],
    ["its own HTML entry, kept whole: nothing", htmlEntry, { copyPlain: false }, [{ html: "<b>rich</b>", text: "rich" }], [], []],
    ["a pasted HTML entry: the entry moves up", htmlEntry, pasted, [{ html: "<b>rich</b>", text: "rich" }], [], ["stored_html"]],
    ["a pasted entry written as plain text: the entry moves up", "rich", pasted, [{ text: "rich" }], [], ["stored_html"]],
    ["a pasted entry with autoSort off: nothing", htmlEntry, { ...pasted, autoSort: false }, [{ html: "<b>rich</b>", text: "rich" }], [], []],
    ["a copy the user made after the page's write: the copy", "own write", {}, [{ text: "own write" }, { text: "user copy" }], ["user copy"], []],
  ])("reads the clipboard once when a pause for the page's write ends and records %s", async (_name, written, options, changes, expected, moved) => {
    const { used, ...settings } = options as { used?: ClipboardItem } & Partial<ClipboardConfig>;
    const page = await startPage({ clipboardConfig: settings, clipboardItems: [htmlEntry] });
    page.capture.pause();
    for (const change of changes) await page.copy(change);
    expect(page.calls("find_duplicate_clipboard")).toEqual([]);
    page.capture.resume(written, used);
    await flush();
    expect(stored(page).map((item) => item.value)).toEqual([...expected, "<b>rich</b>"]);
    expect(page.calls("update_clipboard_item").map((call) => call.id)).toEqual(moved);
    await page.copy({ text: "next copy" });
    expect(stored(page)[0].value).toBe("next copy");
  });

  it("skips the program's marked writes unread, and still records the user's copy after one", async () => {
    const page = await startPage();
    const reads = page.transport.calls.length;
    await page.copy({ ownMark: true, text: "expansion content" });
    expect(page.transport.calls.slice(reads).map((call) => call.cmd)).toEqual(["plugin:clipboard-x|has_own_mark"]);
    await page.copy({ text: "user copy" });
    expect(stored(page).map((item) => item.value)).toEqual(["user copy"]);
  });

  it("ends a pause for a write that failed without reading", async () => {
    const page = await startPage({ clipboard: { text: "before" } });
    vi.setSystemTime(Date.now() + 3_000); // past the repeat window: a read would move "before" to the top
    page.capture.pause();
    page.capture.resume();
    await flush();
    expect(page.calls("find_duplicate_clipboard")).toHaveLength(1); // the read at start only
    expect(page.calls("update_clipboard_item")).toEqual([]);
  });

  it("stores two copies made while the first is still being stored, in order", async () => {
    let release: () => void = () => undefined;
    let held = true;
    const page = await startPage({}, {
      insert_clipboard_item: (args: Record<string, unknown>, ctx: unknown) => {
        const insert = () => page.backend.table.insert_clipboard_item(args, ctx as never);
        if (!held) return insert();
        held = false;
        return new Promise((resolve) => (release = () => resolve(insert())));
      },
    });
    await page.copy({ text: "first" });
    await page.copy({ text: "second" });
    await page.copy({ text: "third" });
    expect(stored(page)).toEqual([]);
    release();
    await flush();
    expect(page.added.map((item) => item.value)).toEqual(["first", "second", "third"]);
    expect(page.calls("insert_clipboard_item").map((args) => (args.item as ClipboardItem).value)).toEqual(["first", "second", "third"]);
  });

  it("reads each change whole before the next one, keeping the order of the copies", async () => {
    let release: () => void = () => undefined;
    let first = true;
    const page = await startPage({}, {
      "plugin:clipboard-x|read_text": () => {
        const text = page.backend.state.clipboard.text;
        if (!first) return text;
        first = false;
        return new Promise((resolve) => (release = () => resolve(text)));
      },
    });
    await page.copy({ text: "first" });
    await page.copy({ text: "second" });
    release();
    await flush();
    expect(page.calls("insert_clipboard_item").map((args) => (args.item as ClipboardItem).value)).toEqual(["first", "second"]);
  });

  it("logs a failed save and stays ready for the next copy", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    const page = await startPage({}, {
      insert_clipboard_item: (args: Record<string, unknown>, ctx: unknown) => {
        if (fail) {
          fail = false;
          throw "Database error: disk full";
        }
        return page.backend.table.insert_clipboard_item(args, ctx as never);
      },
    });
    await page.copy({ text: "lost" });
    await page.copy({ text: "kept" });
    expect(error).toHaveBeenCalledWith("[Clipboard] Failed to save:", "Database error: disk full");
    expect(stored(page).map((item) => item.value)).toEqual(["kept"]);
  });
});
