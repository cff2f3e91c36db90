// The check box dialog: name, the value output when checked, the initial
// state and a width, with a preview of the box.

import { useState } from "react";
import { Checkbox, Input, InputNumber, Modal } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { writeCheckMarker } from "../../../../utils/markers";
import { nameConflict, numberValue, randomName, readMarker, writeError } from "../fields";
import { FieldName, Row, WriteError } from "./FieldName";
import type { FieldDialogProps } from "./Text";

/** The text the preview shows beside the box. */
export function checkPreview(name: string, value: string, checked: boolean): string {
  if (checked && value) return value;
  return value || `[${name}]`;
}

export default function CheckDialog({ marker, nameTypes, onConfirm, onCancel }: FieldDialogProps) {
  const { t } = useTranslation();
  const read = marker ? readMarker(marker).first : undefined;
  const [name, setName] = useState(read?.name ?? randomName());
  const [value, setValue] = useState(read?.default ?? "");
  const [checked, setChecked] = useState(read?.isCheck === "1");
  const [width, setWidth] = useState<number | null>(numberValue(read?.width, 100));
  const [missing, setMissing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const conflict = nameConflict(nameTypes, name, "fillcheck");

  const confirm = () => {
    if (!name.trim()) return setMissing(true);
    if (conflict) return;
    const written = writeError(() => writeCheckMarker({ name, default: value, isCheck: checked, width }));
    if (written.error !== null) return setError(written.error);
    onConfirm(written.marker);
  };

  return (
    <Modal visible title={t("plugin.optionArea")} width={460} onOk={confirm} onCancel={onCancel} okText={t("确认")} cancelText={t("取消")} maskClosable>
      <FieldName value={name} onChange={(v) => (setName(v), setMissing(false), setError(null))} conflict={conflict} missing={missing} />
      <Row label={t("plugin.checkedValue")} hint={t("plugin.checkedValueHint")}>
        <Input value={value} onChange={(v) => (setValue(v), setError(null))} placeholder={t("plugin.checkedValuePlaceholder")} aria-label="checked-value" />
      </Row>
      <Row label="">
        <Checkbox checked={checked} onChange={(e) => setChecked(Boolean(e.target.checked))} aria-label="default-checked">
          {t("plugin.defaultChecked")}
        </Checkbox>
      </Row>
      <Row label={t("plugin.width")}>
        <InputNumber min={10} max={500} suffix="px" value={width ?? undefined} onChange={(v) => setWidth(typeof v === "number" ? v : null)} aria-label="width" />
      </Row>
      <Row label={t("plugin.preview")}>
        <Checkbox checked={checked} disabled data-testid="check-preview">
          {checkPreview(name, value, checked)}
        </Checkbox>
      </Row>
      <WriteError error={error} />
    </Modal>
  );
}
