// The group tree: dropping and copying groups on the fake library, the
// selection rules, and the panel's menu and dialogs.

import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance, installLibraryBackend, lastDialog, renderHome } from "../../../test/home";
import { clickSelection } from "../../utils/selection";
import { flattenTree, type GroupNode } from "../home/groupNodes";
import { copyGroups } from "./copyGroups";
import { dropGroup, dropOnEmpty, dropPosition } from "./dropGroup";

type Library = ReturnType<typeof installLibraryBackend>;

/** Builds groups and snippets in the fake: "A" a group, "s1" a snippet, nested lists are children. */
function build(lib: Library, parent: string, spec: (string | [string, unknown[]])[]): Record<string, string> {
  const keys: Record<string, string> = {};
  for (const item of spec) {
    const [name, children] = Array.isArray(item) ? item : [item, undefined];
    if (name.startsWith("s")) {
      const raw = JSON.stringify({ description: name, files: [{ filename: `${name}.txt`, content: name }] });
      keys[name] = (lib.table.create_snippet({ rawSnippet: raw, groupId: parent }, {} as never) as { key: string }).key;
    } else {
      keys[name] = (lib.table.create_group({ title: name, superKey: parent }, {} as never) as { key: string }).key;
      if (children) Object.assign(keys, build(lib, keys[name], children as (string | [string, unknown[]])[]));
    }
  }
  return keys;
}

const names = (lib: Library, keys: Record<string, string>, parent: string) => {
  const byKey = Object.fromEntries(Object.entries(keys).map(([n, k]) => [k, n]));
  return lib.groupByKey(parent)!.children.map((k) => byKey[k] ?? k);
};

describe("dropping a group", () => {
  let lib: Library;
  let k: Record<string, string>;
  beforeEach(() => {
    lib = installLibraryBackend();
    k = build(lib, lib.rootKey(), [["P", ["A", "s1", "B", "s2", ["C", ["D"]]]], "E"]);
  });

  it.each([
    ["B before A keeps the parent's snippets in place", "B", "A", "before", ["B", "A", "s1", "s2", "C"]],
    ["A after B", "A", "B", "after", ["s1", "B", "A", "s2", "C"]],
    ["E from the root before B", "E", "B", "before", ["A", "s1", "E", "B", "s2", "C"]],
  ] as const)("%s", async (_name, dragged, target, position, order) => {
    expect(await dropGroup(k[dragged], k[target], position)).toBe(true);
    expect(names(lib, k, k.P)).toEqual(order);
  });

  it("moves a group inside another, to the end of its children", async () => {
    expect(await dropGroup(k.A, k.C, "inside")).toBe(true);
    expect(names(lib, k, k.C)).toEqual(["D", "A"]);
    expect(names(lib, k, k.P)).toEqual(["s1", "B", "s2", "C"]);
  });

  it("does nothing for a group dropped on itself, and the back end refuses a descendant", async () => {
    expect(await dropGroup(k.C, k.C, "inside")).toBe(false);
    await expect(dropGroup(k.C, k.D, "inside")).rejects.toBe("Cannot move group to its descendant");
    expect(names(lib, k, k.P)).toEqual(["A", "s1", "B", "s2", "C"]);
    expect(names(lib, k, k.C)).toEqual(["D"]);
  });

  it("puts a group dropped below the tree at the end of the root", async () => {
    build(lib, lib.rootKey(), ["s9"]);
    expect(await dropOnEmpty(k.P, lib.rootKey())).toBe(true);
    expect(lib.groupByKey(lib.rootKey())!.children.at(-1)).toBe(k.P);
    expect(lib.groupByKey(lib.rootKey())!.children).toHaveLength(3);
    expect(await dropOnEmpty(k.D, lib.rootKey())).toBe(true);
    expect(lib.groupByKey(lib.rootKey())!.children.at(-1)).toBe(k.D);
    expect(lib.groupByKey(k.C)!.children).toEqual([]);
  });

  it.each([
    [0, "before"],
    [7, "before"],
    [8, "inside"],
    [24, "inside"],
    [25, "after"],
    [32, "after"],
  ] as const)("a pointer %i px into a 32 px row drops %s", (offset, position) => {
    expect(dropPosition(100 + offset, 100, 32)).toBe(position);
  });
});

describe("copying groups", () => {
  it("copies Work beside it as Work (copy), with its snippets and its subgroup under its own title", async () => {
    const lib = installLibraryBackend();
    const k = build(lib, lib.rootKey(), [["Work", ["s1", ["Sub", ["s3"]], "s2"]]]);
    const before = structuredClone(lib.groupByKey(k.Work)!);
    await copyGroups([k.Work], (title) => `${title} (copy)`);
    const copy = lib.group("Work (copy)")!;
    expect(copy.superKey).toBe(lib.rootKey());
    const children = copy.children.map((key) => (key.startsWith("snippet_id_") ? lib.snippet(key)!.description : lib.groupByKey(key)!.title));
    expect(children).toEqual(["s1", "Sub", "s2"]);
    const sub = lib.groupByKey(copy.children[1])!;
    expect(sub.children.map((key) => lib.snippet(key)!.description)).toEqual(["s3"]);
    expect(lib.groupByKey(k.Work)).toEqual(before);
  });

  it("deletes a copy it could not move, leaving the source as it was, and stops with the error", async () => {
    const lib = installLibraryBackend();
    const k = build(lib, lib.rootKey(), [["Work", ["s1", "s2", "s3"]]]);
    const before = [...lib.groupByKey(k.Work)!.children];
    let moves = 0;
    lib.table.move_snippet = (args, ctx) => {
      if (++moves === 2) throw "Target group not found: x";
      return lib.backend.table.move_snippet(args, ctx);
    };
    await expect(copyGroups([k.Work], (title) => `${title} (copy)`)).rejects.toBe("Target group not found: x");
    expect(lib.groupByKey(k.Work)!.children).toEqual(before);
    expect(lib.group("Work (copy)")!.children).toHaveLength(1);
    expect(lib.calls("copy_snippet")).toHaveLength(2);
  });
});

describe("selecting", () => {
  const node = (key: string, children: GroupNode[] = []): GroupNode => ({
    key, label: key, value: key, isLeaf: false, superKey: "", description: "", paths: [], snippetCount: 0, children,
  });
  const tree = [node("a", [node("a1"), node("a2")]), node("b", [node("b1")]), node("c"), node("d")];

  it("takes a Shift range in the visible order, skipping the children of closed nodes", () => {
    const order = flattenTree(tree, new Set(["b"])).map((n) => n.key);
    expect(order).toEqual(["a", "b", "b1", "c", "d"]);
    const next = clickSelection({ selected: ["a"], anchor: "a" }, { key: "c", shift: true, toggle: false }, order);
    expect(next).toEqual({ selected: ["a", "b", "b1", "c"], anchor: "a", kind: "range" });
  });

  it.each([
    ["a Shift range upwards", { selected: ["d"], anchor: "d" }, { key: "b", shift: true, toggle: false }, ["b", "c", "d"], "d", "range"],
    ["Ctrl adds", { selected: ["a"], anchor: "a" }, { key: "c", shift: false, toggle: true }, ["a", "c"], "c", "added"],
    ["Ctrl removes", { selected: ["a", "c"], anchor: "a" }, { key: "a", shift: false, toggle: true }, ["c"], "a", "removed"],
    ["a plain click on the only selected clears", { selected: ["a"], anchor: "a" }, { key: "a", shift: false, toggle: false }, [], "", "cleared"],
    ["a plain click selects one", { selected: ["a", "b"], anchor: "a" }, { key: "b", shift: false, toggle: false }, ["b"], "b", "single"],
    ["Shift without an anchor selects one", { selected: [], anchor: "" }, { key: "b", shift: true, toggle: false }, ["b"], "b", "single"],
  ] as const)("%s", (_name, current, click, selected, anchor, kind) => {
    const order = ["a", "b", "c", "d"];
    expect(clickSelection({ ...current, selected: [...current.selected] }, click, order)).toEqual({ selected, anchor, kind });
  });
});

describe("the tree panel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  const row = (label: string) => screen.getAllByRole("treeitem").find((r) => r.textContent === label)!;
  async function withGroups(...titles: string[]) {
    const page = await renderHome();
    for (const title of titles) page.table.create_group({ title, superKey: page.rootKey() }, {} as never);
    page.hub.deliver("sync-completed", null);
    await advance();
    return page;
  }
  const menuItem = (name: string) => screen.getByRole("menuitem", { name });

  it("deletes three selected groups after one question naming 3", async () => {
    const page = await withGroups("One", "Two", "Three");
    fireEvent.click(row("One"));
    fireEvent.click(row("Three"), { shiftKey: true });
    await advance();
    fireEvent.contextMenu(row("Two"));
    await advance(100);
    fireEvent.click(menuItem("Delete"));
    await advance(300);
    const dialog = lastDialog();
    expect(within(dialog).getByText("Are you sure you want to delete the selected 3 snippet groups?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "confirm" }));
    await advance();
    expect(page.calls("delete_group")).toHaveLength(3);
    expect(screen.getAllByRole("treeitem").map((r) => r.textContent)).toEqual(["Personal"]);
    expect(screen.getByTestId("welcome-page")).toBeTruthy();
  });

  it("acts on the two selected groups when another is right-clicked, with the one-group items off", async () => {
    await withGroups("One", "Two");
    fireEvent.click(row("One"));
    await advance();
    fireEvent.click(row("Two"), { ctrlKey: true });
    await advance();
    expect(screen.getByTestId("status-text").textContent).toBe("2 groups selected");
    fireEvent.contextMenu(row("Personal"));
    await advance(100);
    for (const name of ["New Sub-Group", "New Snippet", "Rename", "Group Settings"]) {
      expect(menuItem(name).getAttribute("aria-disabled")).toBe("true");
    }
    expect(menuItem("Move To").getAttribute("aria-disabled")).toBe("false");
  });

  it("renames from the menu with the trimmed title", async () => {
    const page = await withGroups();
    fireEvent.contextMenu(row("Personal"));
    await advance(100);
    fireEvent.click(menuItem("Rename"));
    await advance(300);
    const input = screen.getByTestId("rename-input");
    fireEvent.change(input, { target: { value: "  Private  " } });
    fireEvent.keyPress(input, { key: "Enter", code: "Enter", charCode: 13 });
    await advance();
    expect(page.calls("update_group_title").map((c) => c.args)).toEqual([{ key: page.group("Private")!.key, title: "Private" }]);
    expect(row("Private")).toBeTruthy();
  });

  it("deselects the only selected group with a plain click and shows the welcome page without listing again", async () => {
    const page = await withGroups();
    fireEvent.click(row("Personal"));
    await advance();
    expect(screen.getByTestId("status-text").textContent).toBe("Current Group: Personal, 0 snippets");
    const listed = page.calls("get_group").length;
    fireEvent.click(row("Personal"));
    await advance();
    expect(screen.getByTestId("welcome-page")).toBeTruthy();
    expect(screen.getByTestId("status-text").textContent).toBe("No group selected");
    expect(page.calls("get_group").length).toBe(listed);
  });

  it("reorders by dragging a group with the mouse, keeping the parent's snippets", async () => {
    const page = await withGroups("One", "Two");
    const snippet = build(page, page.rootKey(), ["s1"]).s1;
    const root = page.groupByKey(page.rootKey())!;
    expect(root.children).toHaveLength(4);
    const target = row("One");
    target.getBoundingClientRect = () => new DOMRect(0, 100, 200, 32);
    fireEvent.mouseDown(row("Two"), { button: 0, clientX: 10, clientY: 170 });
    fireEvent.mouseMove(window, { clientX: 10, clientY: 140 });
    await advance(0);
    fireEvent.mouseMove(target, { clientX: 10, clientY: 102 });
    await advance(0);
    expect(target.style.borderTop).toContain("var(--semi-color-primary)");
    fireEvent.mouseUp(window);
    await advance();
    const one = page.group("One")!.key;
    const two = page.group("Two")!.key;
    const personal = page.group("Personal")!.key;
    expect(page.groupByKey(page.rootKey())!.children).toEqual([personal, two, one, snippet]);
    expect(screen.getAllByRole("treeitem").map((r) => r.textContent)).toEqual(["Personal", "Two", "One"]);
  });
});
