// The fake library keeps its tree by the back end's rules, which the page
// tests rely on.

import { describe, expect, it } from "vitest";
import { createFakeBackend } from "./fake-table.mjs";

function library() {
  const { state, table } = createFakeBackend();
  const cmd = table as unknown as Record<string, (args: Record<string, unknown>) => unknown>;
  const group = (title: string, superKey: string) => (cmd.create_group({ title, superKey }) as { key: string }).key;
  const snippet = (groupId: string) =>
    (cmd.create_snippet({ rawSnippet: JSON.stringify({ files: [{ filename: "f" }] }), groupId }) as { key: string; files: string[] });
  return { state, cmd, group, snippet, root: "group_root_id_local" };
}

describe("the fake library", () => {
  it("refuses moves in the back end's order and with its texts", () => {
    const { cmd, group, root } = library();
    const a = group("A", root);
    const b = group("B", a);
    const attempt = (key: string, target: string) => {
      try {
        cmd.move_group({ key, targetGroupKey: target });
        return "moved";
      } catch (error) {
        return error;
      }
    };
    expect(attempt(root, a)).toBe("Cannot move root group");
    expect(attempt(a, a)).toBe("Cannot move group to itself");
    expect(attempt(a, "group_id_none")).toBe("Target group group_id_none not found");
    expect(attempt(a, b)).toBe("Cannot move group to its descendant");
    expect(attempt(b, root)).toBe("moved");
  });

  it("deletes a group with its subtree, snippets and files, and lists groups before roots", () => {
    const { state, cmd, group, snippet, root } = library();
    const a = group("A", root);
    const b = group("B", a);
    const s = snippet(b);
    const kept = group("C", root);
    cmd.delete_group({ key: a });
    expect([...state.records.keys()].sort()).toEqual([kept, root].sort());
    expect(cmd.get_snippet({ key: s.key })).toBeNull();
    cmd.set_account_type({ accountType: "github" });
    expect((cmd.get_groups({}) as { key: string }[]).map((g) => g.key)).toEqual([kept, "group_root_id_github", root]);
  });

  it("appends a copy to the source's group and answers it; a reorder stores exactly the list", () => {
    const { cmd, group, snippet, root } = library();
    const a = group("A", root);
    const s = snippet(a);
    const copy = cmd.copy_snippet({ key: s.key }) as { key: string; files: string[] };
    expect(cmd.get_group({ key: a })).toMatchObject({ children: [s.key, copy.key] });
    expect(copy.files).toHaveLength(1);
    expect(copy.files[0]).not.toBe(s.files[0]);
    cmd.reorder_group_children({ groupKey: a, childrenKeys: [copy.key] });
    expect(cmd.get_group({ key: a })).toMatchObject({ children: [copy.key] });
  });
});
