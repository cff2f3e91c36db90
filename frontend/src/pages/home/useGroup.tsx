// The library state of the main window, held once for the page by
// LibraryProvider and read with useGroup: the group tree, the selection, the
// account's root, the search text and filter, and the operations on them.
//
// The provider is the one place that answers the library's messages and
// window events, so the tree, the selection and the list stay right while
// the tree panel is hidden. The tree loads 250 ms after the last request and
// the search runs 300 ms after the last keystroke; a load or search that a
// newer one overtakes is dropped when it ends, so the tree always shows the
// latest request. A failure leaves the tree as it was and is logged.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useBus } from "../../bus";
import { useEvent } from "../../bridge/events";
import { usePersistedState } from "../../hooks/usePersistedState";
import { CreateGroup, GetGroup, GetGroups, GetRootGroup } from "../../services/libraryService";
import { CreateSnippet } from "../../services/snippetService";
import type { SearchFilter } from "../../types/records";
import { debounce } from "../../utils/debounce";
import type { BuildInCategory } from "./buildIn";
import { belowRoot, buildNodes, findNode, relabel, type GroupNode } from "./groupNodes";
import { DEFAULT_SEARCH_FILTER, KEY_EXPANDED, KEY_SEARCH_FILTER, KEY_SELECTED_GROUPS } from "./keys";
import { getSnippetList, matcher, send, type SelectGroupPayload } from "./messages";
import { useLayout } from "./useLayout";

export const TREE_DEBOUNCE_MS = 250;
export const SEARCH_DEBOUNCE_MS = 300;

export interface Library {
  tree: GroupNode[];
  /** Whether a load or search has set the tree yet: an empty tree before that is not an empty library. */
  loaded: boolean;
  rootGroupKey: string;
  /** The most recently selected group, or "". */
  selectedGroupKey: string;
  setSelectedGroupKey: (key: string) => void;
  selectedKeys: string[];
  setSelectedKeys: (keys: string[]) => void;
  /** Where a range selection starts. */
  anchor: string;
  setAnchor: (key: string) => void;
  searchText: string;
  setSearchText: (text: string) => void;
  filter: SearchFilter;
  setFilter: (filter: SearchFilter) => void;
  expandedKeys: string[];
  setExpandedKeys: (keys: string[] | ((previous: string[]) => string[])) => void;
  /** Reloads the tree (debounced); resolves when the load has run. */
  loadTree: () => Promise<void>;
  /** A new "Untitled" group in the selected group, or in the root; then selected. */
  createGroup: () => Promise<void>;
  createGroupByBuildIn: (category: BuildInCategory) => Promise<void>;
}

const LibraryContext = createContext<Library | null>(null);

export function useGroup(): Library {
  const library = useContext(LibraryContext);
  if (!library) throw new Error("useGroup outside the main window's LibraryProvider");
  return library;
}

// The tree as last announced, for readers outside the provider (the move dialogs' pickers).
let announcedTree: GroupNode[] = [];
export const lastAnnouncedTree = (): GroupNode[] => announcedTree;

// The default group is made once even when two loads find the root empty.
let creatingDefault: Promise<string[]> | null = null;

/** For tests that start from a fresh page. */
export function resetLibraryModule(): void {
  announcedTree = [];
  creatingDefault = null;
}

export function LibraryProvider({ children }: { children: ReactNode }) {
  const library = useLibraryOwner();
  return <LibraryContext.Provider value={library}>{children}</LibraryContext.Provider>;
}

function useLibraryOwner(): Library {
  const { t } = useTranslation();
  const { clickGroupItem } = useLayout();
  const [tree, setTreeState] = useState<GroupNode[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [rootGroupKey, setRootGroupKey] = useState("");
  const [selectedGroupKey, setSelectedGroupKey] = useState("");
  const [anchor, setAnchor] = useState("");
  const [searchText, setSearchText] = useState("");
  const [debouncedSearch, setDebouncedSearch] = useState("");
  const [selectedKeys, setSelectedKeys] = usePersistedState<string[]>(KEY_SELECTED_GROUPS, []);
  const [storedFilter, setFilter] = usePersistedState<SearchFilter>(KEY_SEARCH_FILTER, DEFAULT_SEARCH_FILTER);
  const [expandedKeys, setExpandedKeys] = usePersistedState<string[]>(KEY_EXPANDED, []);
  const filter = useMemo(() => ({ ...DEFAULT_SEARCH_FILTER, ...storedFilter }), [storedFilter]);

  // What async work reads when it ends, rather than what it started with.
  const live = useRef({ searchText, filter, rootGroupKey, selectedGroupKey, tree });
  live.current = { searchText, filter, rootGroupKey, selectedGroupKey, tree };
  const ticket = useRef(0);

  const setTree = useCallback((next: GroupNode[]) => {
    live.current.tree = next;
    announcedTree = next;
    setTreeState(next);
    setLoaded(true);
    send("rootGroupChanged", next);
  }, []);

  const rootKey = useCallback(async (): Promise<string> => {
    if (live.current.rootGroupKey) return live.current.rootGroupKey;
    const root = await GetRootGroup();
    return root?.key ?? "";
  }, []);

  const defaultGroupTitle = t("Personal");
  const loadNow = useCallback(async () => {
    const mine = ++ticket.current;
    if (live.current.searchText) return;
    try {
      const root = await GetRootGroup();
      if (!root) return;
      live.current.rootGroupKey = root.key;
      setRootGroupKey(root.key);
      let keys = root.children ?? [];
      if (keys.length === 0) {
        creatingDefault ??= (async () => {
          const again = await GetRootGroup();
          if (!again || (again.children ?? []).length > 0) return again?.children ?? [];
          await CreateGroup(defaultGroupTitle, again.key);
          return (await GetRootGroup())?.children ?? [];
        })().finally(() => {
          creatingDefault = null;
        });
        keys = await creatingDefault;
      }
      const nodes = await buildNodes(keys);
      if (mine !== ticket.current || live.current.searchText) return;
      setTree(nodes);
    } catch (error) {
      console.error("[Group] Loading the tree failed:", error);
    }
  }, [defaultGroupTitle, setTree]);

  const loadTree = useMemo(() => debounce(loadNow, TREE_DEBOUNCE_MS), [loadNow]);
  useEffect(() => () => loadTree.cancel(), [loadTree]);

  // The groups whose title or description holds the text, of this account only.
  const searchGroups = useCallback(
    async (text: string) => {
      const mine = ++ticket.current;
      try {
        const [groups, root] = await Promise.all([GetGroups(), rootKey()]);
        const needle = text.toLowerCase();
        const matching = belowRoot(groups, root).filter(
          (g) => (g.title ?? "").toLowerCase().includes(needle) || (g.description ?? "").toLowerCase().includes(needle),
        );
        const nodes = await buildNodes(matching.map((g) => g.key));
        if (mine === ticket.current) setTree(nodes);
      } catch (error) {
        console.error("[Group] Searching the groups failed:", error);
      }
    },
    [rootKey, setTree],
  );

  /**
   * The tree again (or the group search while searching), and the list with
   * the search. The page's first load runs at once: there is no burst to wait for.
   */
  const firstLoadDone = useRef(false);
  const refresh = useCallback(
    async (withList: boolean) => {
      const { searchText: text, filter: f } = live.current;
      if (withList) getSnippetList(undefined, text, f);
      if (text) await searchGroups(text);
      else if (!firstLoadDone.current) {
        firstLoadDone.current = true;
        await loadNow();
      } else await loadTree();
    },
    [loadNow, loadTree, searchGroups],
  );

  useEffect(() => {
    const timer = setTimeout(() => setDebouncedSearch(searchText), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [searchText]);

  // Also the first load of the tree when the page opens.
  const filterText = JSON.stringify(filter);
  useEffect(() => {
    void refresh(true);
    // The filter's text stands for the filter: a stored copy is a new object.
  }, [debouncedSearch, filterText, refresh]);

  const openGroup = useCallback(
    async (groupKey: string) => {
      const group = await GetGroup(groupKey);
      if (!group) return;
      const parent = findNode(live.current.tree, group.superKey);
      if (group.superKey && group.superKey !== live.current.rootGroupKey) {
        setExpandedKeys((keys) => {
          const wanted = [group.superKey, ...(parent ? ancestorKeys(live.current.tree, parent.key) : [])];
          const missing = wanted.filter((k) => k !== live.current.rootGroupKey && !keys.includes(k));
          return missing.length ? [...keys, ...missing] : keys;
        });
      }
      clickGroupItem();
      getSnippetList({ ...group, paths: [] });
    },
    [clickGroupItem, setExpandedKeys],
  );

  useBus(
    matcher("selectGroup"),
    (message) => {
      const { groupKey, applied } = message.payload as SelectGroupPayload;
      setSelectedKeys([groupKey]);
      setSelectedGroupKey(groupKey);
      setAnchor(groupKey);
      openGroup(groupKey)
        .catch((error) => console.error("[Group] Selecting the group failed:", error))
        .finally(() => applied?.());
    },
    [openGroup, setSelectedKeys],
  );

  // At start the last stored selection opens, when it still exists.
  useEffect(() => {
    const last = selectedKeys.at(-1);
    if (!last) return;
    setSelectedGroupKey(last);
    setAnchor(last);
    openGroup(last).catch((error) => console.error("[Group] Opening the stored selection failed:", error));
    // Once per page: later selections open through clicks and messages.
  }, []);

  useBus(matcher("refreshGroup"), () => void refresh(true), [refresh]);
  useBus(
    matcher("updateGroupTitleByPaths"),
    (message) => {
      const { group } = message.payload as { group: { key?: string; paths?: string[]; label?: string; title?: string } };
      const next = relabel(live.current.tree, group, group.label ?? group.title ?? "");
      if (next !== live.current.tree) setTree(next);
    },
    [setTree],
  );

  const createGroupByBuildIn = useCallback(
    async (category: BuildInCategory) => {
      const parent = live.current.selectedGroupKey || (await rootKey());
      let groupKey: string;
      try {
        groupKey = (await CreateGroup(category.name, parent)).key;
      } catch (error) {
        Toast.error(String(error));
        return;
      }
      for (const entry of category.list) {
        const raw = {
          description: entry.filename,
          files: [{ filename: entry.filename, content: entry.content, env: entry.env ?? "plain", abbr: entry.abbr }],
          public: false,
        };
        try {
          await CreateSnippet(JSON.stringify(raw), groupKey);
        } catch (error) {
          // The group keeps what was made so far; the user is told and sees it.
          console.error(`[Group] Template snippet ${entry.filename} failed:`, error);
          Toast.error(String(error));
          break;
        }
      }
      await refresh(false);
      send("selectGroup", { groupKey });
    },
    [refresh, rootKey],
  );
  useBus(matcher("createGroupByBuildIn"), (m) => void createGroupByBuildIn(m.payload as BuildInCategory), [
    createGroupByBuildIn,
  ]);

  const untitled = t("Untitled");
  const createGroup = useCallback(async () => {
    try {
      const parent = live.current.selectedGroupKey || (await rootKey());
      const group = await CreateGroup(untitled, parent);
      await loadTree();
      send("selectGroup", { groupKey: group.key });
    } catch (error) {
      Toast.error(String(error));
    }
  }, [loadTree, rootKey, untitled]);

  useEvent("sync-completed", () => void loadTree());
  useEvent("account-type-changed", () => {
    live.current.rootGroupKey = "";
    setRootGroupKey("");
    setTree([]);
    setSelectedGroupKey("");
    void loadTree();
  });
  useEvent("snippets-imported", () => void refresh(true));

  return {
    tree,
    loaded,
    rootGroupKey,
    selectedGroupKey,
    setSelectedGroupKey,
    selectedKeys,
    setSelectedKeys,
    anchor,
    setAnchor,
    searchText,
    setSearchText,
    filter,
    setFilter,
    expandedKeys,
    setExpandedKeys,
    loadTree,
    createGroup,
    createGroupByBuildIn,
  };
}

/** Keys of the ancestors of the node `key`, nearest first. */
function ancestorKeys(tree: readonly GroupNode[], key: string): string[] {
  const out: string[] = [];
  for (let node = findNode(tree, key); node && node.superKey; node = findNode(tree, node.superKey)) {
    out.push(node.superKey);
    if (out.length > 1000) break;
  }
  return out;
}
