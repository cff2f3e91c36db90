// The fill-in designer's toolbar above the content editor: key presses,
// dates, the cursor and clipboard markers, the clipboard variable of scripts,
// the five field kinds and the field list. A dialog confirmed for an existing
// field replaces that field in the editor; otherwise its marker is inserted
// at the cursor.

import { forwardRef, useImperativeHandle, useState } from "react";
import { Button, Dropdown, Toast, Tooltip } from "@douyinfe/semi-ui";
import { IconList } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import type { ContentEditorHandle } from "../../../components/codeEditor";
import { defaultDateLocale } from "../../../utils/formatDate";
import type { FieldOccurrence } from "../../../utils/markers";
import DateDialog from "./Date";
import { extractFillInNameTypeMap } from "./fields";
import CheckDialog from "./FillIn/Check";
import FillInManager from "./FillIn/Manager";
import MenuDialog from "./FillIn/Menu";
import TextDialog, { type TextKind } from "./FillIn/Text";
import KeyDialog from "./Keyboard";

/** The script variable that holds the decoded clipboard text. */
export const CLIPBOARD_VARIABLE = "MIRABELQUILL_CLIPBOARD";

type DialogKind = TextKind | "fillcheck" | "fillmenu" | "date" | "clavier" | "manager";

export interface PluginHandle {
  /** Opens the dialog of a field, filled from its marker. */
  editField(occurrence: FieldOccurrence): void;
}

const NO_NAMES: ReadonlyMap<string, string> = new Map();

export interface PluginProps {
  content: string;
  editor(): ContentEditorHandle | null;
}

const SnippetEditPlugin = forwardRef<PluginHandle, PluginProps>(function SnippetEditPlugin({ content, editor }, ref) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<{ kind: DialogKind; occurrence?: FieldOccurrence } | null>(null);
  // Only a field dialog needs the names; the content changes with every key.
  const nameTypes = open ? extractFillInNameTypeMap(content) : NO_NAMES;

  const insert = (text: string) => editor()?.insertText(text);
  const editField = (occurrence: FieldOccurrence) => {
    const type = occurrence.type;
    if (["filltext", "fillnote", "fillarea", "fillcheck", "fillmenu", "date", "clavier"].includes(type)) {
      setOpen({ kind: type as DialogKind, occurrence });
    } else if (type === "c") {
      Toast.success(t("plugin.cursorPosition"));
    } else if (type === "cv") {
      Toast.success(t("plugin.clipboardContent"));
    } else {
      Toast.error(t("plugin.notSet"));
    }
  };
  useImperativeHandle(ref, () => ({ editField }));

  const confirm = (marker: string) => {
    const target = open?.occurrence;
    setOpen(null);
    if (target) editor()?.replaceField(target, marker);
    else insert(marker);
  };
  const close = () => setOpen(null);
  const common = { marker: open?.occurrence?.abbr, onConfirm: confirm, onCancel: close };
  const date = (format: string) => `%date&format=${format}&lang=${defaultDateLocale()}%`;

  const menu = (label: string, items: React.ReactNode) => (
    <Dropdown trigger="hover" render={<Dropdown.Menu>{items}</Dropdown.Menu>}>
      <Button theme="borderless" size="small" aria-label={label}>
        {label}
      </Button>
    </Dropdown>
  );

  return (
    <div style={{ display: "flex", flexWrap: "wrap", gap: 2, margin: "4px 0" }} data-testid="fillin-toolbar">
      {menu(
        t("plugin.keyboard"),
        <>
          <Dropdown.Item onClick={() => insert("%clavier&key=Enter%")}>{t("plugin.enterKey")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert("%clavier&key=Escape%")}>{t("plugin.escapeKey")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert("%clavier&key=Tab%")}>{t("plugin.tabKey")}</Dropdown.Item>
          <Dropdown.Divider />
          <Dropdown.Item onClick={() => setOpen({ kind: "clavier" })}>{t("plugin.customShortcut")}</Dropdown.Item>
        </>,
      )}
      {menu(
        t("plugin.date"),
        <>
          <Dropdown.Item onClick={() => insert(date("L"))}>{t("plugin.shortDate")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert(date("LL"))}>{t("plugin.mediumDate")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert(date("LLL"))}>{t("plugin.longDate")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert(date("LLLL"))}>{t("plugin.fullDate")}</Dropdown.Item>
          <Dropdown.Divider />
          <Dropdown.Item onClick={() => setOpen({ kind: "date" })}>{t("plugin.customDate")}</Dropdown.Item>
        </>,
      )}
      {menu(
        t("plugin.function"),
        <>
          <Dropdown.Item onClick={() => insert("%c%")}>{t("plugin.cursorPosition")}</Dropdown.Item>
          <Dropdown.Item onClick={() => insert("%cv%")}>{t("plugin.clipboardContent")}</Dropdown.Item>
          <Dropdown.Item disabled>{t("plugin.insertAbbr")}</Dropdown.Item>
        </>,
      )}
      <Tooltip content={t("plugin.clipboardContent")}>
        <Button theme="borderless" size="small" onClick={() => insert(CLIPBOARD_VARIABLE)}>
          {t("plugin.clipboard")}
        </Button>
      </Tooltip>
      {menu(
        t("plugin.fillIn"),
        <>
          <Dropdown.Item onClick={() => setOpen({ kind: "filltext" })}>{t("plugin.singleLineText")}</Dropdown.Item>
          <Dropdown.Item onClick={() => setOpen({ kind: "fillnote" })}>{t("plugin.singleLineNote")}</Dropdown.Item>
          <Dropdown.Item onClick={() => setOpen({ kind: "fillarea" })}>{t("plugin.multilineText")}</Dropdown.Item>
          <Dropdown.Item onClick={() => setOpen({ kind: "fillcheck" })}>{t("plugin.optionArea")}</Dropdown.Item>
          <Dropdown.Item onClick={() => setOpen({ kind: "fillmenu" })}>{t("plugin.popupMenu")}</Dropdown.Item>
        </>,
      )}
      <Tooltip content={t("plugin.manageFillIns")}>
        <Button theme="borderless" size="small" icon={<IconList />} aria-label="manage-fillins" onClick={() => setOpen({ kind: "manager" })} />
      </Tooltip>

      {open && (open.kind === "filltext" || open.kind === "fillnote" || open.kind === "fillarea") && (
        <TextDialog kind={open.kind} nameTypes={nameTypes} {...common} />
      )}
      {open?.kind === "fillcheck" && <CheckDialog nameTypes={nameTypes} {...common} />}
      {open?.kind === "fillmenu" && <MenuDialog nameTypes={nameTypes} {...common} />}
      {open?.kind === "date" && <DateDialog {...common} />}
      {open?.kind === "clavier" && <KeyDialog {...common} />}
      {open?.kind === "manager" && (
        <FillInManager
          content={content}
          onClose={close}
          onEdit={(o) => {
            setOpen(null);
            editField(o);
          }}
        />
      )}
    </div>
  );
});

export default SnippetEditPlugin;
