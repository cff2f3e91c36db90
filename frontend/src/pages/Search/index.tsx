// The search window: finds snippets by keyword and inserts the chosen one into
// the application that had the focus (Enter, a click) or puts its expansion on
// the clipboard (Shift+Enter, the copy button). The back end owns the window:
// it shows and sizes it, and hides it on Escape, on focus loss and when an
// action runs.
//
// Searches are numbered; an answer that a newer search has overtaken is
// dropped. Hits are joined with their files 50 at a time, the next 50 when
// the list nears its end, so a one-letter query costs one file lookup, not
// one per hit. An action clears the page only once it has succeeded; a
// failure keeps the query and hits and shows the back end's text.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { Button, Input, Spin, Tag } from "@douyinfe/semi-ui";
import { IconCopy, IconInbox, IconSearch } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { useEvent } from "../../bridge/events";
import { getCurrentWindow } from "../../bridge/window";
import FloatingWindow from "../../components/FloatingWindow";
import { useDebouncedValue } from "../../hooks/useDebouncedValue";
import { useTheme } from "../../hooks/useTheme";
import {
  RunAndToggleSearchWindow,
  RunCopyOnly,
  SetSearchWindowHeight,
  ToggleSearchWindow,
} from "../../services/appService";
import { SearchSnippets } from "../../services/libraryService";
import type { Snippet } from "../../types/records";
import { buildRows, fileTag, previewText, ROW_BATCH, type SearchEntry } from "./rows";
import "./index.css";

const DEBOUNCE_MS = 300;
/** How close to the list's end (in rows) the next batch is joined. */
const NEAR_END_ROWS = 3;
const ROW_HEIGHT = 88;

function requestHeight(resultCount: number): void {
  SetSearchWindowHeight(resultCount).catch((error) => console.error("调整窗口高度失败:", error));
}

const errorText = (error: unknown) => (typeof error === "string" ? error : String((error as Error)?.message ?? error));

export default function SearchPage() {
  const { t } = useTranslation();
  useTheme();
  const [query, setQuery] = useState("");
  const debouncedQuery = useDebouncedValue(query, DEBOUNCE_MS);
  const [hits, setHits] = useState<Snippet[]>([]);
  const [rows, setRows] = useState<SearchEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [selected, setSelected] = useState(0);
  const [actionError, setActionError] = useState<string | null>(null);
  const keepState = useRef(false);
  const search = useRef(0); // number of the latest search; older answers are dropped
  const joining = useRef(false); // a batch of rows is being joined
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef<(HTMLDivElement | null)[]>([]);

  const focusInput = useCallback(() => inputRef.current?.focus(), []);

  const clearPage = useCallback(() => {
    search.current++;
    joining.current = false;
    setQuery("");
    setHits([]);
    setRows([]);
    setSelected(0);
    setLoading(false);
  }, []);

  // Search whenever the debounced query changes, and once at the start.
  useEffect(() => {
    const id = ++search.current;
    joining.current = false;
    if (debouncedQuery.trim() === "") {
      setHits([]);
      setRows([]);
      setLoading(false);
      requestHeight(0);
      return;
    }
    setLoading(true);
    (async () => {
      try {
        const found = await SearchSnippets(debouncedQuery);
        if (id !== search.current) return;
        const first = await buildRows(found.slice(0, ROW_BATCH));
        if (id !== search.current) return;
        setHits(found);
        setRows(first);
        setSelected(0);
        requestHeight(found.length);
      } catch (error) {
        if (id !== search.current) return;
        console.error("搜索失败:", error);
        setHits([]);
        setRows([]);
        requestHeight(0);
      } finally {
        if (id === search.current) setLoading(false);
      }
    })();
  }, [debouncedQuery]);

  // The next batch of rows, when there is one and none is on its way.
  const joinMore = useCallback(async () => {
    if (joining.current || rows.length >= hits.length) return;
    joining.current = true;
    const id = search.current;
    try {
      const more = await buildRows(hits.slice(rows.length, rows.length + ROW_BATCH));
      if (id === search.current) setRows((current) => [...current, ...more]);
    } catch (error) {
      if (id === search.current) console.error("搜索失败:", error);
    } finally {
      if (id === search.current) joining.current = false;
    }
  }, [hits, rows.length]);

  useEffect(() => {
    if (rows.length > 0 && selected >= rows.length - NEAR_END_ROWS) void joinMore();
  }, [selected, rows.length, joinMore]);

  const onListScroll = () => {
    const list = listRef.current;
    if (list && list.scrollTop + list.clientHeight >= list.scrollHeight - NEAR_END_ROWS * ROW_HEIGHT) void joinMore();
  };

  // Keep the selected row in view once the list has been laid out.
  useEffect(() => {
    if (rows.length === 0) return;
    const frame = requestAnimationFrame(() =>
      rowRefs.current[selected]?.scrollIntoView?.({ block: "nearest", behavior: "instant" as ScrollBehavior }),
    );
    return () => cancelAnimationFrame(frame);
  }, [selected, rows.length]);

  const runEntry = useCallback(
    async (entry: SearchEntry | undefined, copy: boolean) => {
      const file = entry?.files[0];
      if (!file) return;
      keepState.current = true;
      setActionError(null);
      try {
        await (copy ? RunCopyOnly(file.key) : RunAndToggleSearchWindow(file.key));
        clearPage();
      } catch (error) {
        // The window stays shown: keep what the user found and say why.
        keepState.current = false;
        console.error(copy ? "[Search] Copy failed:" : "[Search] Insert failed:", error);
        setActionError(errorText(error));
      }
    },
    [clearPage],
  );

  const close = useCallback(() => {
    clearPage();
    setActionError(null);
    ToggleSearchWindow().catch((error) => {
      console.error("[Search] Closing the window failed:", error);
      setActionError(errorText(error));
    });
  }, [clearPage]);

  // One key listener for the whole page; it reads the latest state.
  const onKey = useRef<(event: KeyboardEvent) => void>(() => undefined);
  onKey.current = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      close();
      return;
    }
    if (rows.length === 0 || event.isComposing) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      if (selected < rows.length - 1) setSelected(selected + 1);
      else if (rows.length >= hits.length) setSelected(0);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected(selected === 0 ? rows.length - 1 : selected - 1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      void runEntry(rows[selected], event.shiftKey);
    }
  };
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKey.current(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);

  // Focus: gained, the input takes it; lost, the page clears unless an action keeps it.
  useEffect(() => {
    let stopped = false;
    let stop: (() => void) | undefined;
    getCurrentWindow()
      .onFocusChanged((focused) => {
        if (focused) focusInput();
        else if (!keepState.current) {
          clearPage();
          setActionError(null);
        }
      })
      .then(
        (unlisten) => (stopped ? unlisten() : (stop = unlisten)),
        (error) => console.error("[Search] Failed to follow the window's focus:", error),
      );
    focusInput();
    return () => {
      stopped = true;
      stop?.();
    };
  }, [clearPage, focusInput]);

  useEvent("search-window-opened", () => {
    keepState.current = false;
    setActionError(null);
    focusInput();
  });

  const onQueryChange = (value: string) => {
    setQuery(value);
    setActionError(null);
  };

  const blank = query.trim() === "";
  const hasRows = rows.length > 0;
  const hints = (
    <div className="mq-search-hints">
      <span>
        <kbd>↑↓</kbd> {t("选择")}
      </span>
      <span>
        <kbd>↵</kbd> {t("确认")}
      </span>
      <span>
        <kbd>⇧↵</kbd> {t("复制")}
      </span>
    </div>
  );
  const errorLine = actionError ? (
    <div className="mq-search-error" role="alert">
      {actionError}
    </div>
  ) : null;

  let body;
  if (loading) {
    body = (
      <div className="mq-search-state" data-state="searching">
        <Spin size="small" /> {t("搜索中")}...
      </div>
    );
  } else if (hasRows) {
    body = (
      <div className="mq-search-list" ref={listRef} onScroll={onListScroll} data-no-drag>
        {rows.map((entry, index) => (
          <SearchRow
            key={entry.key}
            entry={entry}
            index={index}
            selected={index === selected}
            rowRef={(element) => (rowRefs.current[index] = element)}
            onHover={() => setSelected(index)}
            onPress={() => (keepState.current = true)}
            onInsert={() => void runEntry(entry, false)}
            onCopy={() => void runEntry(entry, true)}
          />
        ))}
        {rows.length >= hits.length && <div className="mq-search-end">END</div>}
      </div>
    );
  } else if (actionError) {
    body = <div className="mq-search-state">{errorLine}</div>;
  } else if (!blank) {
    body = (
      <div className="mq-search-state" data-state="empty">
        <IconInbox style={{ fontSize: 48, color: "var(--semi-color-text-3)" }} />
        <span>{t("暂无数据")}</span>
      </div>
    );
  } else {
    body = (
      <div className="mq-search-state" data-state="hints">
        {hints}
        <span>
          <kbd>Esc</kbd> {t("关闭")}
        </span>
      </div>
    );
  }

  const stopKeys = (event: ReactKeyboardEvent) => {
    // Arrows move the selection, not the caret, while there are rows.
    if (hasRows && (event.key === "ArrowUp" || event.key === "ArrowDown")) event.preventDefault();
  };

  return (
    <FloatingWindow dataWindow="search">
      <div className={loading || hasRows || !blank ? "mq-search-header mq-search-header-bordered" : "mq-search-header"}>
        <Input
          ref={inputRef}
          size="large"
          className="mq-search-input"
          prefix={<IconSearch />}
          showClear
          autoFocus
          value={query}
          onChange={onQueryChange}
          onKeyDown={stopKeys}
          placeholder={`${t("请输入关键词进行搜索")}...`}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
        />
      </div>
      <div className="mq-search-body">{body}</div>
      {hasRows && (
        <div className="mq-search-footer">
          {errorLine ?? hints}
          <span className="mq-search-total">
            {t("总数")}{" "}
            <Tag color="orange" size="small">
              {hits.length}
            </Tag>
          </span>
        </div>
      )}
    </FloatingWindow>
  );
}

interface RowProps {
  entry: SearchEntry;
  index: number;
  selected: boolean;
  rowRef: (element: HTMLDivElement | null) => void;
  onHover: () => void;
  onPress: () => void;
  onInsert: () => void;
  onCopy: () => void;
}

// Hovering a row selects it, so its copy button shows while it is hovered or selected.
function SearchRow({ entry, index, selected, rowRef, onHover, onPress, onInsert, onCopy }: RowProps) {
  const { t } = useTranslation();
  const first = entry.files[0];
  return (
    <div
      ref={rowRef}
      className={selected ? "mq-search-row mq-search-row-selected" : "mq-search-row"}
      data-testid="search-row"
      onMouseEnter={onHover}
      onMouseDown={onPress}
      onClick={onInsert}
    >
      <span className="mq-search-index">{index + 1}</span>
      <div className="mq-search-main">
        <div className="mq-search-title">
          <span className="mq-search-description">{entry.description || t("untitledSnippet")}</span>
          {entry.files.map((file) => (
            <Tag key={file.key} color="light-green" size="small">
              {fileTag(file, t("Untitled"))}
            </Tag>
          ))}
          <span className="mq-search-aside">
            {first && (
              <Tag color="orange" size="small">
                {first.env || "text"}
              </Tag>
            )}
            {first && selected && (
              <Button
                size="small"
                theme="borderless"
                icon={<IconCopy style={{ fontSize: 14 }} />}
                aria-label={t("复制")}
                onClick={(event) => {
                  event.stopPropagation();
                  onCopy();
                }}
              />
            )}
          </span>
        </div>
        {first && (
          <div className="mq-search-meta">
            <span>{first.filename}</span>
            {first.abbr && (
              <Tag color="blue" size="small">
                {first.abbr}
              </Tag>
            )}
          </div>
        )}
        {first?.content && <div className="mq-search-preview">{previewText(first.content)}</div>}
      </div>
    </div>
  );
}
