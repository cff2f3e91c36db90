// The snippet list's state, held once for the main window by
// SnippetListProvider (the panel reads it with useSnippetList): the entries
// of the current group or of the library search, sorted by the stored sort,
// and the list's work that the panel need not be shown for: creating
// snippets (also from the hotkeys), deleting, links, and keeping entries
// fresh while the editor changes them.
//
// A list's snippets are fetched all at once and their first files in one
// call. A load or search that a newer one overtakes is dropped when it
// ends, so the list and the current group always belong to the latest
// request.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useBus } from "../../bus";
import { usePersistedState } from "../../hooks/usePersistedState";
import { Browser, Clipboard } from "../../services/appService";
import { GetFilesBySnippet, GetGroup, SearchSnippets } from "../../services/libraryService";
import { CreateSnippet, DeleteSnippet, GetSnippet } from "../../services/snippetService";
import type { File, SearchFilter, Snippet } from "../../types/records";
import { debounce } from "../../utils/debounce";
import {
  DEFAULT_SORT,
  KEY_CURRENT_GROUP,
  KEY_CURRENT_SNIPPET,
  readSortConfig,
  type CurrentGroup,
  type CurrentSnippet,
  type SortConfig,
} from "../home/keys";
import {
  getSnippetList,
  matcher,
  refreshGroup,
  send,
  type EditSnippetPayload,
  type GetSnippetListPayload,
  type GroupRef,
} from "../home/messages";
import { shouldTrigger } from "../home/shouldTrigger";
import { SNIPPET_PREFIX } from "../home/groupNodes";
import { sortEntries, withoutContent, type SnippetEntry } from "./sortSnippets";

export const DESCRIPTION_DEBOUNCE_MS = 388;

export interface SnippetList {
  /** The entries in the stored sort. */
  shown: SnippetEntry[];
  currentGroup: CurrentGroup;
  currentSnippet: CurrentSnippet;
  /** A new empty snippet in the current group, opened in the editor. */
  createSnippet: (content?: string) => Promise<boolean>;
}

const SnippetListContext = createContext<SnippetList | null>(null);

export function useSnippetList(): SnippetList {
  const list = useContext(SnippetListContext);
  if (!list) throw new Error("useSnippetList outside the main window's SnippetListProvider");
  return list;
}

export function SnippetListProvider({ children }: { children: ReactNode }) {
  const list = useSnippet();
  return <SnippetListContext.Provider value={list}>{children}</SnippetListContext.Provider>;
}

/** Attaches each snippet's first file (one call for all of them). */
async function withFirstFiles(snippets: Snippet[]): Promise<SnippetEntry[]> {
  const wanted = snippets.map((s) => s.files?.[0]).filter((k): k is string => Boolean(k));
  const files = wanted.length ? await GetFilesBySnippet(wanted) : [];
  const byKey = new Map<string, File>(files.map((f) => [f.key, f]));
  return snippets.map((s) => {
    const first = s.files?.[0] ? byKey.get(s.files[0]) : undefined;
    return first ? { ...s, firstFile: withoutContent(first) } : { ...s };
  });
}

export function useSnippet(): SnippetList {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<SnippetEntry[]>([]);
  const [sort, setSort] = useState<SortConfig>(() => ({ ...DEFAULT_SORT, ...readSortConfig() }));
  const [currentGroup, setCurrentGroup] = usePersistedState<CurrentGroup>(KEY_CURRENT_GROUP, {});
  const [currentSnippet, setCurrentSnippet] = usePersistedState<CurrentSnippet>(KEY_CURRENT_SNIPPET, {});
  const shown = useMemo(() => sortEntries(entries, sort), [entries, sort]);

  const live = useRef({ currentGroup, currentSnippet, shown });
  live.current = { currentGroup, currentSnippet, shown };
  const ticket = useRef(0);

  /** Lists a group's snippets; resolves to the entries, or undefined when overtaken or missing. */
  const loadGroup = useCallback(
    async (group: GroupRef): Promise<SnippetEntry[] | undefined> => {
      const mine = ++ticket.current;
      const fetched = await GetGroup(group.key ?? "");
      if (!fetched || mine !== ticket.current) return undefined;
      const next: CurrentGroup = { ...fetched, paths: group.paths };
      live.current.currentGroup = next;
      setCurrentGroup(next);
      const keys = (fetched.children ?? []).filter((k) => k.startsWith(SNIPPET_PREFIX));
      const snippets = (await Promise.all(keys.map((k) => GetSnippet(k)))).filter((s): s is Snippet => Boolean(s));
      const loaded = await withFirstFiles(snippets);
      if (mine !== ticket.current) return undefined;
      setEntries(loaded);
      return loaded;
    },
    [setCurrentGroup],
  );

  const search = useCallback(async (keyword: string, filter?: SearchFilter) => {
    const mine = ++ticket.current;
    const found = await SearchSnippets(keyword, filter);
    const loaded = await withFirstFiles(found);
    if (mine === ticket.current) setEntries(loaded);
  }, []);

  useBus(
    matcher("getSnippetList"),
    (message) => {
      const { group, searchKey, filter } = (message.payload ?? {}) as GetSnippetListPayload;
      const work = searchKey
        ? search(searchKey, filter)
        : (group ?? live.current.currentGroup)?.key
          ? loadGroup(group ?? live.current.currentGroup)
          : Promise.resolve();
      work.catch((error) => console.error("[Snippet] Loading the list failed:", error));
    },
    [loadGroup, search],
  );

  // A group that became current while the list is empty (a restart, the
  // hotkeys) is listed, and its open snippet shown again.
  useEffect(() => {
    if (!currentGroup.key || live.current.shown.length > 0) return;
    loadGroup(currentGroup)
      .then((loaded) => {
        const open = loaded?.find((e) => e.key === live.current.currentSnippet.key);
        if (open) send("getSnippet", { snippet: open });
      })
      .catch((error) => console.error("[Snippet] Restoring the list failed:", error));
    // Only a change of group starts this; the group's own refreshes do not.
  }, [currentGroup.key]);

  const createSnippet = useCallback(
    async (content = ""): Promise<boolean> => {
      const group = live.current.currentGroup;
      if (!group.key) {
        Toast.warning(t("statusbar.noGroupSelected"));
        return false;
      }
      const raw = { description: "", files: [{ filename: "", content, env: "plain", abbr: "" }], public: false };
      let snippet: Snippet;
      try {
        snippet = await CreateSnippet(JSON.stringify(raw), group.key);
      } catch (error) {
        console.error("[Snippet] Creating a snippet failed:", error);
        Toast.error(String(error));
        return false;
      }
      setCurrentSnippet(snippet);
      getSnippetList(group);
      send("getSnippet", { snippet, fileKey: snippet.files?.[0] });
      refreshGroup();
      return true;
    },
    [setCurrentSnippet, t],
  );

  useBus(matcher("createSnippet"), () => void createSnippet(), [createSnippet]);
  useBus(
    matcher("createFromClipboard"),
    (message) => {
      if (!shouldTrigger("hotkeyEvent/createFromClipboard")) return;
      const { content } = message.payload as { content: string };
      void createSnippet(content).then((created) => created && Toast.success(t("创建成功")));
    },
    [createSnippet, t],
  );

  useBus(
    matcher("editSnippet"),
    (message) => {
      if (!shouldTrigger("hotkeyEvent/editSnippet")) return;
      const { snippet, fileKey } = message.payload as EditSnippetPayload;
      void (async () => {
        if (snippet.superKey) {
          const group = await GetGroup(snippet.superKey);
          if (group) {
            const current = { ...group, paths: [] };
            setCurrentGroup(current);
            // The library layout empties the open snippet: open ours once the selection is in place.
            await new Promise<void>((applied) => send("selectGroup", { groupKey: group.key, applied }));
            getSnippetList(current);
          }
        }
        setCurrentSnippet(snippet);
        send("getSnippet", { snippet, fileKey });
      })().catch((error) => console.error("[Snippet] Opening the last expanded snippet failed:", error));
    },
    [setCurrentGroup, setCurrentSnippet],
  );

  useBus(
    matcher("deleteSnippet"),
    (message) => {
      const { snippetId } = message.payload as { snippetId: string };
      void (async () => {
        try {
          await DeleteSnippet(snippetId);
        } catch (error) {
          console.error("[Delete snippet]", error);
          Toast.error(String(error));
          return;
        }
        const group = live.current.currentGroup;
        const remaining = group.key ? await loadGroup(group) : undefined;
        if (remaining && remaining.length > 0) {
          const first = sortEntries(remaining, sort)[0];
          send("getSnippet", { snippet: first });
        } else if (remaining) {
          setCurrentSnippet({});
        }
        refreshGroup();
      })().catch((error) => console.error("[Delete snippet]", error));
    },
    [loadGroup, setCurrentSnippet, sort],
  );

  const link = useCallback(
    async (snippetId: string, use: (url: string) => Promise<void>) => {
      try {
        const snippet = await GetSnippet(snippetId);
        if (snippet?.rawurl) await use(snippet.rawurl);
      } catch (error) {
        console.error("[Snippet] The link failed:", error);
        Toast.error(String(error));
      }
    },
    [],
  );
  useBus(matcher("openLink"), (m) => void link((m.payload as { snippetId: string }).snippetId, Browser.OpenURL), [link]);
  useBus(
    matcher("copyLink"),
    (m) =>
      void link((m.payload as { snippetId: string }).snippetId, async (url) => {
        await Clipboard.writeText(url);
        Toast.success(t("已复制"));
      }),
    [link, t],
  );

  const replaceDescription = useMemo(
    () =>
      debounce((snippet: Snippet) => {
        setEntries((list) => list.map((e) => (e.key === snippet.key ? { ...snippet, firstFile: e.firstFile } : e)));
      }, DESCRIPTION_DEBOUNCE_MS),
    [],
  );
  useEffect(() => () => replaceDescription.cancel(), [replaceDescription]);
  useBus(matcher("updateSnippetDescription"), (m) => void replaceDescription((m.payload as { snippet: Snippet }).snippet), [
    replaceDescription,
  ]);
  useBus(
    matcher("updateSnippetFile"),
    (message) => {
      const { snippetKey, file } = message.payload as { snippetKey: string; file: File };
      setEntries((list) =>
        list.map((e) => (e.key === snippetKey && e.files?.[0] === file.key ? { ...e, firstFile: withoutContent(file) } : e)),
      );
    },
    [],
  );

  useBus(
    matcher("sortChange"),
    () => {
      const stored = readSortConfig();
      if (!stored.field || !stored.order) return;
      setSort({ field: stored.field, order: stored.order });
      if (live.current.currentGroup.key) getSnippetList(live.current.currentGroup);
    },
    [],
  );

  useEffect(() => {
    send("statusUpdate", { snippetCount: shown.length, groupName: currentGroup.title ?? "", groupCount: 1 });
  }, [shown.length, currentGroup.title]);

  return { shown, currentGroup, currentSnippet, createSnippet };
}
