import { describe, expect, it } from "vitest";
import type { ClipboardItem } from "../../types/records";
import { estimateRowHeight, highlightAfterDelete, highlightParts, keepForTab, mergeCaptured, thumbnailSource } from "./rows";

const item = (over: Partial<ClipboardItem>): ClipboardItem => ({
  id: "i", type: "text", value: "", search: "", group: "text", favorite: false, createTime: "2026-12-01T00:00:00.000Z", hash: "h", ...over,
});

/** The shown text with the hits in brackets. */
const marked = (text: string, query: string) =>
  highlightParts(text, query).map((part) => (part.hit ? `[${part.text}]` : part.text)).join("");

describe("search highlight", () => {
  const far = `${"a".repeat(90)}needle${"b".repeat(150)}`;
  it.each([
    ["every case-insensitive hit", "Foo foo FOO", " foo ", "[Foo] [foo] [FOO]"],
    ["a text without the query, unchanged", "nothing here", "zz", "nothing here"],
    ["a blank query, unchanged", "text", "  ", "text"],
    ["markup as text", "a <b>bold</b> word", "<b>", "a [<b>]bold</b> word"],
    ["a match after character 80: from 40 before it", far, "needle", `...${"a".repeat(40)}[needle]${"b".repeat(100)}...`],
  ])("marks %s", (_name, text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });

  it("ends a long text 100 characters after the match, with no trailing dots when nothing remains", () => {
    const text = `x${"c".repeat(250)}`;
    expect(marked(text, "x")).toBe(`[x]${"c".repeat(100)}...`);
    expect(marked(`${"c".repeat(150)}end`, "end")).toBe(`...${"c".repeat(40)}[end]`);
  });
});

describe("row height estimates", () => {
  it.each([
    ["one line of text", item({ search: "one" }), 71],
    ["five lines of text: three counted", item({ search: "1\n2\n3\n4\n5" }), 111],
    ["an image", item({ type: "image", group: "image" }), 171],
    ["four files: two groups of three", item({ type: "files", value: '["/a","/b","/c","/d"]' }), 107],
  ])("%s", (_name, entry, height) => {
    expect(estimateRowHeight(entry)).toBe(height);
  });
});

describe("list rules", () => {
  it("keeps the hits of a tab", () => {
    const hits = [item({ id: "t" }), item({ id: "i", group: "image" }), item({ id: "f", favorite: true })];
    expect(keepForTab(hits, "image").map((h) => h.id)).toEqual(["i"]);
    expect(keepForTab(hits, "favorite").map((h) => h.id)).toEqual(["f"]);
    expect(keepForTab(hits, "all")).toHaveLength(3);
  });

  it("moves a captured entry with a listed id to the top with its new time, and puts a new one on top", () => {
    const list = [item({ id: "a" }), item({ id: "b", value: "old" })];
    const moved = mergeCaptured(list, item({ id: "b", createTime: "2026-12-17T00:00:00.000Z" }));
    expect(moved.map((e) => [e.id, e.value, e.createTime])).toEqual([
      ["b", "old", "2026-12-17T00:00:00.000Z"],
      ["a", "", "2026-12-01T00:00:00.000Z"],
    ]);
    // Same content but another id is another entry: the page's hash is not the store's.
    expect(mergeCaptured(list, item({ id: "c", hash: "h" })).map((e) => e.id)).toEqual(["c", "a", "b"]);
  });

  it.each([
    ["the only row", 0, 0, 1, 0],
    ["a row above the highlight", 3, 1, 5, 2],
    ["a row below the highlight", 1, 3, 5, 1],
    ["the highlighted last row", 4, 4, 5, 3],
    ["the highlighted first row", 0, 0, 5, 0],
  ])("highlights after deleting %s", (_name, selected, deleted, length, expected) => {
    expect(highlightAfterDelete(selected, deleted, length)).toBe(expected);
  });

  it.each([
    ["/home/u/.local/share/x/clipboard-images/ab.PNG", { kind: "file" }],
    ["data:image/png;base64,AAAA", { kind: "url" }],
    ["/tmp/picture.raw", { kind: "name", name: "picture.raw" }],
  ])("takes %s as a thumbnail's %j", (path, expected) => {
    expect(thumbnailSource(item({ type: "image", value: path }))).toMatchObject(expected);
  });
});
