// The capture page's pure rules: keys, remembered selections, window hover
// and the toolbar's place.
import { describe, expect, it, vi } from "vitest";
import { captureKeyAction, isKeyForField, type KeyContext, type KeyPress } from "./keys";
import type { Selection } from "./selection";
import { browseHistory, HISTORY_KEY, LAST_SELECTION_KEY, readHistory, reuseSelection, saveSelection } from "./selectionHistory";
import { toolbarPosition } from "./toolbarPlacement";
import { windowAt, windowLabel, type CapturableWindow } from "./windows";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  repeat: false,
  ...mods,
});
const adjusting: KeyContext = {
  dialogOpen: false,
  captureMode: "region",
  mode: "adjusting",
  hasSelection: true,
  boxUsable: true,
  hasWindowTarget: false,
  historyLength: 3,
};

describe("keys", () => {
  it.each([
    ["Shift pressed alone", press("Shift", { shiftKey: true }), adjusting, { type: "nextFormat" }],
    ["Shift held down (a repeat)", press("Shift", { shiftKey: true, repeat: true }), adjusting, null],
    ["Shift+D", press("D", { shiftKey: true }), adjusting, { type: "move", dx: 10, dy: 0 }],
    ["w", press("w"), adjusting, { type: "move", dx: 0, dy: -1 }],
    ["ArrowDown while selecting", press("ArrowDown"), { ...adjusting, mode: "selecting" }, null],
    ["Ctrl+A", press("a", { ctrlKey: true }), adjusting, { type: "fullscreen" }],
    ["Cmd+A", press("A", { metaKey: true }), adjusting, { type: "fullscreen" }],
    ["a", press("a"), adjusting, { type: "move", dx: -1, dy: 0 }],
    ["R in region mode", press("r"), adjusting, { type: "reuse" }],
    ["R in window mode", press("R"), { ...adjusting, captureMode: "window" }, null],
    ["Ctrl+R", press("r", { ctrlKey: true }), adjusting, null],
    ["C", press("c"), adjusting, { type: "copyColor" }],
    ["G on a usable region", press("g"), adjusting, { type: "gif" }],
    ["L on a usable region", press("L"), adjusting, { type: "scroll" }],
    ["G while selecting", press("g"), { ...adjusting, mode: "selecting" }, null],
    ["L in window mode", press("l"), { ...adjusting, captureMode: "window" }, null],
    ["[", press("["), adjusting, { type: "history", step: "previous" }],
    ["Meta+ArrowRight", press("ArrowRight", { metaKey: true }), adjusting, { type: "history", step: "next" }],
    ["] with no history", press("]"), { ...adjusting, historyLength: 0 }, null],
    ["] in window mode", press("]"), { ...adjusting, captureMode: "window" }, null],
    ["Enter on a usable box", press("Enter"), adjusting, { type: "edit" }],
    ["Enter on a small box", press("Enter"), { ...adjusting, boxUsable: false }, null],
    ["Enter over a window", press("Enter"), { ...adjusting, captureMode: "window", hasWindowTarget: true }, { type: "captureWindow" }],
    ["2", press("2"), adjusting, { type: "captureMode", mode: "window" }],
    ["Escape", press("Escape"), adjusting, { type: "exit", dialogOpen: false }],
    ["Escape with the dialog open", press("Escape"), { ...adjusting, dialogOpen: true }, { type: "exit", dialogOpen: true }],
    ["1 with the dialog open", press("1"), { ...adjusting, dialogOpen: true }, null],
  ] as [string, KeyPress, KeyContext, unknown][])("%s", (_name, key, context, action) => {
    expect(captureKeyAction(key, context)).toEqual(action);
  });

  it("leaves keys typed into fields and dialogs alone", () => {
    document.body.innerHTML = '<input id="i"><div role="dialog"><button id="b"></button></div><div contenteditable id="e"></div><div id="p"></div>';
    const el = (id: string) => document.getElementById(id);
    expect(isKeyForField(el("i"), null)).toBe(true);
    expect(isKeyForField(el("p"), el("b"))).toBe(true);
    expect(isKeyForField(el("e"), null)).toBe(true);
    expect(isKeyForField(el("p"), document.body)).toBe(false);
  });
});

describe("selection history", () => {
  const sel = (n: number): Selection => ({ startX: n, startY: n, endX: n + 20, endY: n + 20 });

  it("drops the oldest for the eleventh entry and remembers the last selection", () => {
    for (let n = 1; n <= 11; n++) saveSelection(sel(n));
    const history = readHistory();
    expect(history.map((s) => s.startX)).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    expect(JSON.parse(localStorage.getItem(LAST_SELECTION_KEY)!)).toEqual(sel(11));
  });

  it("browses from a fresh cursor: ] gives the oldest, [ the newest, and stops at the ends", () => {
    expect(browseHistory(-1, 3, "next")).toBe(0);
    expect(browseHistory(-1, 3, "previous")).toBe(2);
    expect(browseHistory(0, 3, "previous")).toBeNull();
    expect(browseHistory(2, 3, "next")).toBeNull();
    expect(browseHistory(1, 3, "next")).toBe(2);
    expect(browseHistory(-1, 0, "next")).toBeNull();
  });

  it("reuses the newest entry, else the last selection (saving it), else nothing", () => {
    expect(reuseSelection()).toBeNull();
    localStorage.setItem(LAST_SELECTION_KEY, JSON.stringify(sel(5)));
    expect(reuseSelection()).toEqual({ selection: sel(5), cursor: 0 });
    expect(readHistory()).toEqual([sel(5)]);
    saveSelection(sel(7));
    expect(reuseSelection()).toEqual({ selection: sel(7), cursor: 1 });
  });

  it("reads damaged storage as empty and logs a refused write", () => {
    localStorage.setItem(HISTORY_KEY, '[{"startX":1},"x"');
    expect(readHistory()).toEqual([]);
    localStorage.setItem(HISTORY_KEY, '[{"startX":1},{"startX":1,"startY":2,"endX":3,"endY":4}]');
    expect(readHistory()).toEqual([{ startX: 1, startY: 2, endX: 3, endY: 4 }]);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const full = { getItem: () => null, setItem: () => { throw new Error("quota"); }, removeItem: () => {} } as unknown as Storage;
    expect(saveSelection(sel(1), full)).toEqual({ history: [sel(1)], cursor: 0 });
    expect(error).toHaveBeenCalledWith("[Capture] Failed to save selection history to localStorage:", expect.any(Error));
  });
});

describe("window hover", () => {
  const win = (id: number, x: number, y: number, width: number, height: number, is_minimized = false): CapturableWindow => ({
    id,
    title: "",
    app_name: "app",
    x,
    y,
    width,
    height,
    is_minimized,
  });

  it("picks the smallest window under the pointer, never a minimised one, list order on ties", () => {
    const windows = [win(1, 0, 0, 1000, 800), win(2, 100, 100, 300, 200), win(3, 100, 100, 50, 50, true), win(4, 150, 150, 300, 200)];
    expect(windowAt(windows, 120, 120)?.id).toBe(2);
    expect(windowAt(windows, 200, 200)?.id).toBe(2);
    expect(windowAt(windows, 500, 320)?.id).toBe(1);
    expect(windowAt(windows, 1000, 10)).toBeNull();
    expect(windowLabel(windows[1])).toBe("app - Untitled (300×200)");
  });
});

describe("toolbar placement", () => {
  it.each([
    ["below the region, right-aligned", { left: 100, top: 100, width: 400, height: 200 }, { left: 200, top: 306 }],
    ["above when no room below", { left: 100, top: 500, width: 400, height: 250 }, { left: 200, top: 462 }],
    ["inside when no room above either", { left: 100, top: 0, width: 400, height: 768 }, { left: 200, top: 730 }],
    ["left-aligned when right alignment leaves the page", { left: 2, top: 100, width: 200, height: 100 }, { left: 6, top: 206 }],
    ["kept off the page's right edge", { left: 700, top: 100, width: 400, height: 100 }, { left: 718, top: 206 }],
  ])("%s", (_name, box, position) => {
    expect(toolbarPosition(box, 1024, 768, 300)).toEqual(position);
  });
});
