// The group tree panel: the library search with its scope, the create menu,
// and the tree of groups, in which groups are selected (Shift and Ctrl as in
// a file manager), opened, dragged into place and acted on through the
// context menu. It works on the page's library state (useGroup).

import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { Checkbox, CheckboxGroup, Input, Popover, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconFilter, IconLayers, IconTreeTriangleDown, IconTreeTriangleRight } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import Empty from "../../components/Empty";
import { usePersistedState } from "../../hooks/usePersistedState";
import { clickSelection } from "../../utils/selection";
import type { GroupNode } from "../home/groupNodes";
import { flattenTree } from "../home/groupNodes";
import { KEY_SHOW_SNIPPET_COUNT, SEARCH_SCOPES } from "../home/keys";
import { LAYOUT_HEIGHT } from "../home/layoutHeight";
import { getSnippetList, refreshGroup, send } from "../home/messages";
import { useGroup } from "../home/useGroup";
import { useLayout } from "../home/useLayout";
import { GroupContextMenu, useGroupMenu } from "./contextMenu";
import CreateMenu from "./create";
import { dropGroup, dropOnEmpty, dropPosition, type DropPosition } from "./dropGroup";

export const SCOPE_LABELS: Record<(typeof SEARCH_SCOPES)[number], string> = {
  filename: "文件名",
  description: "简介",
  abbr: "缩略语",
  content: "全文内容",
  groupName: "分组名称",
};

const INDENT = 16;
const DRAG_THRESHOLD = 4;

/** A diamond: a group without subgroups. */
function IconDiamond() {
  return (
    <span className="semi-icon" role="img" aria-label="group">
      <svg width="1em" height="1em" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="M12 3 21 12 12 21 3 12Z" />
      </svg>
    </span>
  );
}

// The first painted node, for the start-up benchmark.
let firstNodeMarked = false;

function SearchScope() {
  const { t } = useTranslation();
  const { filter, setFilter } = useGroup();
  return (
    <div style={{ padding: 12, width: 220 }} onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()}>
      <Typography.Text strong>{t("搜索范围")}</Typography.Text>
      <CheckboxGroup
        direction="vertical"
        style={{ margin: "8px 0" }}
        value={filter.scope}
        onChange={(scope) => setFilter({ ...filter, scope: scope as string[] })}
        options={SEARCH_SCOPES.map((s) => ({ value: s, label: t(SCOPE_LABELS[s]) }))}
      />
      <Input
        size="small"
        placeholder={t("包含的文件名")}
        value={filter.includeFiles}
        onChange={(includeFiles) => setFilter({ ...filter, includeFiles })}
        style={{ marginBottom: 6 }}
      />
      <Input
        size="small"
        placeholder={t("排除的文件名")}
        value={filter.excludeFiles}
        onChange={(excludeFiles) => setFilter({ ...filter, excludeFiles })}
        style={{ marginBottom: 6 }}
      />
      <Checkbox checked={filter.ignoreCase} onChange={(e) => setFilter({ ...filter, ignoreCase: Boolean(e.target.checked) })}>
        {t("内容忽略大小写")}
      </Checkbox>
    </div>
  );
}

function NodeLabel({ node }: { node: GroupNode }) {
  const label = (
    <span style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }} data-label>
      {node.label}
    </span>
  );
  return node.description ? <Tooltip content={node.description}>{label}</Tooltip> : label;
}

interface Drag {
  key: string;
  over?: { key: string; position: DropPosition | "end" };
}

interface Row {
  node: GroupNode;
  depth: number;
}

function visibleRows(tree: readonly GroupNode[], expanded: ReadonlySet<string>): Row[] {
  const rows: Row[] = [];
  const walk = (nodes: readonly GroupNode[], depth: number) => {
    for (const node of nodes) {
      rows.push({ node, depth });
      if (node.children.length > 0 && expanded.has(node.key)) walk(node.children, depth + 1);
    }
  };
  walk(tree, 0);
  return rows;
}

export default function GroupPanel() {
  const { t } = useTranslation();
  const library = useGroup();
  const { tree, selectedKeys, setSelectedKeys, anchor, setAnchor, setSelectedGroupKey, expandedKeys, setExpandedKeys } = library;
  const { clickGroupItem, enterSearchMode, backToWelcome } = useLayout();
  const [showCount] = usePersistedState<boolean>(KEY_SHOW_SNIPPET_COUNT, false);
  const [searchFocus, setSearchFocus] = useState(false);
  // The drag lives in a ref for the window's handlers, which must see the
  // latest pointer position however far rendering lags behind the pointer.
  const [drag, setDragState] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const setDrag = (next: Drag | null) => {
    dragRef.current = next;
    setDragState(next);
  };
  const rootKey = useRef(library.rootGroupKey);
  rootKey.current = library.rootGroupKey;
  const pressed = useRef<{ key: string; x: number; y: number } | null>(null);
  const justDragged = useRef(false);
  const showMenu = useGroupMenu();

  const expanded = useMemo(() => new Set(expandedKeys), [expandedKeys]);
  const rows = useMemo(() => visibleRows(tree, expanded), [tree, expanded]);
  const selected = useMemo(() => new Set(selectedKeys), [selectedKeys]);

  useEffect(() => {
    if (firstNodeMarked || tree.length === 0) return;
    firstNodeMarked = true;
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("mq-first-group-node")));
  }, [tree.length]);

  useEffect(() => {
    if (selectedKeys.length > 1) send("statusUpdate", { groupCount: selectedKeys.length, groupName: "" });
  }, [selectedKeys.length]);

  const onClick = (event: React.MouseEvent, node: GroupNode) => {
    if (justDragged.current) {
      justDragged.current = false;
      return;
    }
    const order = flattenTree(tree, expanded).map((n) => n.key);
    const next = clickSelection(
      { selected: selectedKeys, anchor },
      { key: node.key, shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey },
      order,
    );
    setSelectedKeys(next.selected);
    setAnchor(next.anchor);
    switch (next.kind) {
      case "range":
        setSelectedGroupKey(node.key);
        break;
      case "added":
        setSelectedGroupKey(node.key);
        break;
      case "removed":
        setSelectedGroupKey(next.selected.at(-1) ?? "");
        break;
      case "cleared":
        setSelectedGroupKey("");
        backToWelcome();
        send("statusUpdate", { groupName: "", groupCount: "", snippetCount: "" });
        break;
      case "single":
        setSelectedGroupKey(node.key);
        clickGroupItem();
        requestAnimationFrame(() => getSnippetList(node));
        break;
    }
  };

  const toggleExpanded = (key: string) =>
    setExpandedKeys((keys) => (keys.includes(key) ? keys.filter((k) => k !== key) : [...keys, key]));

  // Dragging with the mouse: a press that moves a few pixels starts it; the
  // row under the pointer and the pointer's height in it say where it drops.
  useEffect(() => {
    const onMove = (event: MouseEvent) => {
      const start = pressed.current;
      if (!start || dragRef.current) return;
      if (Math.abs(event.clientX - start.x) + Math.abs(event.clientY - start.y) >= DRAG_THRESHOLD) setDrag({ key: start.key });
    };
    const onUp = () => {
      pressed.current = null;
      const current = dragRef.current;
      if (!current) return;
      setDrag(null);
      justDragged.current = true;
      setTimeout(() => (justDragged.current = false), 0);
      const { key, over } = current;
      if (!over) return;
      const work =
        over.position === "end"
          ? rootKey.current
            ? dropOnEmpty(key, rootKey.current)
            : Promise.resolve(false)
          : dropGroup(key, over.key, over.position);
      work.then(
        (changed) => changed && refreshGroup(),
        (error) => console.error("[Group] The drop failed:", error),
      );
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, []);

  const overRow = (event: React.MouseEvent<HTMLElement>, key: string) => {
    const current = dragRef.current;
    if (!current) return;
    const rect = event.currentTarget.getBoundingClientRect();
    const position = dropPosition(event.clientY, rect.top, rect.height);
    if (current.over?.key !== key || current.over.position !== position) setDrag({ key: current.key, over: { key, position } });
  };

  const rowStyle = (node: GroupNode, depth: number): CSSProperties => {
    const mark = drag?.over?.key === node.key ? drag.over.position : undefined;
    return {
      display: "flex",
      alignItems: "center",
      gap: 6,
      height: 30,
      paddingLeft: 8 + depth * INDENT,
      paddingRight: 8,
      cursor: drag ? "grabbing" : "pointer",
      userSelect: "none",
      borderTop: `2px solid ${mark === "before" ? "var(--semi-color-primary)" : "transparent"}`,
      borderBottom: `2px solid ${mark === "after" ? "var(--semi-color-primary)" : "transparent"}`,
      backgroundColor:
        mark === "inside" || selected.has(node.key) ? "var(--semi-color-primary-light-default)" : undefined,
      backgroundImage:
        depth > 0
          ? `repeating-linear-gradient(to right, var(--semi-color-border) 0 1px, transparent 1px ${INDENT}px)`
          : undefined,
      backgroundSize: depth > 0 ? `${depth * INDENT}px 100%` : undefined,
      backgroundPosition: "15px 0",
      backgroundRepeat: "no-repeat",
    };
  };

  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100%" }} data-testid="group-panel">
      <div style={{ display: "flex", alignItems: "center", gap: 4, padding: "10px 8px" }}>
        <Input
          placeholder={`${t("搜索")}...`}
          value={library.searchText}
          onChange={(text) => {
            library.setSearchText(text);
            if (text) enterSearchMode();
          }}
          onFocus={() => setSearchFocus(true)}
          onBlur={() => setSearchFocus(false)}
          showClear
          prefix={
            <Popover content={<SearchScope />} trigger="click" position="bottomLeft">
              <IconFilter style={{ cursor: "pointer", marginLeft: 8 }} aria-label={t("搜索范围")} role="button" />
            </Popover>
          }
          style={{ flex: 1, transition: "flex 0.2s" }}
          data-testid="group-search"
        />
        {!searchFocus && <CreateMenu />}
      </div>
      <div style={{ height: LAYOUT_HEIGHT.groupTree, overflowY: "auto", display: "flex", flexDirection: "column" }} role="tree">
        {library.loaded && rows.length === 0 && <Empty animation="empty" height={100} />}
        {rows.map(({ node, depth }) => (
          <div
            key={node.key}
            role="treeitem"
            aria-selected={selected.has(node.key)}
            aria-expanded={node.children.length > 0 ? expanded.has(node.key) : undefined}
            data-key={node.key}
            style={rowStyle(node, depth)}
            onClick={(e) => onClick(e, node)}
            onContextMenu={(e) => showMenu(e, node, selectedKeys)}
            onMouseDown={(e) => {
              if (e.button === 0) pressed.current = { key: node.key, x: e.clientX, y: e.clientY };
            }}
            onMouseMove={(e) => overRow(e, node.key)}
            onMouseLeave={() => dragRef.current?.over?.key === node.key && setDrag({ key: dragRef.current.key })}
          >
            <span
              style={{ width: 14, display: "inline-flex", visibility: node.children.length > 0 ? "visible" : "hidden" }}
              onClick={(e) => {
                e.stopPropagation();
                toggleExpanded(node.key);
              }}
              role="button"
              aria-label="expand"
            >
              {expanded.has(node.key) ? <IconTreeTriangleDown size="small" /> : <IconTreeTriangleRight size="small" />}
            </span>
            {node.children.length === 0 ? <IconDiamond /> : <IconLayers />}
            <NodeLabel node={node} />
            {showCount && node.snippetCount > 0 && (
              <Typography.Text size="small" type="tertiary">
                {node.snippetCount}
              </Typography.Text>
            )}
          </div>
        ))}
        <div
          style={{ flex: 1, minHeight: 24 }}
          data-testid="tree-end"
          onMouseMove={() => {
            const current = dragRef.current;
            if (current && current.over?.position !== "end") setDrag({ key: current.key, over: { key: "", position: "end" } });
          }}
        />
      </div>
      <GroupContextMenu />
    </div>
  );
}
