// The name input of the field dialogs, with the name-type conflict warning.

import { Input, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";

export function FieldName(props: { value: string; onChange(v: string): void; conflict: string | null; missing: boolean }) {
  const { t } = useTranslation();
  return (
    <div style={{ marginBottom: 12 }}>
      <div style={{ marginBottom: 4 }}>
        <Typography.Text type="danger">* </Typography.Text>
        {t("plugin.fieldName")}
      </div>
      <Input value={props.value} onChange={props.onChange} aria-label="field-name" validateStatus={props.missing || props.conflict ? "error" : undefined} />
      {props.missing && <Typography.Text type="danger" size="small">{t("plugin.enterFieldName")}</Typography.Text>}
      {props.conflict && (
        <Typography.Text type="warning" size="small" data-testid="name-conflict">
          {t("plugin.nameTypeConflict", { name: props.value, existingType: props.conflict })}
        </Typography.Text>
      )}
    </div>
  );
}

/** A labelled row of a dialog. */
export function Row(props: { label: string; children: React.ReactNode; hint?: string }) {
  return (
    <div style={{ marginBottom: 12 }}>
      <div style={{ marginBottom: 4 }}>{props.label}</div>
      {props.children}
      {props.hint && (
        <Typography.Text type="tertiary" size="small">
          {props.hint}
        </Typography.Text>
      )}
    </div>
  );
}

/** The writer's refusal of a value no marker can carry. */
export function WriteError({ error }: { error: string | null }) {
  return error ? (
    <Typography.Text type="danger" size="small" data-testid="write-error">
      {error}
    </Typography.Text>
  ) : null;
}
