// The key dialog: a key press in its input is shown as text (held modifiers,
// then the key) instead of being typed; confirming writes the key marker.

import { useState } from "react";
import { Input, Modal, Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { writeKeyMarker } from "../../../utils/markers";
import { keyPressText, readMarker, splitKeyText, writeError } from "./fields";
import { Row, WriteError } from "./FillIn/FieldName";
import type { DateDialogProps } from "./Date";

export default function KeyDialog({ marker, onConfirm, onCancel }: DateDialogProps) {
  const { t } = useTranslation();
  const read = marker ? readMarker(marker) : undefined;
  const [text, setText] = useState(read ? [...(read.all.modifier ?? []), read.first.key ?? ""].join(" + ") : "");
  const [error, setError] = useState<string | null>(null);

  const confirm = () => {
    const parts = splitKeyText(text);
    if (!parts) {
      Toast.warning(t("plugin.enterShortcut"));
      return;
    }
    const written = writeError(() => writeKeyMarker(parts));
    if (written.error !== null) return setError(written.error);
    onConfirm(written.marker);
  };

  return (
    <Modal visible title={t("plugin.customShortcut")} width={500} onOk={confirm} onCancel={onCancel} okText={t("确认")} cancelText={t("取消")} maskClosable>
      <Row label={t("plugin.shortcutKey")} hint={t("plugin.shortcutHint")}>
        <Input
          value={text}
          placeholder={t("plugin.pressShortcut")}
          aria-label="shortcut"
          onKeyDown={(e) => {
            e.preventDefault();
            setError(null);
            setText(keyPressText(e.nativeEvent));
          }}
          onChange={() => undefined}
        />
      </Row>
      <WriteError error={error} />
    </Modal>
  );
}
