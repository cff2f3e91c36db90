// The search window's rows: hits joined with their files, a batch at a time.

import { GetFilesBySnippet } from "../../services/libraryService";
import type { File, Snippet } from "../../types/records";
import { simplifyFillInContent } from "../../utils/markers";

/** A hit with its live files in the snippet's order; every action works on the first. */
export interface SearchEntry extends Omit<Snippet, "files"> {
  files: File[];
}

/** Hits are joined with their files this many at a time: one file lookup per batch. */
export const ROW_BATCH = 50;

/**
 * The rows of `hits`: one `get_files_by_snippet` for all their file keys.
 * Files the back end no longer has are left out; a hit without files keeps
 * its row.
 */
export async function buildRows(hits: readonly Snippet[]): Promise<SearchEntry[]> {
  const keys = hits.flatMap((hit) => hit.files);
  const files = keys.length > 0 ? await GetFilesBySnippet(keys) : [];
  const byKey = new Map(files.map((file) => [file.key, file]));
  return hits.map((hit) => ({
    ...hit,
    files: hit.files.map((key) => byKey.get(key)).filter((file): file is File => file !== undefined),
  }));
}

/** The tag of a file: its name, for the user; the key is the store's own. */
export const fileTag = (file: Pick<File, "filename">, untitled: string): string => file.filename || untitled;

const PREVIEW_CHARS = 80;

/** The content's simplified form, cut after 80 characters with "...". */
export function previewText(content: string): string {
  const chars = Array.from(simplifyFillInContent(content));
  return chars.length > PREVIEW_CHARS ? `${chars.slice(0, PREVIEW_CHARS).join("")}...` : chars.join("");
}
