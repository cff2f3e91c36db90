// The snippet list's context menu ("snippet-global-id") and its move dialog.
// It acts on the selected snippets, or on the right-clicked one when none is
// selected; the items for one snippet are enabled only when it acts on one.

import { useState } from "react";
import { Modal, Toast, TreeSelect } from "@douyinfe/semi-ui";
import { Item, Menu, Separator, useContextMenu, type ItemParams } from "react-contexify";
import "react-contexify/ReactContexify.css";
import { useTranslation } from "react-i18next";
import { Clipboard } from "../../services/appService";
import { GetFilesBySnippet } from "../../services/libraryService";
import { RunFile } from "../../services/runtimeService";
import { CopySnippet, GetSnippet, MoveSnippet } from "../../services/snippetService";
import { getSnippetList, refreshGroup, send } from "../home/messages";
import { useRootGroupTree } from "../home/useRootGroupTree";

export const SNIPPET_MENU_ID = "snippet-global-id";

export interface SnippetMenuProps {
  targets: string[];
}

export function useSnippetMenu() {
  const { show } = useContextMenu<SnippetMenuProps>({ id: SNIPPET_MENU_ID });
  return (event: React.MouseEvent, clicked: string, selected: readonly string[]) => {
    event.preventDefault();
    show({ event, props: { targets: selected.length > 0 ? [...selected] : [clicked] } });
  };
}

const notSingle = ({ props }: { props?: SnippetMenuProps }) => (props?.targets.length ?? 0) !== 1;

export function SnippetContextMenu() {
  const { t } = useTranslation();
  const tree = useRootGroupTree();
  const [move, setMove] = useState<{ keys: string[]; target: string } | null>(null);

  const fail = (error: unknown) => {
    console.error("[Snippet] The menu action failed:", error);
    Toast.error(String(error));
  };

  const onItem = async ({ id, props }: ItemParams<SnippetMenuProps>) => {
    if (!props) return;
    const { targets } = props;
    try {
      switch (id) {
        case "runSnippet": {
          const snippet = await GetSnippet(targets[0]);
          const files = snippet?.files.length ? await GetFilesBySnippet(snippet.files) : [];
          if (!files[0]) return;
          await Clipboard.writeText(await RunFile(files[0].key));
          Toast.success(t("copySuccess"));
          break;
        }
        case "copySnippet":
          for (const key of targets) await CopySnippet(key);
          getSnippetList();
          refreshGroup();
          Toast.success(t("copySuccess"));
          break;
        case "moveTo":
          setMove({ keys: targets, target: "" });
          break;
        case "copyLink":
          send("copyLink", { snippetId: targets[0] });
          break;
        case "openLink":
          send("openLink", { snippetId: targets[0] });
          break;
        case "delete":
          Modal.confirm({
            title: t("提示"),
            content: targets.length > 1 ? t("确认删除选中的N个片段吗", { count: targets.length }) : t("确认删除该片段吗"),
            okText: t("确认"),
            cancelText: t("取消"),
            onOk: () => {
              for (const snippetId of targets) send("deleteSnippet", { snippetId });
              refreshGroup();
            },
          });
          break;
      }
    } catch (error) {
      fail(error);
    }
  };

  const saveMove = async () => {
    const current = move;
    setMove(null);
    if (!current?.target) return;
    try {
      for (const key of current.keys) await MoveSnippet(key, current.target);
      Toast.success(t("moveSuccess"));
    } catch (error) {
      fail(error);
    } finally {
      refreshGroup();
      getSnippetList();
    }
  };

  return (
    <>
      <Menu id={SNIPPET_MENU_ID} animation={false}>
        <Item id="runSnippet" onClick={onItem} disabled={notSingle}>
          {t("runAndCopy")}
        </Item>
        <Item id="copySnippet" onClick={onItem}>
          {t("copySnippet")}
        </Item>
        <Item id="moveTo" onClick={onItem}>
          {t("moveTo")}
        </Item>
        <Separator />
        <Item id="copyLink" onClick={onItem} disabled={notSingle}>
          {t("复制链接")}
        </Item>
        <Item id="openLink" onClick={onItem} disabled={notSingle}>
          {t("打开链接")}
        </Item>
        <Separator />
        <Item id="delete" onClick={onItem}>
          {t("delete")}
        </Item>
      </Menu>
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
