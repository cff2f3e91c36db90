// The group tree's context menu ("group-global-id") and its dialogs. It acts
// on the selected groups, or on the right-clicked group when none is
// selected; the items for one group are enabled only when it acts on one,
// and then act on the right-clicked group.

import { useState } from "react";
import { Input, Modal, Toast, TreeSelect } from "@douyinfe/semi-ui";
import { Item, Menu, Separator, useContextMenu, type ItemParams } from "react-contexify";
import "react-contexify/ReactContexify.css";
import { useTranslation } from "react-i18next";
import { CreateGroup, DeleteGroup, GetGroup, MoveGroup, UpdateGroupTitle } from "../../services/libraryService";
import { CreateSnippet } from "../../services/snippetService";
import type { GroupNode } from "../home/groupNodes";
import { getSnippetList, refreshGroup, send } from "../home/messages";
import { useLayout } from "../home/useLayout";
import { useRootGroupTree } from "../home/useRootGroupTree";
import { copyGroups } from "./copyGroups";

export const GROUP_MENU_ID = "group-global-id";

export interface GroupMenuProps {
  clicked: GroupNode;
  /** The groups the menu acts on. */
  targets: string[];
}

export function useGroupMenu() {
  const { show } = useContextMenu<GroupMenuProps>({ id: GROUP_MENU_ID });
  return (event: React.MouseEvent, clicked: GroupNode, selected: readonly string[]) => {
    event.preventDefault();
    show({ event, props: { clicked, targets: selected.length > 0 ? [...selected] : [clicked.key] } });
  };
}

const notSingle = ({ props }: { props?: GroupMenuProps }) => (props?.targets.length ?? 0) !== 1;

export function GroupContextMenu() {
  const { t } = useTranslation();
  const { clickGroupSettings, backToWelcome } = useLayout();
  const tree = useRootGroupTree();
  const [rename, setRename] = useState<{ key: string; title: string } | null>(null);
  const [move, setMove] = useState<{ keys: string[]; target: string } | null>(null);

  const fail = (error: unknown) => {
    console.error("[Group] The menu action failed:", error);
    Toast.error(String(error));
  };

  const onItem = async ({ id, props }: ItemParams<GroupMenuProps>) => {
    if (!props) return;
    const { clicked, targets } = props;
    try {
      switch (id) {
        case "newSubGroup": {
          const group = await CreateGroup(t("newGroup"), clicked.key);
          refreshGroup();
          Toast.success(t("createSuccess"));
          send("selectGroup", { groupKey: group.key });
          break;
        }
        case "newSnippet": {
          const raw = { description: "", files: [{ filename: "", content: "", env: "rich", abbr: "" }], public: false };
          await CreateSnippet(JSON.stringify(raw), clicked.key);
          refreshGroup();
          getSnippetList();
          Toast.success(t("createSuccess"));
          break;
        }
        case "rename": {
          const group = await GetGroup(clicked.key);
          if (group) setRename({ key: group.key, title: group.title });
          break;
        }
        case "moveTo":
          setMove({ keys: targets, target: "" });
          break;
        case "copy":
          try {
            await copyGroups(targets, (title) => `${title || t("Untitled")} (${t("copy")})`);
            Toast.success(t("复制成功"));
          } finally {
            refreshGroup();
          }
          break;
        case "settings":
          send("getGroup", { group: clicked });
          clickGroupSettings();
          break;
        case "delete":
          Modal.confirm({
            title: t("提示"),
            content: targets.length > 1 ? t("确认删除选中的N个片段组吗", { count: targets.length }) : t("确认删除该片段组吗"),
            okText: t("确认"),
            cancelText: t("取消"),
            onOk: async () => {
              try {
                for (const key of targets) await DeleteGroup(key);
              } catch (error) {
                fail(error);
              }
              refreshGroup();
              backToWelcome();
            },
          });
          break;
      }
    } catch (error) {
      fail(error);
    }
  };

  const saveRename = async () => {
    const current = rename;
    setRename(null);
    const title = current?.title.trim();
    if (!current || !title) return;
    try {
      await UpdateGroupTitle(current.key, title);
      refreshGroup();
      Toast.success(t("renameSuccess"));
    } catch (error) {
      fail(error);
    }
  };

  const saveMove = async () => {
    const current = move;
    setMove(null);
    if (!current?.target) return;
    try {
      for (const key of current.keys) await MoveGroup(key, current.target);
      Toast.success(t("moveSuccess"));
    } catch (error) {
      fail(error);
    } finally {
      refreshGroup();
    }
  };

  return (
    <>
      <Menu id={GROUP_MENU_ID} animation={false}>
        <Item id="newSubGroup" onClick={onItem} disabled={notSingle}>
          {t("newSubGroup")}
        </Item>
        <Item id="newSnippet" onClick={onItem} disabled={notSingle}>
          {t("newSnippet")}
        </Item>
        <Separator />
        <Item id="rename" onClick={onItem} disabled={notSingle}>
          {t("rename")}
        </Item>
        <Item id="moveTo" onClick={onItem}>
          {t("moveTo")}
        </Item>
        <Item id="copy" onClick={onItem}>
          {t("复制")}
        </Item>
        <Separator />
        <Item id="settings" onClick={onItem} disabled={notSingle}>
          {t("GroupSettings")}
        </Item>
        <Separator />
        <Item id="delete" onClick={onItem}>
          {t("delete")}
        </Item>
      </Menu>
      <Modal
        title={t("rename")}
        visible={rename !== null}
        onOk={() => void saveRename()}
        onCancel={() => setRename(null)}
        okText={t("确认")}
        cancelText={t("取消")}
      >
        <Input
          autoFocus
          showClear
          value={rename?.title ?? ""}
          onChange={(title) => setRename((r) => (r ? { ...r, title } : r))}
          onEnterPress={() => void saveRename()}
          data-testid="rename-input"
        />
      </Modal>
      <Modal
        title={t("moveTo")}
        visible={move !== null}
        onOk={() => void saveMove()}
        onCancel={() => setMove(null)}
        okText={t("确认")}
        cancelText={t("取消")}
        okButtonProps={{ disabled: !move?.target }}
      >
        <TreeSelect
          style={{ width: "100%" }}
          treeData={tree}
          filterTreeNode
          treeNodeFilterProp="label"
          placeholder={t("selectTargetGroup")}
          value={move?.target || undefined}
          onChange={(value) => setMove((m) => (m ? { ...m, target: String(value ?? "") } : m))}
        />
      </Modal>
    </>
  );
}
