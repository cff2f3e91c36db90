// The snippet list panel: the current group's name and settings, a button
// for a new snippet, and the snippets as a virtual list (only the rows in
// view exist), selected as in a file manager and acted on through the
// context menu. The list itself lives in the page (useSnippetList).

import { useEffect, useRef, useState } from "react";
import { Button, Tag, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconCopy, IconHelpCircle, IconSetting } from "@douyinfe/semi-icons";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useTranslation } from "react-i18next";
import Empty from "../../components/Empty";
import { ENV_ICONS } from "../../const/envIcons";
import { clickSelection } from "../../utils/selection";
import { LAYOUT_HEIGHT } from "../home/layoutHeight";
import { send } from "../home/messages";
import { useLayout } from "../home/useLayout";
import { SnippetContextMenu, useSnippetMenu } from "./contextMenu";
import type { SnippetEntry } from "./sortSnippets";
import { useSnippetList } from "./useSnippet";

export const ROW_HEIGHT = 36;
export const TAG_LIMIT = 12;

/** The abbreviation as the tag shows it: the group's prefix first, cut to 12 characters. */
export function tagText(prefix: string, abbr: string): { shown: string; full: string } {
  const full = prefix + abbr;
  const chars = [...full];
  return { shown: chars.length > TAG_LIMIT ? chars.slice(0, TAG_LIMIT).join("") + "..." : full, full };
}

function Row({ entry, prefix }: { entry: SnippetEntry; prefix: string }) {
  const { t } = useTranslation();
  const file = entry.firstFile;
  const title = file?.filename || entry.description || t("Untitled");
  const fileCount = entry.files?.length ?? 0;
  const tag = file?.abbr ? tagText(prefix, file.abbr) : null;
  return (
    <>
      <span style={{ display: "inline-flex", width: 16, flexShrink: 0 }}>{file ? ENV_ICONS[file.env] : null}</span>
      <span style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }} data-title>
        {title}
      </span>
      {fileCount > 1 && (
        <Tooltip content={`${fileCount} files`}>
          <span style={{ display: "inline-flex", alignItems: "center", gap: 2, color: "var(--semi-color-text-2)" }}>
            <IconCopy size="small" />
            {fileCount}
          </span>
        </Tooltip>
      )}
      {tag ? (
        tag.shown !== tag.full ? (
          <Tooltip content={tag.full}>
            <Tag color="cyan" size="small" data-tag>
              {tag.shown}
            </Tag>
          </Tooltip>
        ) : (
          <Tag color="cyan" size="small" data-tag>
            {tag.shown}
          </Tag>
        )
      ) : (
        !entry.description && (
          <Tooltip content={t("请添加描述")}>
            <IconHelpCircle size="small" style={{ color: "var(--semi-color-text-2)" }} />
          </Tooltip>
        )
      )}
    </>
  );
}

export default function SnippetPanel() {
  const { t } = useTranslation();
  const { shown, currentGroup, currentSnippet, createSnippet } = useSnippetList();
  const { clickGroupSettings } = useLayout();
  const [selection, setSelection] = useState<{ selected: string[]; anchor: string }>({ selected: [], anchor: "" });
  const showMenu = useSnippetMenu();
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => setSelection({ selected: [], anchor: "" }), [currentGroup.key]);
  // A snippet opened otherwise than by a click here (a new snippet, a hotkey,
  // the search) becomes the selection, so that one row is highlighted, not
  // the one opened and the one clicked before.
  useEffect(() => {
    const key = currentSnippet.key;
    if (key) setSelection((s) => (s.selected.includes(key) ? s : { selected: [key], anchor: key }));
  }, [currentSnippet.key]);

  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 10,
    initialRect: { width: 300, height: window.innerHeight },
  });

  const onClick = (event: React.MouseEvent, entry: SnippetEntry) => {
    const plain = !event.shiftKey && !event.ctrlKey && !event.metaKey;
    const next = clickSelection(
      selection,
      { key: entry.key, shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey },
      shown.map((e) => e.key),
    );
    setSelection({ selected: next.selected, anchor: next.anchor });
    if (plain) send("getSnippet", { snippet: entry });
  };

  const selected = new Set(selection.selected);
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100%" }} data-testid="snippet-panel">
      <div style={{ padding: "10px 12px 0" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
          <Typography.Text strong ellipsis={{ showTooltip: true }} style={{ flex: 1 }} data-testid="snippet-group-title">
            {currentGroup.title || t("Untitled")}
          </Typography.Text>
          <IconSetting
            style={{ fontSize: 20, cursor: "pointer" }}
            onClick={clickGroupSettings}
            role="button"
            aria-label={t("GroupSettings")}
          />
        </div>
        <Button theme="solid" type="primary" block style={{ margin: "10px 0" }} onClick={() => void createSnippet()}>
          {t("NewSnippet")}
        </Button>
      </div>
      <div ref={scroller} style={{ height: LAYOUT_HEIGHT.snippetList, overflowY: "auto" }} data-testid="snippet-list" role="listbox">
        {shown.length === 0 ? (
          <Empty animation="dataempty" height={120}>
            {t("NoData")}
          </Empty>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((item) => {
              const entry = shown[item.index];
              const isSelected = selected.has(entry.key);
              return (
                <div
                  key={entry.key}
                  role="option"
                  aria-selected={isSelected}
                  data-key={entry.key}
                  onClick={(e) => onClick(e, entry)}
                  onContextMenu={(e) => showMenu(e, entry.key, selection.selected)}
                  style={{
                    position: "absolute",
                    top: 0,
                    left: 0,
                    right: 0,
                    height: ROW_HEIGHT,
                    transform: `translateY(${item.start}px)`,
                    display: "flex",
                    alignItems: "center",
                    gap: 6,
                    padding: "0 12px",
                    cursor: "pointer",
                    background: isSelected
                      ? "var(--semi-color-primary-light-default)"
                      : entry.key === currentSnippet.key
                        ? "var(--semi-color-fill-0)"
                        : undefined,
                  }}
                >
                  <Row entry={entry} prefix={currentGroup.prefix ?? ""} />
                </div>
              );
            })}
          </div>
        )}
      </div>
      <SnippetContextMenu />
    </div>
  );
}
