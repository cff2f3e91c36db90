// The messages by which the main window's panels drive each other over the
// page's bus (src/bus). A message is a channel and a type; these are every
// one the library uses, with their payloads.

import { dispatch, isMatching } from "../../bus";
import type { File, SearchFilter, Snippet } from "../../types/records";
import type { BuildInCategory } from "./buildIn";
import type { GroupNode } from "./groupNodes";
import type { CurrentGroup } from "./keys";

export const Msg = {
  selectGroup: ["group", "selectGroup"],
  rootGroupChanged: ["group", "rootGroupChanged"],
  updateGroupTitleByPaths: ["group", "updateGroupTitleByPaths"],
  createGroupByBuildIn: ["group", "createGroupByBuildIn"],
  refreshGroup: ["group", "refreshGroup"],
  getGroup: ["groupEdit", "getGroup"],
  getSnippetList: ["snippet", "getSnippetList"],
  createSnippet: ["snippet", "createSnippet"],
  deleteSnippet: ["snippet", "deleteSnippet"],
  openLink: ["snippet", "openLink"],
  copyLink: ["snippet", "copyLink"],
  updateSnippetDescription: ["snippet", "updateSnippetDescription"],
  updateSnippetFile: ["snippet", "updateSnippetFile"],
  getSnippet: ["snippetEdit", "getSnippet"],
  sortChange: ["snippetSort", "change"],
  statusUpdate: ["statusbar", "update"],
  createFromClipboard: ["hotkeyEvent", "createFromClipboard"],
  editSnippet: ["hotkeyEvent", "editSnippet"],
} as const satisfies Record<string, readonly [string, string]>;

export type MsgName = keyof typeof Msg;

/** A group as messages name it: its key and, when known, its place in the tree. */
export interface GroupRef {
  key?: string;
  paths?: string[];
}

export interface SelectGroupPayload {
  groupKey: string;
  /** Called once the selection is applied (or the group was not found). */
  applied?: () => void;
}
export interface GetSnippetListPayload {
  group?: GroupRef;
  searchKey?: string;
  filter?: SearchFilter;
}
export interface GetSnippetPayload {
  snippet: Snippet;
  fileKey?: string;
}
export interface StatusUpdatePayload {
  snippetCount?: number | "";
  groupName?: string;
  groupCount?: number | "";
}
export interface EditSnippetPayload {
  snippet: Snippet;
  file: File | null;
  fileKey?: string;
}

export interface Payloads {
  selectGroup: SelectGroupPayload;
  rootGroupChanged: GroupNode[];
  updateGroupTitleByPaths: { group: CurrentGroup };
  createGroupByBuildIn: BuildInCategory;
  refreshGroup: undefined;
  getGroup: { group: GroupRef };
  getSnippetList: GetSnippetListPayload;
  createSnippet: undefined;
  deleteSnippet: { snippetId: string };
  openLink: { snippetId: string };
  copyLink: { snippetId: string };
  updateSnippetDescription: { snippet: Snippet };
  updateSnippetFile: { snippetKey: string; file: File };
  getSnippet: GetSnippetPayload;
  sortChange: undefined;
  statusUpdate: StatusUpdatePayload;
  createFromClipboard: { content: string };
  editSnippet: EditSnippetPayload;
}

export function send<N extends MsgName>(name: N, payload?: Payloads[N]): void {
  const [channel, type] = Msg[name];
  dispatch({ channel, type, payload });
}

export const matcher = (name: MsgName) => isMatching(Msg[name][0], Msg[name][1]);

/** Every change of the library ends here: the tree and the list reload. */
export const refreshGroup = () => send("refreshGroup");

/** Lists `group`, the current group when none is given, or searches when `searchKey` is not empty. */
export function getSnippetList(group?: GroupRef, searchKey?: string, filter?: SearchFilter): void {
  send("getSnippetList", {
    group,
    ...(searchKey !== undefined ? { searchKey } : {}),
    ...(filter !== undefined ? { filter } : {}),
  });
}
