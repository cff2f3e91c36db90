// The main window's page-wide values kept in local storage (see
// usePersistedState), with their defaults. The current records and the
// selection survive restarts; the tree and the search text do not.

import type { File, Group, SearchFilter, Snippet } from "../../types/records";

export const KEY_LAYOUT = "mq-layout";
export const KEY_CURRENT_GROUP = "currGroup";
export const KEY_CURRENT_SNIPPET = "currSnippet";
export const KEY_CURRENT_FILE = "currFile";
export const KEY_EXPANDED = "expandedKeys";
export const KEY_SELECTED_GROUPS = "mirabelquill-selected-group-keys";
export const KEY_SHOW_SNIPPET_COUNT = "mirabelquill-show-snippet-count";
export const KEY_SEARCH_FILTER = "mirabelquill-search-filter";
export const KEY_SNIPPET_SORT = "snippet-sort-config";

/** The current group: a stored group plus the position of its node in the tree. */
export type CurrentGroup = Partial<Group> & { paths?: string[]; label?: string };
/** The current snippet or file; an empty object when none is open. */
export type CurrentSnippet = Partial<Snippet>;
export type CurrentFile = Partial<File>;

export const SEARCH_SCOPES = ["filename", "description", "abbr", "content", "groupName"] as const;

export const DEFAULT_SEARCH_FILTER: SearchFilter = {
  scope: [...SEARCH_SCOPES],
  includeFiles: "",
  excludeFiles: "",
  ignoreCase: false,
};

export type SortField = "filename" | "createdat" | "updatedat";
export type SortOrder = "asc" | "desc";
export interface SortConfig {
  field: SortField;
  order: SortOrder;
}

export const DEFAULT_SORT: SortConfig = { field: "updatedat", order: "desc" };

/** The stored sort of the snippet list, read afresh each time; never written by default. */
export function readSortConfig(): Partial<SortConfig> {
  try {
    const raw = window.localStorage.getItem(KEY_SNIPPET_SORT);
    const parsed = raw ? (JSON.parse(raw) as Partial<SortConfig>) : null;
    return parsed && typeof parsed === "object" ? parsed : DEFAULT_SORT;
  } catch {
    return DEFAULT_SORT;
  }
}

export function writeSortConfig(config: SortConfig): void {
  try {
    window.localStorage.setItem(KEY_SNIPPET_SORT, JSON.stringify(config));
  } catch (error) {
    console.error("[StatusBar] The sort could not be stored:", error);
  }
}
