// Snippets.

import { invoke } from "../bridge/transport";
import type { Snippet } from "../types/records";

export const GetSnippet = (key: string) => invoke<Snippet | null>("get_snippet", { key });
/** rawSnippet: the JSON text of the new snippet (description, files, public). */
export const CreateSnippet = (rawSnippet: string, groupId: string) =>
  invoke<Snippet>("create_snippet", { rawSnippet, groupId });
export const DeleteSnippet = (key: string) => invoke<void>("delete_snippet", { key });
/** Resolves to the copy, appended to the same group. */
export const CopySnippet = (key: string) => invoke<Snippet>("copy_snippet", { key });
export const MoveSnippet = (key: string, targetGroupKey: string) =>
  invoke<void>("move_snippet", { key, targetGroupKey });
export const UpdateSnippetDescription = (key: string, description: string) =>
  invoke<void>("update_snippet_description", { key, description });
