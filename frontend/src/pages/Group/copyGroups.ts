// Copying groups: each copy is a new group beside its source, titled
// "<title> (copy)", holding copies of the source's snippets and, under their
// own titles, of its subgroups, in the source's order. A snippet is copied
// into the source group and the copy then moved into the new group; when the
// move fails, the copy is deleted again so the source group is left as it
// was, and the copying stops with that error.

import { CreateGroup, GetGroup } from "../../services/libraryService";
import { CopySnippet, DeleteSnippet, MoveSnippet } from "../../services/snippetService";
import { GROUP_PREFIX, SNIPPET_PREFIX } from "../home/groupNodes";

async function copyChildren(sourceKey: string, targetKey: string): Promise<void> {
  const source = await GetGroup(sourceKey);
  for (const key of source?.children ?? []) {
    if (key.startsWith(SNIPPET_PREFIX)) {
      const copy = await CopySnippet(key);
      if (!copy) continue;
      try {
        await MoveSnippet(copy.key, targetKey);
      } catch (error) {
        await DeleteSnippet(copy.key).catch((cleanup) =>
          console.error(`[Group] The stray copy ${copy.key} could not be deleted:`, cleanup),
        );
        throw error;
      }
    } else if (key.startsWith(GROUP_PREFIX)) {
      const sub = await GetGroup(key);
      if (!sub) continue;
      const made = await CreateGroup(sub.title, targetKey);
      await copyChildren(key, made.key);
    }
  }
}

/** Copies each group in turn; `title` names a copy from its source's title. */
export async function copyGroups(keys: readonly string[], title: (source: string) => string): Promise<void> {
  for (const key of keys) {
    const source = await GetGroup(key);
    if (!source) continue;
    const made = await CreateGroup(title(source.title), source.superKey);
    await copyChildren(key, made.key);
  }
}
