// Groups, files and snippet search.

import { invoke } from "../bridge/transport";
import type { ExpandIn, File, Group, NewFile, SearchFilter, Snippet } from "../types/records";

/** The label a hotkey field shows for a hotkey text (no back-end call). */
export { formatHotkeyLabel } from "../utils/hotkey";

export const GetRootGroup = () => invoke<Group | null>("get_root_group");
/** Resolves to the root group's key. */
export const CreateRootGroup = () => invoke<string>("create_root_group");
export const GetGroups = () => invoke<Group[]>("get_groups");
export const GetGroup = (key: string) => invoke<Group | null>("get_group", { key });
export const CreateGroup = (title: string, superKey: string) => invoke<Group>("create_group", { title, superKey });
export const DeleteGroup = (key: string) => invoke<void>("delete_group", { key });
export const UpdateGroupTitle = (key: string, title: string) => invoke<void>("update_group_title", { key, title });
export const UpdateGroupDescription = (key: string, description: string) =>
  invoke<void>("update_group_description", { key, description });
export const UpdateGroupPrefix = (key: string, prefix: string) => invoke<void>("update_group_prefix", { key, prefix });
export const UpdateGroupExpandIn = (key: string, expandIn: ExpandIn) =>
  invoke<void>("update_group_expand_in", { key, expandIn });
export const UpdateGroupExpandWhen = (key: string, expandWhen: string) =>
  invoke<void>("update_group_expand_when", { key, expandWhen });
export const UpdateGroupSyncEnabled = (key: string, syncEnabled: boolean) =>
  invoke<void>("update_group_sync_enabled", { key, syncEnabled });
export const MoveGroup = (key: string, targetGroupKey: string) => invoke<void>("move_group", { key, targetGroupKey });
export const ReorderGroupChildren = (groupKey: string, childrenKeys: string[]) =>
  invoke<void>("reorder_group_children", { groupKey, childrenKeys });
export const GetFile = (key: string) => invoke<File | null>("get_file", { key });
export const UpdateFile = (key: string, file: File) => invoke<void>("update_file", { key, file });
export const GetFilesBySnippet = (fileKeys: string[]) => invoke<File[]>("get_files_by_snippet", { fileKeys });
export const CreateFile = (snippetKey: string, file: NewFile) => invoke<File>("create_file", { snippetKey, file });
export const DeleteFileFromSnippet = (snippetKey: string, fileKey: string) =>
  invoke<void>("delete_file_from_snippet", { snippetKey, fileKey });
export const ReorderSnippetFiles = (snippetKey: string, fileKeys: string[]) =>
  invoke<void>("reorder_snippet_files", { snippetKey, fileKeys });
export const SearchSnippets = (keyword: string, filter?: SearchFilter) =>
  invoke<Snippet[]>("search_snippets", { keyword, filter });

// Read, change one member, write back. A missing file writes nothing.
async function updateFileMember<K extends keyof File>(key: string, member: K, value: File[K]): Promise<void> {
  const file = await GetFile(key);
  if (!file) return;
  await UpdateFile(key, { ...file, [member]: value });
}

export const UpdateFileEnv = (key: string, env: string) => updateFileMember(key, "env", env);
export const UpdateFileAbbr = (key: string, abbr: string) => updateFileMember(key, "abbr", abbr);
export const UpdateFileAbbrMatch = (key: string, abbrMatch: string) => updateFileMember(key, "abbrMatch", abbrMatch);
export const UpdateFileContent = (key: string, content: string) => updateFileMember(key, "content", content);
export const UpdateFileFilename = (key: string, filename: string) => updateFileMember(key, "filename", filename);

/** Groups whose title or description holds the keyword, ignoring case; all groups for an empty keyword. */
export async function SearchGroups(keyword: string): Promise<Group[]> {
  const groups = await GetGroups();
  if (!keyword) return groups;
  const needle = keyword.toLowerCase();
  return groups.filter(
    (g) => (g.title ?? "").toLowerCase().includes(needle) || (g.description ?? "").toLowerCase().includes(needle),
  );
}
