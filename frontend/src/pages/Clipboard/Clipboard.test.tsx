import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { sampleClipboardItems } from "../../../test/fake-clipboard.mjs";
import { installFakeBackend, type Harness } from "../../../test/harness";
import type { FakeTable } from "../../bridge/fake";
import { button, closeOverlays, shown } from "../../../test/settings";
import { createI18n } from "../../locales";
import type { ClipboardConfig, ClipboardItem } from "../../types/records";
import ClipboardPage, { OWN_WRITE_PAUSE_MS } from ".";
import { resetClipboardCapture } from "./useClipboardCapture";

const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

interface Page extends Harness {
  calls(cmd: string): Record<string, unknown>[];
  forget(): void;
  rows(): HTMLElement[];
  search(): HTMLInputElement;
  list(): HTMLElement;
  key(key: string, init?: KeyboardEventInit, target?: Element): boolean;
  copyElsewhere(text: string): Promise<void>;
  /** Waits for the first page of the current tab and query (300 ms debounce). */
  loaded(): Promise<void>;
}

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

/** `extra` replaces commands; given as a function, it gets the fake back end's own table to call through. */
async function openPage(
  options: { clipboardConfig?: Partial<ClipboardConfig>; clipboardItems?: ClipboardItem[]; clipboardCount?: number } = {},
  extra: Handlers | ((own: FakeTable) => Handlers) = {},
): Promise<Page> {
  let own: FakeTable = {};
  const late = (name: string) => (args: Record<string, unknown>) => own[name](args, undefined as never);
  const table = typeof extra === "function" ? extra(new Proxy({}, { get: (_t, name) => late(String(name)) }) as FakeTable) : extra;
  const harness = installFakeBackend(options, table as FakeTable, "clipboard");
  own = harness.backend.table as FakeTable;
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <ClipboardPage />
    </I18nextProvider>,
  );
  let from = 0;
  const page: Page = {
    ...harness,
    calls: (cmd) => harness.transport.calls.slice(from).filter((c) => c.cmd === cmd).map((c) => c.args),
    forget: () => void (from = harness.transport.calls.length),
    rows: () => screen.queryAllByTestId("clipboard-row"),
    search: () => screen.getByPlaceholderText("Search history...") as HTMLInputElement,
    list: () => screen.getByTestId("clipboard-list"),
    key: (key, init = {}, target = document.activeElement ?? document.body) => fireEvent.keyDown(target, { key, ...init }),
    copyElsewhere: async (text) => {
      harness.backend.state.clipboard = { text };
      harness.hub.deliver("clipboard://changed", null);
      await flush();
    },
    loaded: async () => {
      await waitFor(() => expect(screen.getByTestId("clipboard-list").dataset.state).not.toBe("loading"));
      await flush();
    },
  };
  await page.loaded();
  return page;
}

const texts = (page: Page) => page.rows().map((row) => row.querySelector(".clip-text")?.textContent);
const selectedIndex = (page: Page) => page.rows().findIndex((row) => row.classList.contains("clip-row-selected"));

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get() {
      return (this as HTMLElement).dataset?.testid === "clipboard-row" ? 71 : 0;
    },
  });
  // jsdom lays nothing out: the list gets a window's height, so the virtual list builds rows.
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get() {
      return (this as HTMLElement).dataset?.testid === "clipboard-list" ? 600 : 0;
    },
  });
  Object.defineProperty(Element.prototype, "clientWidth", {
    configurable: true,
    get() {
      return (this as HTMLElement).dataset?.testid === "clipboard-list" ? 400 : 0;
    },
  });
});
beforeEach(() => {
  resetClipboardCapture();
  window.localStorage.setItem("mirabelquill-language", '"en"');
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterEach(() => {
  closeOverlays();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("loading", () => {
  it("shows the first 50 with the stored total, then the rest as the list nears its end, then the end", async () => {
    const page = await openPage({ clipboardCount: 60 });
    expect(page.calls("get_clipboard_history")).toEqual([{ limit: 50, offset: 0, group: null, favoritesOnly: false }]);
    await waitFor(() => expect(screen.getByTestId("clipboard-total").textContent).toBe("60 items"));
    expect(texts(page)[0]).toBe("item 1");
    expect(shown()).toContain("Scroll to load more");
    page.forget();
    fireEvent.scroll(page.list());
    await flush();
    expect(page.calls("get_clipboard_history")).toEqual([{ limit: 50, offset: 50, group: null, favoritesOnly: false }]);
    expect(shown()).toContain("— End —");
    // A page keeping fewer than 50 was the last.
    fireEvent.scroll(page.list());
    await flush();
    expect(page.calls("get_clipboard_history")).toHaveLength(1);
  });

  it("keeps only image hits in the image tab, and counts with the tab and the query", async () => {
    const items = [
      { ...sampleClipboardItems(1)[0], id: "t", value: "cat text", search: "cat text" },
      { ...sampleClipboardItems(1)[0], id: "i", type: "image" as const, group: "image" as const, value: "/x/cat.png", search: "cat" },
    ];
    const page = await openPage({ clipboardItems: items });
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Images/ })));
    fireEvent.change(page.search(), { target: { value: "cat" } });
    await page.loaded();
    expect(page.calls("search_clipboard_history").at(-1)).toEqual({ query: "cat", limit: 50, offset: 0 });
    expect(page.rows().map((row) => row.dataset.id)).toEqual(["i"]);
    await waitFor(() => expect(page.calls("get_clipboard_count").at(-1)).toEqual({ group: "image", query: "cat" }));
  });

  it("never lets an overtaken load replace a newer list", async () => {
    let release: () => void = () => undefined;
    let holdNext = false;
    const page = await openPage({ clipboardCount: 3 }, (own) => ({
      get_clipboard_history: (args) => {
        const answer = own.get_clipboard_history(args, undefined as never);
        if (!holdNext) return answer;
        holdNext = false;
        return new Promise((resolve) => (release = () => resolve(answer)));
      },
    }));
    holdNext = true;
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Text/ })));
    await waitFor(() => expect(page.calls("get_clipboard_history")).toHaveLength(2));
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Files/ })));
    await page.loaded();
    expect(page.calls("get_clipboard_history").at(-1)).toMatchObject({ group: "files" });
    release();
    await flush();
    expect(page.rows()).toEqual([]);
    expect(shown()).toContain("No history yet");
  });
});

describe("keys", () => {
  it("picks entries with digits in the list, and types them in the search input", async () => {
    const page = await openPage({ clipboardCount: 3 });
    page.search().focus();
    expect(page.key("2")).toBe(true); // not prevented: typed
    expect(selectedIndex(page)).toBe(0);
    page.list().focus();
    expect(page.key("2")).toBe(false);
    expect(selectedIndex(page)).toBe(1);
  });

  it("switches tabs with Ctrl+3 from the search input, and batch mode with Escape before hiding", async () => {
    const page = await openPage({ clipboardCount: 2 });
    page.search().focus();
    page.key("3", { ctrlKey: true });
    expect(screen.getByRole("tab", { name: /Text/ }).getAttribute("aria-selected")).toBe("true");
    await page.loaded();
    page.key("b", { ctrlKey: true });
    page.search().focus();
    page.key(" ");
    page.key("a", { ctrlKey: true });
    expect(shown()).toContain("2 selected");
    page.key("Escape");
    expect(page.calls("hide_clipboard_window")).toEqual([]);
    expect(shown()).not.toContain("selected");
    page.key("Escape");
    await flush();
    expect(page.calls("hide_clipboard_window")).toHaveLength(1);
  });

  it.each([
    ["Enter with autoPaste double", "double", {}],
    ["Ctrl+Enter with autoPaste double", "double", { ctrlKey: true }],
    ["Enter with autoPaste single", "single", {}],
  ] as const)("pastes on %s: writes the entry, then hides and pastes", async (_name, autoPaste, init) => {
    const page = await openPage({ clipboardCount: 2, clipboardConfig: { autoPaste } });
    page.list().focus();
    page.key("ArrowDown");
    page.key("Enter", init);
    await flush();
    expect(page.backend.state.history.writes).toEqual([{ format: "text", text: "item 2" }]);
    expect(page.backend.state.history.windowCalls.map((c) => c.command)).toEqual(["run_and_toggle_clipboard_window"]);
  });

  it("deletes the highlighted last row and highlights the new last row", async () => {
    const page = await openPage({ clipboardCount: 3 });
    page.list().focus();
    page.key("ArrowUp"); // wraps to the last
    expect(selectedIndex(page)).toBe(2);
    page.key("Delete");
    await flush();
    expect(texts(page)).toEqual(["item 1", "item 2"]);
    expect(selectedIndex(page)).toBe(1);
    expect(page.backend.state.history.items.map((i) => i.value)).toEqual(["item 1", "item 2"]);
  });
});

describe("actions", () => {
  it("copies an entry, saying so once written, and does not take the copy back as new", async () => {
    const page = await openPage({ clipboardCount: 2 });
    page.list().focus();
    page.key("ArrowDown");
    page.key("c", { ctrlKey: true });
    await flush();
    expect(page.backend.state.history.writes).toEqual([{ format: "text", text: "item 2" }]);
    expect(shown()).toContain("Copied");
    await page.copyElsewhere("item 2");
    expect(page.backend.state.history.items).toHaveLength(2);
    expect(page.rows()).toHaveLength(2);
  });

  it.each([
    ["the page's own write alone records nothing and moves nothing", null, ["item 1", "item 2"]],
    ["a copy the user made during the pause is recorded once it ends", "copied elsewhere", ["copied elsewhere", "item 1", "item 2"]],
  ])("copies an entry: %s", async (_name, userCopy, expected) => {
    const page = await openPage({ clipboardCount: 2 });
    page.list().focus();
    page.key("ArrowDown");
    page.key("c", { ctrlKey: true });
    await flush();
    page.forget();
    if (userCopy) await page.copyElsewhere(userCopy);
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, OWN_WRITE_PAUSE_MS + 50)));
    await flush();
    expect(page.backend.state.history.items.map((item) => item.value)).toEqual(expected);
    expect(page.calls("update_clipboard_item")).toEqual([]);
  });

  it.each([
    ["copy", "plugin:clipboard-x|write_text", (p: Page) => p.key("c", { ctrlKey: true }), "Copy failed"],
    ["paste", "plugin:clipboard-x|write_text", (p: Page) => p.key("Enter"), "Paste failed"],
    ["favourite", "update_clipboard_item", (p: Page) => p.key("s", { ctrlKey: true }), "Could not change favorites"],
    ["delete", "delete_clipboard_item", (p: Page) => p.key("Delete"), "Delete failed"],
  ])("shows a failed %s and keeps the row as stored", async (_name, command, act_, message) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const page = await openPage({ clipboardCount: 2 }, {
      [command]: () => {
        throw "refused";
      },
    });
    page.list().focus();
    act_(page);
    await flush();
    expect(shown()).toContain(message);
    expect(page.rows().map((row) => row.dataset.id)).toEqual(["clip_00001", "clip_00002"]);
    expect(page.rows()[0].querySelector('[aria-label="Favorites"]')).not.toBeNull();
    expect(page.backend.state.history.windowCalls).toEqual([]);
    expect(error).toHaveBeenCalled();
  });

  it("edits a text entry, refusing a blank text, and shows a failed save", async () => {
    let fail = false;
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const page = await openPage({ clipboardCount: 1 }, (own) => ({
      update_clipboard_item: (args) => {
        if (fail) throw "disk full";
        return own.update_clipboard_item(args, undefined as never);
      },
    }));
    page.list().focus();
    page.key("e", { ctrlKey: true });
    const area = await waitFor(() => page.rows()[0].querySelector("textarea")!);
    fireEvent.change(area, { target: { value: "   " } });
    act(() => void fireEvent.click(button("Save")));
    await flush();
    expect(shown()).toContain("Content cannot be empty");
    fail = true;
    fireEvent.change(area, { target: { value: "changed" } });
    act(() => void fireEvent.click(button("Save")));
    await flush();
    expect(shown()).toContain("Save failed");
    expect(error).toHaveBeenCalledWith("[Clipboard] Edit failed:", "disk full");
    expect(page.backend.state.history.items[0].value).toBe("item 1");
    fail = false;
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });
    await flush();
    expect(page.backend.state.history.items[0]).toMatchObject({ value: "changed", search: "changed" });
    expect(texts(page)).toEqual(["changed"]);
  });

  it("offers no edit for an HTML entry", async () => {
    const [base] = sampleClipboardItems(1);
    const page = await openPage({ clipboardItems: [{ ...base, type: "html", value: "<b>x</b>", search: "x" }] });
    page.list().focus();
    page.key("e", { ctrlKey: true });
    await flush();
    expect(page.rows()[0].querySelector("textarea")).toBeNull();
    expect(page.rows()[0].querySelector('[aria-label="Edit"]')).toBeNull();
    expect(page.rows()[0].querySelector('[aria-label="Copy as Plain Text"]')).not.toBeNull();
  });

  it("removes an unfavourited row at once in the favourites tab", async () => {
    const items = sampleClipboardItems(2).map((i) => ({ ...i, favorite: true }));
    const page = await openPage({ clipboardItems: items });
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Favorites/ })));
    await page.loaded();
    page.list().focus();
    page.key("s", { ctrlKey: true });
    await flush();
    expect(page.rows().map((r) => r.dataset.id)).toEqual(["clip_00002"]);
    expect(shown()).toContain("Removed from favorites");
  });

  it("clears the history only after confirming, and shows a failed clear", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    const page = await openPage({ clipboardCount: 2 }, (own) => ({
      clear_clipboard_history: () => {
        if (fail) throw "locked";
        return own.clear_clipboard_history({}, undefined as never);
      },
    }));
    act(() => void fireEvent.click(button("Clear")));
    expect(shown()).toContain("Are you sure you want to clear all clipboard history?");
    expect(page.calls("clear_clipboard_history")).toEqual([]);
    await act(async () => void fireEvent.click(button("Confirm")));
    await flush();
    expect(shown()).toContain("Failed to clear");
    expect(page.rows()).toHaveLength(2);
    expect(error).toHaveBeenCalledWith("[Clipboard] Clear failed:", "locked");
    fail = false;
    act(() => void fireEvent.click(button("Clear")));
    await act(async () => void fireEvent.click(button("Confirm")));
    await flush();
    expect(page.rows()).toEqual([]);
    expect(page.backend.state.history.items).toEqual([]);
  });

  it("pins an image, and shows a pin the back end could not make", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const [base] = sampleClipboardItems(1);
    const image = { ...base, type: "image" as const, group: "image" as const, value: "/d/clipboard-images/a.png", path: "/d/clipboard-images/a.png", width: 64 };
    const page = await openPage({ clipboardItems: [image] });
    page.backend.state.capture.failing.create_pin_window = "Failed to create pin window";
    act(() => void fireEvent.click(page.rows()[0].querySelector('[aria-label="Pin to Desktop"]')!));
    await flush();
    expect(shown()).toContain("Pin failed");
    expect(error).toHaveBeenCalledWith("[Clipboard] Pin image failed:", "Failed to create pin window");
    expect(page.calls("create_pin_window")).toEqual([
      { imagePath: "/d/clipboard-images/a.png", width: 64, height: 300, originalPath: null },
    ]);
  });
});

describe("captured entries", () => {
  it("puts a new copy on top of the list, but not in the favourites tab or under a query", async () => {
    const page = await openPage({ clipboardCount: 1 });
    await page.copyElsewhere("fresh");
    expect(texts(page)).toEqual(["fresh", "item 1"]);
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Favorites/ })));
    await page.loaded();
    await page.copyElsewhere("not shown in favourites");
    expect(page.rows()).toEqual([]);
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /All/ })));
    fireEvent.change(page.search(), { target: { value: "item" } });
    await page.loaded();
    await page.copyElsewhere("item but typed later");
    expect(texts(page)).toEqual(["item 1"]);
  });

  it("shows a listed entry copied again as the one stored row, on top, which favourites the stored item", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const page = await openPage({ clipboardCount: 3 });
    await page.copyElsewhere("item 3");
    expect(page.rows().map((r) => r.dataset.id)).toEqual(["clip_00003", "clip_00001", "clip_00002"]);
    vi.setSystemTime(Date.now() + 3_000);
    await page.copyElsewhere("item 3");
    expect(page.rows().map((r) => r.dataset.id)).toEqual(["clip_00003", "clip_00001", "clip_00002"]);
    expect(page.backend.state.history.items).toHaveLength(3);
    page.list().focus();
    page.key("s", { ctrlKey: true });
    await flush();
    expect(page.backend.state.history.items.find((i) => i.id === "clip_00003")?.favorite).toBe(true);
  });
});

describe("batch mode", () => {
  it("selects a range with Shift, favourites a mixed selection wholly, and exports it in list order", async () => {
    const items = sampleClipboardItems(4);
    items[1].favorite = true;
    const page = await openPage({ clipboardItems: items });
    page.list().focus();
    page.key("b", { ctrlKey: true });
    act(() => void fireEvent.click(page.rows()[0]));
    act(() => void fireEvent.click(page.rows()[2], { shiftKey: true }));
    expect(shown()).toContain("3 selected");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Export Selected" })));
    await flush();
    const [saved] = page.backend.state.savedFiles;
    expect(saved).toMatchObject({ filterName: "JSON", extensions: ["json"] });
    expect(saved.defaultName).toMatch(/^clipboard-export-\d+\.json$/);
    expect(JSON.parse(saved.content as string).map((i: ClipboardItem) => i.id)).toEqual(["clip_00001", "clip_00002", "clip_00003"]);
    expect(saved.content).toContain('\n  {\n    "id"');
    expect(shown()).toContain("Exported 3 item(s)");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add to Favorites" })));
    await flush();
    expect(page.backend.state.history.items.map((i) => i.favorite)).toEqual([true, true, true, false]);
    expect(shown()).toContain("Added 3 item(s) to favorites");
  });
});

describe("thumbnails", () => {
  it("tries a failing image six more times, 500 ms apart, then offers a retry", async () => {
    const [base] = sampleClipboardItems(1);
    const page = await openPage({
      clipboardItems: [{ ...base, type: "image", group: "image", value: "/d/clipboard-images/late.png", path: "/d/clipboard-images/late.png" }],
    });
    vi.useFakeTimers();
    const sources: string[] = [];
    for (let attempt = 0; attempt <= 6; attempt++) {
      const img = page.rows()[0].querySelector("img")!;
      sources.push(img.getAttribute("src")!);
      act(() => void fireEvent.error(img));
      act(() => void vi.advanceTimersByTime(500));
    }
    expect(sources).toHaveLength(7);
    expect(sources[0]).toBe(`fake-asset://${encodeURIComponent("/d/clipboard-images/late.png")}`);
    expect(page.rows()[0].textContent).toContain("Load failed, click to retry");
    act(() => void fireEvent.click(screen.getByText("Load failed, click to retry")));
    expect(page.rows()[0].querySelector("img")).not.toBeNull();
  });
});
