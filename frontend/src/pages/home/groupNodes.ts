// The group tree as the main window shows it: one GroupNode per group, built
// from the stored groups' child lists. Only "group_id_" children become
// nodes; snippets are counted. A node's `paths` is its position: the index
// of each ancestor among the nodes of its level, joined by "children"
// (["2", "children", "0"]), which is how a renamed node is found again.

import { GetGroup } from "../../services/libraryService";
import type { Group } from "../../types/records";

export interface GroupNode {
  key: string;
  label: string;
  value: string;
  isLeaf: false;
  superKey: string;
  description: string;
  paths: string[];
  snippetCount: number;
  children: GroupNode[];
}

export const GROUP_PREFIX = "group_id_";
export const SNIPPET_PREFIX = "snippet_id_";

/** Nodes of the groups among `keys`, in their order; missing groups and other keys are skipped. */
export async function buildNodes(keys: readonly string[], parentPath: readonly string[] = []): Promise<GroupNode[]> {
  const groups = await Promise.all(keys.filter((k) => k.startsWith(GROUP_PREFIX)).map((k) => GetGroup(k)));
  const found = groups.filter((g): g is Group => g !== null && g !== undefined);
  return Promise.all(
    found.map(async (group, index): Promise<GroupNode> => {
      const paths = [...parentPath, String(index)];
      const children = group.children ?? [];
      return {
        key: group.key,
        label: group.title,
        value: group.key,
        isLeaf: false,
        superKey: group.superKey,
        description: group.description ?? "",
        paths,
        snippetCount: children.filter((k) => k.startsWith(SNIPPET_PREFIX)).length,
        children: await buildNodes(children, [...paths, "children"]),
      };
    }),
  );
}

/**
 * A copy of the tree with the group relabelled: the node of its key, else the
 * node at its `paths`; the same tree when neither is there. The key comes
 * first because a position goes stale (a group opened from the snippet list
 * carries none, and a reload may have moved it).
 */
export function relabel(tree: GroupNode[], group: { key?: string; paths?: readonly string[] }, label: string): GroupNode[] {
  const copy = structuredClone(tree);
  const node = (group.key && findNode(copy, group.key)) || nodeAt(copy, group.paths);
  if (!node) return tree;
  node.label = label;
  return copy;
}

function nodeAt(tree: GroupNode[], paths: readonly string[] | undefined): GroupNode | undefined {
  if (!paths || paths.length === 0) return undefined;
  let level: GroupNode[] = tree;
  let node: GroupNode | undefined;
  for (let i = 0; i < paths.length; i++) {
    if (i % 2 === 1) {
      if (paths[i] !== "children" || !node) return undefined;
      level = node.children;
      continue;
    }
    const index = Number(paths[i]);
    if (!Number.isInteger(index)) return undefined;
    node = level[index];
    if (!node) return undefined;
  }
  return node;
}

/** The nodes as shown, depth first; a node's children count only when it is expanded. */
export function flattenTree(tree: readonly GroupNode[], expanded: ReadonlySet<string>): GroupNode[] {
  const out: GroupNode[] = [];
  const walk = (nodes: readonly GroupNode[]) => {
    for (const node of nodes) {
      out.push(node);
      if (node.children.length > 0 && expanded.has(node.key)) walk(node.children);
    }
  };
  walk(tree);
  return out;
}

/** Finds a node by key anywhere in the tree. */
export function findNode(tree: readonly GroupNode[], key: string): GroupNode | undefined {
  for (const node of tree) {
    if (node.key === key) return node;
    const found = findNode(node.children, key);
    if (found) return found;
  }
  return undefined;
}

/**
 * The groups that hang below `rootKey`: the store lists every account's
 * groups and the roots themselves, and only the current account's belong in
 * its library.
 */
export function belowRoot(groups: readonly Group[], rootKey: string): Group[] {
  const byKey = new Map(groups.map((g) => [g.key, g]));
  const verdict = new Map<string, boolean>();
  const reaches = (group: Group): boolean => {
    const seen: string[] = [];
    let current: Group | undefined = group;
    let result = false;
    while (current) {
      const known = verdict.get(current.key);
      if (known !== undefined) {
        result = known;
        break;
      }
      if (seen.includes(current.key)) break;
      seen.push(current.key);
      if (current.superKey === rootKey) {
        result = true;
        break;
      }
      current = byKey.get(current.superKey);
    }
    for (const key of seen) verdict.set(key, result);
    return result;
  };
  return groups.filter((g) => g.key.startsWith(GROUP_PREFIX) && reaches(g));
}
