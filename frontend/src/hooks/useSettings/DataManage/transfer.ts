// The data panel's two transfers: export of the current account's library to
// a JSON file, and import from the older export format (named collections).
// Both read and write through the library commands only.

import { GetFile, GetGroup, GetGroups, CreateGroup, CreateRootGroup, GetRootGroup } from "../../../services/libraryService";
import { CreateSnippet, GetSnippet } from "../../../services/snippetService";
import type { File, Group, Snippet } from "../../../types/records";

export interface ExportDocument {
  version: "1.0";
  /** UTC, with milliseconds and "Z". */
  timestamp: string;
  root_group: Group;
  groups: Group[];
  snippets: Snippet[];
  files: File[];
}

/**
 * The current account's library, depth first in children order, each group
 * before its contents, a snippet's files in its order. A group met again (a
 * cycle, or a group listed twice) is walked once.
 */
export async function exportLibrary(now: Date = new Date()): Promise<ExportDocument> {
  const root = await GetRootGroup();
  if (!root) throw new Error("No data to export");
  const doc: ExportDocument = { version: "1.0", timestamp: now.toISOString(), root_group: root, groups: [], snippets: [], files: [] };
  const visited = new Set<string>([root.key]);
  const walk = async (group: Group) => {
    for (const key of group.children ?? []) {
      if (key.startsWith("snippet_id_")) {
        if (visited.has(key)) continue;
        visited.add(key);
        const snippet = await GetSnippet(key);
        if (!snippet) continue;
        doc.snippets.push(snippet);
        for (const fileKey of snippet.files ?? []) {
          const file = await GetFile(fileKey);
          if (file) doc.files.push(file);
        }
      } else if (key.startsWith("group_id_")) {
        if (visited.has(key)) continue;
        visited.add(key);
        const child = await GetGroup(key);
        if (!child) continue;
        doc.groups.push(child);
        await walk(child);
      }
    }
  };
  await walk(root);
  return doc;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "mirabelquill-backup-" and the local time as year-month-day-hourminutesecond, ".json". */
export const exportFileName = (d: Date): string =>
  `mirabelquill-backup-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}.json`;

export interface ImportCounts {
  success: number;
  fail: number;
  total: number;
}

interface LegacyDoc {
  filename?: unknown;
  content?: unknown;
  tag?: unknown;
  description?: unknown;
  env?: unknown;
  abbr?: unknown;
  public?: unknown;
  values?: unknown;
}

export class ImportError extends Error {}

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

/** The groups of the current account's tree: the root and every group below it. */
function groupsUnder(root: Group, all: Group[]): Group[] {
  const byKey = new Map(all.map((g) => [g.key, g]));
  const found: Group[] = [root];
  const seen = new Set([root.key]);
  for (let i = 0; i < found.length; i++) {
    for (const key of found[i].children ?? []) {
      const child = byKey.get(key);
      if (child && !seen.has(key)) {
        seen.add(key);
        found.push(child);
      }
    }
  }
  return found;
}

/**
 * Imports the snippet documents of a legacy export. Each goes into the group
 * named by its `tag` (or `defaultTitle`) among the current account's groups,
 * created under the root when there is none. `progress` gets 0 to 100.
 * Failures before the snippets throw; each snippet that fails is counted.
 */
export async function importLegacy(
  source: string,
  defaultTitle: string,
  messages: { invalid: string; noSnippets: string },
  progress: (percent: number) => void,
): Promise<ImportCounts> {
  progress(0);
  progress(10);
  const parsed: unknown = JSON.parse(source);
  progress(20);
  const collections = (parsed as { collections?: unknown } | null)?.collections;
  if (!Array.isArray(collections)) throw new ImportError(messages.invalid);
  const named = (name: string) =>
    collections.find((c) => c && typeof c === "object" && (c as { name?: unknown }).name === name) as
      | { docs?: unknown }
      | undefined;
  const snippetDocs = named("snippets")?.docs;
  if (!Array.isArray(snippetDocs) || snippetDocs.length === 0) throw new ImportError(messages.noSnippets);
  progress(30);

  let root = await GetRootGroup();
  if (!root) {
    await CreateRootGroup();
    root = await GetRootGroup();
    if (!root) throw new ImportError("Failed to create root group");
  }
  const known = groupsUnder(root, await GetGroups());
  const byTitle = new Map<string, string>();
  const groupFor = async (title: string): Promise<string> => {
    const remembered = byTitle.get(title);
    if (remembered) return remembered;
    const existing = known.find((g) => g.title === title);
    const key = existing ? existing.key : (await CreateGroup(title, root.key)).key;
    if (!existing) known.push({ key, title } as Group);
    byTitle.set(title, key);
    return key;
  };

  const groupDocs = named("group")?.docs;
  if (Array.isArray(groupDocs)) {
    for (const doc of groupDocs as LegacyDoc[]) {
      if (Array.isArray(doc?.values) && doc.values.length > 0) await groupFor(text(doc.values[0]));
    }
  }
  progress(40);

  const counts: ImportCounts = { success: 0, fail: 0, total: snippetDocs.length };
  const n = snippetDocs.length;
  for (let i = 0; i < n; i++) {
    const doc = (snippetDocs[i] ?? {}) as LegacyDoc;
    if (!doc.filename && !doc.content) {
      counts.fail++;
    } else {
      try {
        const groupId = await groupFor(text(doc.tag) || defaultTitle);
        const raw = {
          description: text(doc.description),
          files: [{ filename: text(doc.filename), content: text(doc.content), env: text(doc.env) || "plain", abbr: text(doc.abbr) }],
          public: doc.public === true,
        };
        await CreateSnippet(JSON.stringify(raw), groupId);
        counts.success++;
      } catch (error) {
        console.error("Failed to import snippet:", text(doc.filename), error);
        counts.fail++;
      }
    }
    progress(40 + Math.floor(((i + 1) / n) * 50));
  }
  progress(100);
  return counts;
}
