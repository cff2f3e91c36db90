// The clipboard history window: lists what was copied (five tabs, a search,
// pages of 50 loaded as the list scrolls), pastes an entry back into the
// application that had the focus, copies it, and favourites, edits, deletes
// or pins entries, one at a time or in batch mode. The page also hosts the
// clipboard capture, which runs while the window is hidden.
//
// Loads are numbered: a newer first load always wins, an older answer is
// dropped, loading more is refused while any load runs, and captured entries
// are merged only into a list no load is writing. The page's own clipboard
// writes pause capture for 300 ms (its end records a copy the user made
// meanwhile), and entries arriving within a further second are not merged.
// Every action shows its outcome only once the back end has answered; a
// failure leaves the row as stored.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Button, Checkbox, Input, Modal, Spin, Tag, TextArea, Toast, Tooltip } from "@douyinfe/semi-ui";
import {
  IconCheckboxTick,
  IconCopy,
  IconDelete,
  IconDownload,
  IconEdit,
  IconFile,
  IconImage,
  IconLink,
  IconMail,
  IconDesktop,
  IconAlignTop,
  IconSearch,
  IconSetting,
  IconStar,
  IconStarStroked,
  IconText,
  IconKey,
  IconList,
} from "@douyinfe/semi-icons";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useTranslation } from "react-i18next";
import { useEvent } from "../../bridge/events";
import { getCurrentWindow } from "../../bridge/window";
import Kbd from "../../components/Kbd";
import { useTheme } from "../../hooks/useTheme";
import { SaveFileDialog, ShowSettingsWindow, Clipboard as ClipboardText } from "../../services/appService";
import {
  clearClipboardHistory,
  createPinWindow,
  deleteClipboardItem,
  getClipboardConfig,
  getClipboardCount,
  getClipboardHistory,
  hideClipboardWindow,
  runAndToggleClipboardWindow,
  searchClipboardHistory,
  updateClipboardItem,
  writeItemToClipboard,
} from "../../services/clipboardService";
import type { ClipboardConfig, ClipboardItem } from "../../types/records";
import { SETTINGS_TYPE_KEY } from "../Settings";
import {
  acceptsCaptured,
  estimateRowHeight,
  fileNames,
  highlightAfterDelete,
  highlightParts,
  keepForTab,
  mergeCaptured,
  PAGE_SIZE,
  rangeIds,
  shownText,
  TABS,
  tabRequest,
  type Tab,
} from "./rows";
import Thumbnail from "./Thumbnail";
import { useClipboardCapture, type OwnWrite } from "./useClipboardCapture";
import "./index.css";

export const LOAD_DEBOUNCE_MS = 300;
export const OWN_WRITE_PAUSE_MS = 300;
const NEAR_END_PX = 100;
const SCROLL_DELAY_MS = 50;
const HEIGHT_CACHE_LIMIT = 500;

const TAB_LABELS: Record<Tab, [string, JSX.Element | null]> = {
  all: ["clipboard.all", null],
  favorite: ["clipboard.favorite", <IconStar size="small" key="i" />],
  text: ["clipboard.text", <IconText size="small" key="i" />],
  image: ["clipboard.image", <IconImage size="small" key="i" />],
  files: ["clipboard.files", <IconFile size="small" key="i" />],
};

/** The shortcut list: description key, then the keys shown ("meta" is Ctrl, or ⌘ on a Mac) and what joins them. */
const SHORTCUTS: [string, string[], string?][] = [
  ["clipboard.shortcutNavigate", ["up", "down"], " "],
  ["clipboard.shortcutPaste", ["enter"]],
  ["clipboard.shortcutCopy", ["shift", "enter"]],
  ["clipboard.shortcutForcePaste", ["meta", "enter"]],
  ["clipboard.shortcutDelete", ["delete", "backspace"], " / "],
  ["clipboard.shortcutQuickSelect", ["1 - 9"]],
  ["clipboard.shortcutSwitchGroup", ["meta", "1 - 5"]],
  ["clipboard.shortcutSearch", ["meta", "F"]],
  ["clipboard.shortcutCopyItem", ["meta", "C"]],
  ["clipboard.shortcutDeleteItem", ["meta", "D"]],
  ["clipboard.shortcutEdit", ["meta", "E"]],
  ["clipboard.shortcutFavorite", ["meta", "S"]],
  ["clipboard.shortcutClose", ["escape"]],
];

const TIME_FORMAT: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
};

/** Only text entries can be edited: the store keeps an entry's type, so an HTML or RTF edit could not be pasted as edited. */
const editable = (item: ClipboardItem) => item.type === "text";

function Highlighted({ text, query }: { text: string; query: string }) {
  // React text nodes: the entry's text is never read as HTML.
  return (
    <>
      {highlightParts(text, query).map((part, i) =>
        part.hit ? (
          <mark key={i} className="clip-hit">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export default function ClipboardPage() {
  const { t, i18n } = useTranslation();
  useTheme();

  const [entries, setEntries] = useState<ClipboardItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [hasMore, setHasMore] = useState(true);
  const [tab, setTab] = useState<Tab>("all");
  const [query, setQuery] = useState("");
  const [activeQuery, setActiveQuery] = useState("");
  const [settings, setSettings] = useState<ClipboardConfig | null>(null);
  const [settingsVersion, setSettingsVersion] = useState(0);
  const [selected, setSelected] = useState(0);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [copyingId, setCopyingId] = useState<string | null>(null);
  const [pasting, setPasting] = useState(false);
  const [alwaysOnTop, setAlwaysOnTop] = useState(true);
  const [batchMode, setBatchMode] = useState(false);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [total, setTotal] = useState<number | null>(null);
  const [countRequest, setCountRequest] = useState(0);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);

  const loadedCount = useRef(0);
  const generation = useRef(0);
  const loadLock = useRef(false);
  const loadingNow = useRef(true);
  const loadingMoreNow = useRef(false);
  const copying = useRef(false);
  const lastCopyEnd = useRef(0);
  const pastingNow = useRef(false);
  const anchor = useRef<number | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const scrollTimer = useRef<ReturnType<typeof setTimeout>>();
  const lastScrolled = useRef<string | null>(null);

  // The state the captured entries and the key handler read, always current.
  const view = useRef({ tab, activeQuery, entries, selected, batchMode, chosen, settings, editing });
  view.current = { tab, activeQuery, entries, selected, batchMode, chosen, settings, editing };

  const refreshCount = useCallback(() => setCountRequest((n) => n + 1), []);

  const capture = useClipboardCapture({
    onNewItem: (item) => {
      const now = Date.now();
      const accepted = acceptsCaptured(
        item,
        {
          tab: view.current.tab,
          activeQuery: view.current.activeQuery,
          loading: loadingNow.current || loadingMoreNow.current,
          copying: copying.current,
          lastCopyEnd: lastCopyEnd.current,
        },
        now,
      );
      if (accepted) setEntries((list) => mergeCaptured(list, item));
      refreshCount();
    },
  });

  // Settings at start, and whenever the settings window saves them.
  useEffect(() => {
    getClipboardConfig()
      .then(setSettings)
      .catch((error) => console.error("[Clipboard] Failed to read the settings:", error));
  }, []);
  useEvent<ClipboardConfig>("clipboard-config-updated", (config) => {
    setSettings(config);
    setSettingsVersion((n) => n + 1);
  });

  // The window's title in the interface language.
  useEffect(() => {
    getCurrentWindow()
      .setTitle(t("clipboard.title"))
      .catch((error) => console.error("[Clipboard] Failed to set the title:", error));
  }, [i18n.language, t]);

  const readAlwaysOnTop = useCallback(() => {
    getCurrentWindow()
      .isAlwaysOnTop()
      .then(setAlwaysOnTop)
      .catch((error) => console.error("[Clipboard] Failed to read always-on-top:", error));
  }, []);
  useEffect(readAlwaysOnTop, [readAlwaysOnTop]);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let ended = false;
    getCurrentWindow()
      .onFocusChanged((focused) => {
        if (!focused) return;
        searchInput.current?.focus();
        readAlwaysOnTop();
      })
      .then((stop) => (ended ? stop() : (unlisten = stop)))
      .catch((error) => console.error("[Clipboard] Failed to watch the focus:", error));
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [readAlwaysOnTop]);

  const setLoadingBoth = (value: boolean) => {
    loadingNow.current = value;
    setLoading(value);
  };

  /** One page of the tab at `offset`, with the query; `raw` is the length of the unfiltered answer. */
  const fetchPage = async (forQuery: string, forTab: Tab, offset: number) => {
    if (forQuery) {
      const hits = await searchClipboardHistory(forQuery, PAGE_SIZE, offset);
      return { kept: keepForTab(hits, forTab), raw: hits.length };
    }
    const { group, favoritesOnly } = tabRequest(forTab);
    const page = await getClipboardHistory(PAGE_SIZE, offset, group ?? "all", favoritesOnly);
    return { kept: page, raw: page.length };
  };

  // The first page, 300 ms after the query, the tab or the settings last changed.
  useEffect(() => {
    const gen = ++generation.current;
    loadLock.current = true;
    setLoadingBoth(true);
    setEntries([]);
    loadedCount.current = 0;
    setSelected(0);
    listRef.current?.scrollTo?.({ top: 0 });
    const timer = setTimeout(async () => {
      // Marks for measuring a load: from its start to its rows on screen.
      performance.mark("clipboard-load-start");
      const forQuery = query.trim() ? query : "";
      setActiveQuery(forQuery);
      setHasMore(true);
      try {
        const { kept, raw } = await fetchPage(forQuery, tab, 0);
        if (gen !== generation.current) return;
        setEntries(kept);
        requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("clipboard-rows-painted")));
        // Offsets count the answer as the back end gave it, before the tab kept its hits.
        loadedCount.current = raw;
        setHasMore(raw === PAGE_SIZE);
      } catch (error) {
        console.error("[Clipboard] Load failed:", error);
      } finally {
        if (gen === generation.current) {
          setLoadingBoth(false);
          loadLock.current = false;
          refreshCount();
        }
      }
    }, LOAD_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [query, tab, settingsVersion]);

  // The stored total, asked once the rows are on screen (with a query it is a search of its own).
  useEffect(() => {
    if (countRequest === 0) return;
    let current = true;
    const { group, favoritesOnly } = tabRequest(view.current.tab);
    const filter = {
      ...(group ? { group } : {}),
      ...(favoritesOnly ? { favoritesOnly } : {}),
      ...(view.current.activeQuery ? { query: view.current.activeQuery } : {}),
    };
    const frame = requestAnimationFrame(() => {
      getClipboardCount(filter)
        .then((count) => current && setTotal(count))
        .catch((error) => console.error("[Clipboard] Count failed:", error));
    });
    return () => {
      current = false;
      cancelAnimationFrame(frame);
    };
  }, [countRequest]);

  const loadMore = async () => {
    if (loadingNow.current || loadingMoreNow.current || !hasMore || loadLock.current) return;
    const gen = generation.current;
    loadLock.current = true;
    loadingMoreNow.current = true;
    setLoadingMore(true);
    try {
      const { kept, raw } = await fetchPage(activeQuery, tab, loadedCount.current);
      if (gen !== generation.current) return;
      if (kept.length < PAGE_SIZE) setHasMore(false);
      loadedCount.current += raw;
      if (kept.length > 0) {
        setEntries((list) => {
          const known = new Set(list.map((entry) => entry.id));
          return [...list, ...kept.filter((entry) => !known.has(entry.id))];
        });
      }
    } catch (error) {
      console.error("[Clipboard] Load more failed:", error);
    } finally {
      if (gen === generation.current) {
        loadLock.current = false;
        loadingMoreNow.current = false;
        setLoadingMore(false);
      }
    }
  };

  // Virtual list: estimated heights until a row is measured.
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => listRef.current,
    estimateSize: (index) => {
      const entry = entries[index];
      if (!entry) return 51;
      if (heights.current.size > HEIGHT_CACHE_LIMIT) heights.current.clear();
      let height = heights.current.get(entry.id);
      if (height === undefined) heights.current.set(entry.id, (height = estimateRowHeight(entry)));
      return height;
    },
    getItemKey: (index) => entries[index]?.id ?? index,
    overscan: 6,
    initialRect: { width: 400, height: 600 },
  });

  const scrollTo = useCallback(
    (index: number) => {
      const id = view.current.entries[index]?.id;
      if (!id) return;
      clearTimeout(scrollTimer.current);
      scrollTimer.current = setTimeout(() => {
        if (lastScrolled.current === id) return;
        lastScrolled.current = id;
        virtualizer.scrollToIndex(index, { align: "auto" });
      }, SCROLL_DELAY_MS);
    },
    [virtualizer],
  );
  useLayoutEffect(() => {
    lastScrolled.current = null;
  }, [tab, query]);

  // ---------------------------------------------------------------- actions

  /**
   * Writes `written` (an entry, or a text) to the clipboard with capture paused around it;
   * `pasted`: the entry it pastes, which counts as used.
   */
  const ownWrite = async (written: OwnWrite, pasted?: ClipboardItem) => {
    capture.pause();
    try {
      await (typeof written === "string" ? ClipboardText.writeText(written) : writeItemToClipboard(written));
    } catch (error) {
      capture.resume();
      throw error;
    }
    setTimeout(() => capture.resume(written, pasted), OWN_WRITE_PAUSE_MS);
  };

  const paste = async (item: ClipboardItem) => {
    if (pastingNow.current) return;
    pastingNow.current = true;
    setPasting(true);
    try {
      const plainText = item.type === "files" ? fileList(item).join("\n") : shownText(item);
      await ownWrite(view.current.settings?.pastePlain ? plainText : item, item);
      await runAndToggleClipboardWindow();
    } catch (error) {
      console.error("[Clipboard] Paste failed:", error);
      Toast.error(t("clipboard.pasteFailed"));
    } finally {
      pastingNow.current = false;
      setPasting(false);
    }
  };

  const copy = async (item: ClipboardItem, plain = false) => {
    setCopyingId(item.id);
    copying.current = true;
    try {
      await ownWrite(plain ? shownText(item) : item);
      Toast.success(t("clipboard.copied"));
      setTimeout(() => {
        copying.current = false;
        lastCopyEnd.current = Date.now();
      }, OWN_WRITE_PAUSE_MS);
    } catch (error) {
      copying.current = false;
      lastCopyEnd.current = Date.now();
      console.error(plain ? "[Clipboard] Copy plain failed:" : "[Clipboard] Copy failed:", error);
      Toast.error(t("clipboard.copyFailed"));
    } finally {
      setCopyingId(null);
    }
  };

  const toggleFavorite = async (item: ClipboardItem) => {
    const favorite = !item.favorite;
    try {
      await updateClipboardItem(item.id, { favorite });
    } catch (error) {
      console.error("[Clipboard] Toggle favorite failed:", error);
      Toast.error(t("clipboard.favoriteFailed"));
      return;
    }
    setEntries((list) =>
      view.current.tab === "favorite" && !favorite
        ? list.filter((entry) => entry.id !== item.id)
        : list.map((entry) => (entry.id === item.id ? { ...entry, favorite } : entry)),
    );
    Toast.success(t(favorite ? "clipboard.favorited" : "clipboard.unfavorited"));
    refreshCount();
  };

  const remove = async (item: ClipboardItem) => {
    try {
      await deleteClipboardItem(item.id);
    } catch (error) {
      console.error("[Clipboard] Delete failed:", error);
      Toast.error(t("clipboard.deleteFailed"));
      return;
    }
    const list = view.current.entries;
    const at = list.findIndex((entry) => entry.id === item.id);
    setEntries((current) => current.filter((entry) => entry.id !== item.id));
    setChosen((current) => {
      const next = new Set(current);
      next.delete(item.id);
      return next;
    });
    if (at !== -1) setSelected((s) => highlightAfterDelete(s, at, list.length));
    refreshCount();
  };

  const startEdit = (item: ClipboardItem) => {
    if (editable(item)) setEditing({ id: item.id, text: shownText(item) });
  };

  const saveEdit = async () => {
    const edit = view.current.editing;
    if (!edit) return;
    if (edit.text.trim() === "") {
      Toast.warning(t("clipboard.editEmpty"));
      return;
    }
    try {
      await updateClipboardItem(edit.id, { value: edit.text, search: edit.text });
    } catch (error) {
      console.error("[Clipboard] Edit failed:", error);
      Toast.error(t("clipboard.editFailed"));
      return;
    }
    setEntries((list) => list.map((entry) => (entry.id === edit.id ? { ...entry, value: edit.text, search: edit.text } : entry)));
    Toast.success(t("clipboard.editSuccess"));
    setEditing(null);
  };

  const pin = async (item: ClipboardItem) => {
    const imagePath = item.path || item.value;
    if (!imagePath) {
      Toast.error(t("clipboard.pinFailed"));
      return;
    }
    try {
      await getCurrentWindow().hide();
      await createPinWindow({ imagePath, width: item.width ?? 400, height: item.height ?? 300, x: item.x, y: item.y });
    } catch (error) {
      console.error("[Clipboard] Pin image failed:", error);
      Toast.error(t("clipboard.pinFailed"));
    }
  };

  const clearAll = () =>
    Modal.confirm({
      title: t("clipboard.clearConfirm"),
      okText: t("确认"),
      cancelText: t("取消"),
      okButtonProps: { type: "danger" },
      onOk: async () => {
        try {
          await clearClipboardHistory();
        } catch (error) {
          console.error("[Clipboard] Clear failed:", error);
          Toast.error(t("clipboard.settings.clearFailed"));
          return;
        }
        setEntries([]);
        setSelected(0);
        setChosen(new Set());
        refreshCount();
      },
    });

  const setBatch = (on: boolean) => {
    setBatchMode(on);
    if (!on) setChosen(new Set());
    anchor.current = null;
  };

  const toggleChosen = (index: number) => {
    const id = view.current.entries[index]?.id;
    if (!id) return;
    setChosen((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
    anchor.current = index;
  };

  const chooseRange = (index: number) => {
    if (anchor.current === null) return toggleChosen(index);
    const ids = rangeIds(view.current.entries, anchor.current, index);
    setChosen((current) => {
      const next = new Set(current);
      const all = ids.every((id) => next.has(id));
      for (const id of ids) {
        if (all) next.delete(id);
        else next.add(id);
      }
      return next;
    });
    anchor.current = index;
  };

  const chooseAll = () => {
    const list = view.current.entries;
    setChosen((current) => (list.length > 0 && list.every((entry) => current.has(entry.id)) ? new Set() : new Set(list.map((e) => e.id))));
  };

  const chosenEntries = () => view.current.entries.filter((entry) => view.current.chosen.has(entry.id));

  const batchDelete = () => {
    const doomed = chosenEntries();
    if (doomed.length === 0) return;
    Modal.confirm({
      title: t("clipboard.batchDeleteConfirm", { count: doomed.length }),
      okText: t("确认"),
      cancelText: t("取消"),
      okButtonProps: { type: "danger" },
      onOk: async () => {
        try {
          await Promise.all(doomed.map((entry) => deleteClipboardItem(entry.id)));
        } catch (error) {
          console.error("[Clipboard] Batch delete failed:", error);
          Toast.error(`${t("clipboard.delete")} failed`);
          refreshList();
          return;
        }
        const gone = new Set(doomed.map((entry) => entry.id));
        const left = view.current.entries.filter((entry) => !gone.has(entry.id));
        setEntries(left);
        if (left.length === 0) setBatch(false);
        setChosen(new Set());
        setSelected(0);
        Toast.success(t("clipboard.batchDeleted", { count: doomed.length }));
        refreshCount();
      },
    });
  };

  const batchFavorite = async () => {
    const picked = chosenEntries();
    if (picked.length === 0) return;
    const favorite = !picked.every((entry) => entry.favorite);
    try {
      await Promise.all(picked.map((entry) => updateClipboardItem(entry.id, { favorite })));
    } catch (error) {
      console.error("[Clipboard] Batch favorite failed:", error);
      Toast.error(t("Operation failed"));
      refreshList();
      return;
    }
    const ids = new Set(picked.map((entry) => entry.id));
    setEntries((list) =>
      view.current.tab === "favorite" && !favorite
        ? list.filter((entry) => !ids.has(entry.id))
        : list.map((entry) => (ids.has(entry.id) ? { ...entry, favorite } : entry)),
    );
    setChosen(new Set());
    Toast.success(t(favorite ? "clipboard.batchFavorited" : "clipboard.batchUnfavorited", { count: picked.length }));
    refreshCount();
  };

  const batchExport = async () => {
    const picked = chosenEntries();
    if (picked.length === 0) {
      Toast.warning(t("No items to export"));
      return;
    }
    try {
      const saved = await SaveFileDialog(
        `clipboard-export-${Date.now()}.json`,
        JSON.stringify(picked, null, 2),
        "JSON",
        ["json"],
      );
      if (saved) Toast.success(t("clipboard.batchExported", { count: picked.length }));
    } catch (error) {
      console.error("[Clipboard] Batch export failed:", error);
      Toast.error(t("Export failed"));
    }
  };

  /** Reloads the list as stored (after a batch action that may have half succeeded). */
  const refreshList = () => setSettingsVersion((n) => n + 1);

  const toggleAlwaysOnTop = async () => {
    try {
      await getCurrentWindow().setAlwaysOnTop(!alwaysOnTop);
      setAlwaysOnTop(!alwaysOnTop);
    } catch (error) {
      console.error("[Clipboard] Failed to set always-on-top:", error);
    }
  };

  const openSettings = () => {
    window.localStorage.setItem(SETTINGS_TYPE_KEY, JSON.stringify("clipboard"));
    ShowSettingsWindow().catch((error) => console.error("[Clipboard] Failed to open the settings:", error));
  };

  const changeTab = (next: Tab) => {
    setTab(next);
    setBatch(false);
  };

  // ---------------------------------------------------------------- keys

  const handlers = useRef({ paste, copy, remove, startEdit, toggleFavorite, toggleChosen, chooseAll, changeTab, setBatch, scrollTo });
  handlers.current = { paste, copy, remove, startEdit, toggleFavorite, toggleChosen, chooseAll, changeTab, setBatch, scrollTo };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const state = view.current;
      const act = handlers.current;
      if (state.editing) return;
      const ctrl = event.ctrlKey || event.metaKey;
      const key = event.key;
      const lower = key.length === 1 ? key.toLowerCase() : key;
      const inSearch = document.activeElement === searchInput.current;
      const handled = () => event.preventDefault();

      if (key === "Escape") {
        handled();
        if (state.batchMode) act.setBatch(false);
        else hideClipboardWindow().catch((error) => console.error("[Clipboard] Hide failed:", error));
        return;
      }
      if (ctrl && lower === "b") return handled(), act.setBatch(!state.batchMode);
      if (state.batchMode && ctrl && lower === "a") return handled(), act.chooseAll();
      if (state.batchMode && key === " ") return handled(), act.toggleChosen(state.selected);
      if (state.batchMode && key === "Enter") return handled();
      if (ctrl && lower === "f") return handled(), searchInput.current?.focus();
      if (key === "Tab") {
        handled();
        if (inSearch) listRef.current?.focus();
        else searchInput.current?.focus();
        return;
      }
      if (ctrl && /^[1-5]$/.test(key)) {
        handled();
        event.stopPropagation();
        act.changeTab(TABS[Number(key) - 1]);
        return;
      }
      const list = state.entries;
      if (list.length === 0) return;
      // Digits pick entries only from the list: in the search input they are typed.
      if (!ctrl && !event.altKey && !inSearch && /^[1-9]$/.test(key) && Number(key) <= list.length) {
        handled();
        setSelected(Number(key) - 1);
        act.scrollTo(Number(key) - 1);
        return;
      }
      if (inSearch && !ctrl && !event.altKey && !event.shiftKey && !["ArrowUp", "ArrowDown", "Enter", "Escape"].includes(key)) {
        return;
      }
      const item = list[Math.min(state.selected, list.length - 1)];
      if (key === "ArrowDown" || key === "ArrowUp") {
        handled();
        const next = (state.selected + (key === "ArrowDown" ? 1 : -1) + list.length) % list.length;
        setSelected(next);
        act.scrollTo(next);
        return;
      }
      if (key === "Enter") {
        handled();
        if (event.shiftKey) void act.copy(item);
        else void act.paste(item);
        return;
      }
      if (key === "Delete" || key === "Backspace") return handled(), void act.remove(item);
      if (ctrl && !event.shiftKey && lower === "c") return handled(), void act.copy(item);
      if (ctrl && lower === "d") return handled(), void act.remove(item);
      if (ctrl && lower === "e" && editable(item)) return handled(), act.startEdit(item);
      if (ctrl && lower === "s") return handled(), void act.toggleFavorite(item);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // ---------------------------------------------------------------- rows

  const onRowClick = (event: ReactMouseEvent, index: number, item: ClipboardItem) => {
    setSelected(index);
    if (batchMode) {
      if (event.shiftKey) chooseRange(index);
      else toggleChosen(index);
      return;
    }
    if (settings?.autoPaste === "single") void paste(item);
  };

  const rowButtons = (item: ClipboardItem) => (
    <div className="clip-actions" onClick={(event) => event.stopPropagation()}>
      <Tooltip content={t("clipboard.copy")}>
        <Button size="small" theme="borderless" icon={<IconCopy />} aria-label={t("clipboard.copy")} loading={copyingId === item.id} onClick={() => void copy(item)} />
      </Tooltip>
      {item.type === "image" && (
        <Tooltip content={t("clipboard.pinToDesktop")}>
          <Button size="small" theme="borderless" icon={<IconDesktop />} aria-label={t("clipboard.pinToDesktop")} onClick={() => void pin(item)} />
        </Tooltip>
      )}
      {(item.type === "html" || item.type === "rtf") && (
        <Tooltip content={t("clipboard.copyPlain")}>
          <Button size="small" theme="borderless" icon={<IconText />} aria-label={t("clipboard.copyPlain")} onClick={() => void copy(item, true)} />
        </Tooltip>
      )}
      {editable(item) && (
        <Tooltip content={t("clipboard.edit")}>
          <Button size="small" theme="borderless" icon={<IconEdit />} aria-label={t("clipboard.edit")} onClick={() => startEdit(item)} />
        </Tooltip>
      )}
      <Tooltip content={t(item.favorite ? "clipboard.unfavorite" : "clipboard.favorite")}>
        <Button
          size="small"
          theme="borderless"
          aria-label={t(item.favorite ? "clipboard.unfavorite" : "clipboard.favorite")}
          icon={item.favorite ? <IconStar style={{ color: "#f59e0b" }} /> : <IconStarStroked />}
          onClick={() => void toggleFavorite(item)}
        />
      </Tooltip>
      <Tooltip content={t("clipboard.delete")}>
        <Button size="small" theme="borderless" type="danger" icon={<IconDelete />} aria-label={t("clipboard.delete")} onClick={() => void remove(item)} />
      </Tooltip>
    </div>
  );

  const content = (item: ClipboardItem) => {
    if (editing?.id === item.id) {
      return (
        <div className="clip-edit" onClick={(event) => event.stopPropagation()}>
          <TextArea
            autoFocus
            autosize={{ minRows: 1, maxRows: 6 }}
            value={editing.text}
            onChange={(text) => setEditing({ id: item.id, text })}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                void saveEdit();
              } else if (event.key === "Escape") {
                event.preventDefault();
                setEditing(null);
              }
            }}
          />
          <div className="clip-edit-buttons">
            <Button size="small" theme="solid" onClick={() => void saveEdit()}>
              {t("clipboard.save")}
            </Button>
            <Button size="small" onClick={() => setEditing(null)}>
              {t("clipboard.cancel")}
            </Button>
          </div>
        </div>
      );
    }
    if (item.type === "image") return <Thumbnail item={item} />;
    if (item.type === "files") {
      return (
        <div className="clip-files">
          {fileNames(item).map((name, i) => (
            <Tag key={i} size="small" color="blue">
              {name}
            </Tag>
          ))}
        </div>
      );
    }
    return (
      <div className="clip-text" dir="auto">
        {item.subtype === "url" && <IconLink size="small" className="clip-subtype" />}
        {item.subtype === "email" && <IconMail size="small" className="clip-subtype" />}
        <Highlighted text={shownText(item)} query={activeQuery} />
      </div>
    );
  };

  const timeText = (item: ClipboardItem) => {
    const time = new Date(item.createTime);
    return Number.isNaN(time.getTime()) ? "" : time.toLocaleString(undefined, TIME_FORMAT);
  };

  const allChosen = entries.length > 0 && entries.every((entry) => chosen.has(entry.id));

  return (
    <div className="clip-page" data-testid="clipboard-page">
      <div className="clip-header">
        <Input
          ref={searchInput}
          prefix={<IconSearch />}
          showClear
          placeholder={t("clipboard.search")}
          value={query}
          onChange={(value) => setQuery(value)}
          aria-label={t("clipboard.search")}
        />
        <Button type="danger" onClick={clearAll}>
          {t("clipboard.clear")}
        </Button>
      </div>

      <div className="clip-tabs" role="tablist">
        {TABS.map((key) => (
          <button
            key={key}
            role="tab"
            aria-selected={tab === key}
            className={tab === key ? "clip-tab clip-tab-active" : "clip-tab"}
            onClick={() => changeTab(key)}
          >
            {TAB_LABELS[key][1]}
            {t(TAB_LABELS[key][0])}
          </button>
        ))}
      </div>

      <div
        className="clip-list"
        ref={listRef}
        tabIndex={0}
        data-testid="clipboard-list"
        data-state={loading ? "loading" : entries.length === 0 ? "empty" : "ready"}
        onScroll={(event) => {
          const list = event.currentTarget;
          if (list.scrollHeight - list.scrollTop - list.clientHeight < NEAR_END_PX) void loadMore();
        }}
      >
        {loading ? (
          <div className="clip-loading">
            <Spin size="large" />
          </div>
        ) : entries.length === 0 ? (
          <div className="clip-empty">
            <div className="clip-empty-title">{t("clipboard.empty")}</div>
            <div className="clip-empty-desc">{t("clipboard.emptyDesc")}</div>
          </div>
        ) : (
          <>
            <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
              {virtualizer.getVirtualItems().map((row) => {
                const item = entries[row.index];
                if (!item) return null;
                const isSelected = row.index === selected;
                return (
                  <div
                    key={row.key}
                    data-index={row.index}
                    ref={virtualizer.measureElement}
                    className={isSelected ? "clip-row clip-row-selected" : "clip-row"}
                    data-testid="clipboard-row"
                    data-id={item.id}
                    style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${row.start}px)` }}
                    onMouseEnter={() => setSelected(row.index)}
                    onClick={(event) => onRowClick(event, row.index, item)}
                    onDoubleClick={() => {
                      if (!batchMode && settings?.autoPaste === "double") void paste(item);
                    }}
                  >
                    <div className="clip-index">{row.index + 1}</div>
                    <div className="clip-body">
                      {content(item)}
                      <div className="clip-time">{timeText(item)}</div>
                    </div>
                    {batchMode ? (
                      <span onClick={(event) => event.stopPropagation()}>
                        <Checkbox
                          checked={chosen.has(item.id)}
                          aria-label={shownText(item).slice(0, 40)}
                          onChange={() => toggleChosen(row.index)}
                        />
                      </span>
                    ) : (
                      // Only the chosen row shows its actions (the pointer
                      // chooses the row it enters): the other rows build none.
                      isSelected && editing?.id !== item.id && rowButtons(item)
                    )}
                  </div>
                );
              })}
            </div>
            <div className="clip-list-end">
              {loadingMore ? <Spin size="small" /> : hasMore ? t("clipboard.scrollToLoadMore") : t("clipboard.end")}
            </div>
          </>
        )}
      </div>

      <div className="clip-status">
        <div className="clip-status-left">
          {batchMode && chosen.size > 0 ? (
            <>
              <span>{t("clipboard.selectedCount", { count: chosen.size })}</span>
              <Tooltip content={t(allChosen ? "clipboard.deselectAll" : "clipboard.selectAll")}>
                <Button size="small" theme="borderless" icon={<IconCheckboxTick />} aria-label={t(allChosen ? "clipboard.deselectAll" : "clipboard.selectAll")} onClick={chooseAll} />
              </Tooltip>
              <Tooltip content={t("clipboard.batchDelete")}>
                <Button size="small" theme="borderless" type="danger" icon={<IconDelete />} aria-label={t("clipboard.batchDelete")} onClick={batchDelete} />
              </Tooltip>
              <Tooltip content={t("clipboard.batchFavorite")}>
                <Button size="small" theme="borderless" icon={<IconStar />} aria-label={t("clipboard.batchFavorite")} onClick={() => void batchFavorite()} />
              </Tooltip>
              <Tooltip content={t("clipboard.batchExport")}>
                <Button size="small" theme="borderless" icon={<IconDownload />} aria-label={t("clipboard.batchExport")} onClick={() => void batchExport()} />
              </Tooltip>
            </>
          ) : (
            <span data-testid="clipboard-total">{total === null ? "" : t("clipboard.totalItems", { count: total })}</span>
          )}
        </div>
        <div className="clip-status-right">
          <Tooltip content={t("clipboard.batchModeToggle")}>
            <Button size="small" theme={batchMode ? "solid" : "borderless"} icon={<IconList />} aria-label={t("clipboard.batchModeToggle")} onClick={() => setBatch(!batchMode)} />
          </Tooltip>
          <Tooltip content={t("clipboard.shortcuts")}>
            <Button size="small" theme="borderless" icon={<IconKey />} aria-label={t("clipboard.shortcuts")} onClick={() => setShortcutsOpen(true)} />
          </Tooltip>
          <Tooltip content={t(alwaysOnTop ? "clipboard.unpin" : "clipboard.pin")}>
            <Button size="small" theme={alwaysOnTop ? "solid" : "borderless"} icon={<IconAlignTop />} aria-label={t(alwaysOnTop ? "clipboard.unpin" : "clipboard.pin")} onClick={() => void toggleAlwaysOnTop()} />
          </Tooltip>
          <Tooltip content={t("clipboard.settings")}>
            <Button size="small" theme="borderless" icon={<IconSetting />} aria-label={t("clipboard.settings")} onClick={openSettings} />
          </Tooltip>
        </div>
      </div>

      {pasting && (
        <div className="clip-pasting">
          <Spin size="large" />
          <span>{t("clipboard.pasting")}</span>
        </div>
      )}

      <Modal title={t("clipboard.shortcutsTitle")} visible={shortcutsOpen} footer={null} onCancel={() => setShortcutsOpen(false)}>
        <table className="clip-shortcuts">
          <tbody>
            {SHORTCUTS.map(([key, keys, separator = " + "]) => (
              <tr key={key}>
                <td>{t(key)}</td>
                <td>
                  <Kbd keys={keys} separator={separator} styled />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </Modal>
    </div>
  );
}

function fileList(item: ClipboardItem): string[] {
  try {
    const paths: unknown = JSON.parse(item.value);
    return Array.isArray(paths) ? paths.map(String) : [item.value];
  } catch {
    return [item.value];
  }
}
