// The group settings panel: name, notes, abbreviation prefix, the
// applications where the group's snippets expand, and selective sync. Each
// change is written at once (text after a short pause); see useGroupEdit.

import { useState } from "react";
import { Avatar, Button, Checkbox, Divider, Highlight, Input, Select, Switch, TextArea, Tooltip, Transfer, Typography } from "@douyinfe/semi-ui";
import type { RenderSelectedItemProps, RenderSourceItemProps } from "@douyinfe/semi-ui/lib/es/transfer";
import { IconClose, IconCloud } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { LAYOUT_HEIGHT } from "../home/layoutHeight";
import { useLayout } from "../home/useLayout";
import { useGroupEdit, type Field } from "./useGroupEdit";

export const EXPAND_TYPES = [
  { value: "*", label: "AllApplications" },
  { value: "-", label: "AllApplicationsExcept" },
  { value: "@", label: "OnlyTheseApplications" },
  { value: "^", label: "NoApplicationsDisable" },
];

/** A cloud, struck through while sync is off. */
function SyncIcon({ on }: { on: boolean }) {
  return (
    <span style={{ position: "relative", display: "inline-flex", color: on ? "var(--semi-color-primary)" : "var(--semi-color-text-3)" }}>
      <IconCloud size="large" />
      {!on && (
        <span
          aria-hidden="true"
          style={{ position: "absolute", left: "50%", top: -2, bottom: -2, width: 2, background: "currentColor", transform: "rotate(45deg)" }}
        />
      )}
    </span>
  );
}

function Label({ children, unsaved }: { children: string; unsaved: boolean }) {
  const { t } = useTranslation();
  return (
    <Typography.Text strong style={{ display: "block", margin: "12px 0 6px" }}>
      {children}
      {unsaved && (
        <Typography.Text type="warning" size="small" style={{ marginLeft: 8 }} data-unsaved="true">
          ({t("groupEdit.unsaved")})
        </Typography.Text>
      )}
    </Typography.Text>
  );
}

export default function GroupEdit() {
  const { t } = useTranslation();
  const { closeGroupSettings } = useLayout();
  const { form, unsaved, apps, appsLoading, changeText, changeType, changeApps, changeSync } = useGroupEdit();
  const status = (field: Field) => (unsaved.has(field) ? ("warning" as const) : undefined);
  const picking = form.expandIn.type === "@" || form.expandIn.type === "-";

  const [search, setSearch] = useState("");
  const renderSource = (item: RenderSourceItemProps) => (
    <div key={item.key} style={{ display: "flex", alignItems: "center", gap: 8, padding: "4px 12px" }} onClick={item.onChange}>
      <Checkbox checked={item.checked} onChange={item.onChange} onClick={(e: React.MouseEvent) => e.stopPropagation()} />
      <Avatar size="extra-extra-small" shape="square" src={item.icon} alt="" />
      <Highlight sourceString={String(item.label ?? "")} searchWords={search ? [search] : []} />
    </div>
  );
  const renderSelected = (item: RenderSelectedItemProps) => (
    <div key={item.key} style={{ display: "flex", alignItems: "center", gap: 8, padding: "4px 12px" }}>
      <Avatar size="extra-extra-small" shape="square" src={item.icon} alt="" />
      <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{item.label}</span>
      <IconClose role="button" aria-label="remove" style={{ cursor: "pointer" }} onClick={item.onRemove} />
    </div>
  );

  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100%" }} data-testid="group-edit">
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "12px 16px" }}>
        <Typography.Title heading={5}>{t("GroupSettings")}</Typography.Title>
        <Button icon={<IconClose />} theme="borderless" type="tertiary" onClick={closeGroupSettings} aria-label="close" />
      </div>
      <div style={{ height: LAYOUT_HEIGHT.groupEdit, overflowY: "auto", padding: "0 16px 16px" }}>
        <Label unsaved={unsaved.has("title")}>{t("Name")}</Label>
        <Input value={form.title} validateStatus={status("title")} onChange={(v) => changeText("title", v)} data-field="title" />
        <Label unsaved={unsaved.has("description")}>{t("Notes")}</Label>
        <TextArea
          rows={8}
          value={form.description}
          validateStatus={status("description")}
          onChange={(v) => changeText("description", v)}
          data-field="description"
        />
        <Label unsaved={unsaved.has("prefix")}>{t("GroupPrefix")}</Label>
        <Input value={form.prefix} validateStatus={status("prefix")} onChange={(v) => changeText("prefix", v)} data-field="prefix" />
        <Label unsaved={unsaved.has("expandIn")}>{t("ExpandIn")}</Label>
        <Select
          value={form.expandIn.type}
          validateStatus={status("expandIn")}
          style={{ width: "100%" }}
          onChange={(v) => changeType(String(v))}
          optionList={EXPAND_TYPES.map((o) => ({ value: o.value, label: t(o.label) }))}
          data-field="expandIn"
        />
        {picking && appsLoading && <Typography.Text style={{ display: "block", marginTop: 12 }}>{t("Loading")}...</Typography.Text>}
        {picking && !appsLoading && apps.length > 0 && (
          <Transfer
            style={{ width: "100%", height: 400, marginTop: 12 }}
            dataSource={apps}
            value={form.expandIn.value}
            onChange={(values) => changeApps(values.map(String))}
            onSearch={setSearch}
            filter={(text, item) => {
              const needle = text.toLowerCase();
              return String(item.value ?? "").toLowerCase().includes(needle) || String(item.label ?? "").toLowerCase().includes(needle);
            }}
            renderSourceItem={renderSource}
            renderSelectedItem={renderSelected}
          />
        )}
        <Divider margin={16} />
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          <SyncIcon on={form.syncEnabled} />
          <Typography.Text strong style={{ flex: 1 }}>
            {t("sync.selectiveSync")}
            {unsaved.has("syncEnabled") && (
              <Typography.Text type="warning" size="small" style={{ marginLeft: 8 }} data-unsaved="true">
                ({t("groupEdit.unsaved")})
              </Typography.Text>
            )}
          </Typography.Text>
          <Tooltip content={form.syncEnabled ? t("sync.disableSync") : t("sync.enableSync")}>
            <Switch checked={form.syncEnabled} onChange={changeSync} aria-label={t("sync.selectiveSync")} />
          </Tooltip>
        </div>
        <Typography.Text type="tertiary" size="small" style={{ display: "block", marginTop: 8 }}>
          {t("sync.selectiveSyncDesc")}
        </Typography.Text>
      </div>
    </div>
  );
}
