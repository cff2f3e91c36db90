import { expect, it } from "vitest";
import { installLibraryBackend } from "../../../test/home";
import { buildNodes } from "./groupNodes";

it("builds nodes with their tree positions and snippet counts, skipping missing groups and snippets", async () => {
  const lib = installLibraryBackend();
  const add = (title: string, superKey: string) => (lib.table.create_group({ title, superKey }, {} as never) as { key: string }).key;
  add("A", lib.rootKey());
  const b = add("B", lib.rootKey());
  const b1 = add("B1", b);
  lib.table.create_snippet({ rawSnippet: JSON.stringify({ files: [] }), groupId: b }, {} as never);
  const root = lib.groupByKey(lib.rootKey())!;
  const nodes = await buildNodes(["group_id_gone", ...root.children, "snippet_id_x"]);
  const flat = (list: typeof nodes): [string, string[], number][] =>
    list.flatMap((n) => [[n.label, n.paths, n.snippetCount] as [string, string[], number], ...flat(n.children)]);
  expect(flat(nodes)).toEqual([
    ["A", ["0"], 0],
    ["B", ["1"], 1],
    ["B1", ["1", "children", "0"], 0],
  ]);
  expect(nodes[1].children[0]).toMatchObject({ key: b1, value: b1, superKey: b, isLeaf: false });
});
