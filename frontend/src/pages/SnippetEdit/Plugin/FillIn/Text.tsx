// The dialogs of the single-line text, single-line note and multi-line text
// fields: a name, a default and a width (and rows for the multi-line field).

import { useState } from "react";
import { InputNumber, Input, Modal, TextArea } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { writeAreaMarker, writeNoteMarker, writeTextMarker } from "../../../../utils/markers";
import { nameConflict, numberValue, randomName, readMarker, writeError } from "../fields";
import { FieldName, Row, WriteError } from "./FieldName";

export type TextKind = "filltext" | "fillnote" | "fillarea";

const TITLES: Record<TextKind, string> = {
  filltext: "plugin.singleLineTextInput",
  fillnote: "plugin.singleLineNoteInput",
  fillarea: "plugin.multilineTextInput",
};

export interface FieldDialogProps {
  /** The marker of the field being edited; none for a new field. */
  marker?: string;
  nameTypes: ReadonlyMap<string, string>;
  onConfirm(marker: string): void;
  onCancel(): void;
}

export default function TextDialog({ kind, marker, nameTypes, onConfirm, onCancel }: FieldDialogProps & { kind: TextKind }) {
  const { t } = useTranslation();
  const read = marker ? readMarker(marker).first : undefined;
  const [name, setName] = useState(read?.name ?? randomName());
  const [defaultValue, setDefault] = useState(read?.default ?? "");
  const [width, setWidth] = useState<number | null>(
    read ? numberValue(read.width, kind === "filltext" ? 100 : null) : kind === "filltext" ? 100 : null,
  );
  const [rows, setRows] = useState<number | null>(kind === "fillarea" ? numberValue(read?.rows, 4) : null);
  const [missing, setMissing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const conflict = nameConflict(nameTypes, name, kind);

  const confirm = () => {
    if (!name.trim()) return setMissing(true);
    if (conflict) return;
    const fields = { name, default: defaultValue, width };
    const written = writeError(() =>
      kind === "filltext" ? writeTextMarker(fields) : kind === "fillnote" ? writeNoteMarker(fields) : writeAreaMarker({ ...fields, rows }),
    );
    if (written.error !== null) return setError(written.error);
    onConfirm(written.marker);
  };

  return (
    <Modal visible title={t(TITLES[kind])} width={500} onOk={confirm} onCancel={onCancel} okText={t("确认")} cancelText={t("取消")} maskClosable>
      <FieldName value={name} onChange={(v) => (setName(v), setMissing(false), setError(null))} conflict={conflict} missing={missing} />
      <Row label={t("plugin.defaultValue")}>
        {kind === "fillarea" ? (
          <TextArea rows={4} value={defaultValue} onChange={(v) => (setDefault(v), setError(null))} aria-label="default-value" />
        ) : (
          <Input
            value={defaultValue}
            onChange={(v) => (setDefault(v), setError(null))}
            placeholder={kind === "fillnote" ? t("plugin.enterDefaultValue") : undefined}
            aria-label="default-value"
          />
        )}
      </Row>
      {kind === "fillarea" && (
        <Row label={t("plugin.rows")}>
          <InputNumber min={1} max={20} value={rows ?? undefined} placeholder="4" onChange={(v) => setRows(typeof v === "number" ? v : null)} aria-label="rows" />
        </Row>
      )}
      <Row label={t("plugin.width")}>
        <InputNumber
          min={10}
          max={500}
          value={width ?? undefined}
          placeholder={kind === "filltext" ? undefined : "100"}
          onChange={(v) => setWidth(typeof v === "number" ? v : null)}
          aria-label="width"
        />
      </Row>
      <WriteError error={error} />
    </Modal>
  );
}
