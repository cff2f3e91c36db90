// The date dialog: locale, format (with suggestions showing today's date in
// each) and an offset in days, with a live preview.

import { useState } from "react";
import { AutoComplete, InputNumber, Modal, Select, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { formatDate, defaultDateLocale } from "../../../utils/formatDate";
import { writeDateMarker } from "../../../utils/markers";
import { numberValue, readMarker, writeError } from "./fields";
import { DATE_LOCALES, GENERAL_FORMATS, LOCALISED_FORMATS } from "./dateLocales";
import { Row, WriteError } from "./FillIn/FieldName";

export interface DateDialogProps {
  marker?: string;
  onConfirm(marker: string): void;
  onCancel(): void;
}

export default function DateDialog({ marker, onConfirm, onCancel }: DateDialogProps) {
  const { t } = useTranslation();
  const read = marker ? readMarker(marker).first : undefined;
  const [lang, setLang] = useState<string | undefined>(read ? read.lang : defaultDateLocale());
  const [format, setFormat] = useState(read?.format ?? "YYYY-MM-DD");
  const [calc, setCalc] = useState<number | null>(read ? numberValue(read.calc, null) : null);
  const [error, setError] = useState<string | null>(null);

  const suggestions = [
    ...GENERAL_FORMATS.map((f) => ({ value: f, label: `${f} → ${formatDate(f, lang)}` })),
    ...LOCALISED_FORMATS.map(([f, d]) => ({ value: f, label: `${f} (${d}) → ${formatDate(f, lang)}` })),
  ];
  const confirm = () => {
    const written = writeError(() => writeDateMarker({ format, lang: lang || null, calc: calc ? Math.trunc(calc) : null }));
    if (written.error !== null) return setError(written.error);
    onConfirm(written.marker);
  };

  return (
    <Modal visible title={t("plugin.dateFormat")} width={500} onOk={confirm} onCancel={onCancel} okText={t("确认")} cancelText={t("取消")} maskClosable>
      <Row label={t("plugin.preview")}>
        <Typography.Text code data-testid="date-preview">
          {format ? formatDate(format, lang, calc) : "-"}
        </Typography.Text>
      </Row>
      <Row label={t("plugin.locale")}>
        <Select
          filter
          showClear
          value={lang}
          placeholder={t("plugin.selectLocale")}
          onChange={(v) => setLang(v ? String(v) : undefined)}
          optionList={DATE_LOCALES.map(([label, code]) => ({ value: code, label: `${label} ${code}` }))}
          style={{ width: "100%" }}
          aria-label="locale"
        />
      </Row>
      <Row label={t("plugin.format")}>
        <AutoComplete
          showClear
          value={format}
          data={suggestions}
          placeholder={t("plugin.selectOrInputFormat")}
          onChange={(v) => (setFormat(String(v ?? "")), setError(null))}
          style={{ width: "100%" }}
          aria-label="format"
        />
      </Row>
      <Row label={t("plugin.dateOffset")} hint={t("plugin.dateOffsetHint")}>
        <InputNumber
          style={{ width: 150 }}
          suffix={t("plugin.days")}
          placeholder="0"
          precision={0}
          value={calc ?? undefined}
          onChange={(v) => setCalc(typeof v === "number" ? v : null)}
          aria-label="offset"
        />
      </Row>
      <WriteError error={error} />
    </Modal>
  );
}
