// The pop-up menu dialog: name, an info text, the option rows (one marked as
// the default), whether the menu is optional, and a width.

import { useState } from "react";
import { Button, Input, InputNumber, Modal, Radio, Switch } from "@douyinfe/semi-ui";
import { IconDelete } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { writeMenuMarker } from "../../../../utils/markers";
import {
  canDeleteOption,
  deleteOption,
  markDefault,
  menuChoice,
  menuRows,
  nameConflict,
  NEW_MENU_ROWS,
  numberValue,
  randomName,
  readMarker,
  typeOption,
  writeError,
} from "../fields";
import { FieldName, Row, WriteError } from "./FieldName";
import type { FieldDialogProps } from "./Text";

export default function MenuDialog({ marker, nameTypes, onConfirm, onCancel }: FieldDialogProps) {
  const { t } = useTranslation();
  const read = marker ? readMarker(marker) : undefined;
  const [name, setName] = useState(read?.first.name ?? randomName());
  const [info, setInfo] = useState(read?.first.info ?? "");
  const [rows, setRows] = useState(read ? menuRows(read.all.opt ?? [], read.first.default ?? "") : NEW_MENU_ROWS);
  const [optional, setOptional] = useState(read?.first.isCheck === "1");
  const [width, setWidth] = useState<number | null>(numberValue(read?.first.width, 100));
  const [missing, setMissing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const conflict = nameConflict(nameTypes, name, "fillmenu");

  const confirm = () => {
    const choice = menuChoice(rows);
    if (!name.trim()) return setMissing(true);
    if (!choice || conflict) return;
    const written = writeError(() => writeMenuMarker({ name, default: choice.default, info, options: choice.options, optional, width }));
    if (written.error !== null) return setError(written.error);
    onConfirm(written.marker);
  };

  return (
    <Modal visible title={t("plugin.popupMenu")} width={500} onOk={confirm} onCancel={onCancel} okText={t("确认")} cancelText={t("取消")} maskClosable>
      <FieldName value={name} onChange={(v) => (setName(v), setMissing(false), setError(null))} conflict={conflict} missing={missing} />
      <Row label={t("plugin.supplementText")}>
        <Input value={info} onChange={(v) => (setInfo(v), setError(null))} placeholder={t("plugin.enterSupplementText")} aria-label="info" />
      </Row>
      <Row label={`* ${t("plugin.optionList")}`}>
        {rows.map((row, at) => (
          <div key={at} style={{ display: "flex", alignItems: "center", gap: 6, marginBottom: 4 }} data-option-row={at}>
            <Radio checked={row.isDefault} disabled={!row.text.trim()} onChange={() => setRows(markDefault(rows, at))} aria-label={`default-${at}`} />
            <Input value={row.text} onChange={(v) => (setRows(typeOption(rows, at, v)), setError(null))} aria-label={`option-${at}`} />
            {rows.length >= 2 && canDeleteOption(rows, at) && (
              <Button theme="borderless" icon={<IconDelete />} onClick={() => setRows(deleteOption(rows, at))} aria-label={`delete-option-${at}`} />
            )}
          </div>
        ))}
      </Row>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <span>{t("plugin.isOptional")}:</span>
        <Switch checked={optional} onChange={setOptional} aria-label="optional" />
        <span>{t("plugin.width")}:</span>
        <InputNumber min={10} max={500} value={width ?? undefined} onChange={(v) => setWidth(typeof v === "number" ? v : null)} aria-label="width" />
      </div>
      <WriteError error={error} />
    </Modal>
  );
}
