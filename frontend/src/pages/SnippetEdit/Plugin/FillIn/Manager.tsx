// The field list: every marker of the file, grouped by type into tabs in the
// order they first appear, each with its name, default and marker text and a
// button that edits it.

import { Button, Empty, Modal, TabPane, Tabs, Typography } from "@douyinfe/semi-ui";
import { IconEdit } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { getHighlightAbbr, type FieldOccurrence } from "../../../../utils/markers";
import { readMarker } from "../fields";

export const KIND_NAMES: Readonly<Record<string, string>> = {
  filltext: "plugin.singleLineText",
  fillnote: "plugin.singleLineNote",
  fillarea: "plugin.multilineText",
  fillcheck: "plugin.optionArea",
  fillmenu: "plugin.popupMenu",
  date: "plugin.date",
  clavier: "plugin.keyboard",
  c: "plugin.cursorPosition",
  cv: "plugin.clipboardContent",
};

/** Occurrences grouped by type, in order of first appearance. */
export function groupByType(occurrences: readonly FieldOccurrence[]): [string, FieldOccurrence[]][] {
  const groups = new Map<string, FieldOccurrence[]>();
  for (const o of occurrences) groups.set(o.type, [...(groups.get(o.type) ?? []), o]);
  return [...groups];
}

const cut = (text: string) => (text.length > 50 ? `${text.slice(0, 50)}...` : text);

export default function FillInManager(props: { content: string; onEdit(o: FieldOccurrence): void; onClose(): void }) {
  const { t } = useTranslation();
  const groups = groupByType(getHighlightAbbr(props.content));
  const kind = (type: string) => (KIND_NAMES[type] ? t(KIND_NAMES[type]) : type);
  return (
    <Modal visible title={t("plugin.manageFillIns")} width={600} footer={null} onCancel={props.onClose}>
      {groups.length === 0 ? (
        <Empty title={t("plugin.noFillIns")} description={t("plugin.noFillInsDesc")} />
      ) : (
        <Tabs type="card" defaultActiveKey={groups[0][0]}>
          {groups.map(([type, list]) => (
            <TabPane key={type} itemKey={type} tab={`${kind(type)} (${list.length})`}>
              {list.map((o) => {
                const { first } = readMarker(o.abbr);
                return (
                  <div key={o.id} data-occurrence={o.id} style={{ display: "flex", gap: 8, alignItems: "flex-start", padding: "6px 0" }}>
                    <div style={{ flex: 1, minWidth: 0 }}>
                      <div>
                        <Typography.Text strong>{first.name ?? type}</Typography.Text> <Typography.Text type="tertiary">{kind(type)}</Typography.Text>
                      </div>
                      {first.default !== undefined && (
                        <Typography.Text ellipsis type="secondary">
                          {t("plugin.defaultValue")}: {first.default}
                        </Typography.Text>
                      )}
                      <Typography.Text size="small" style={{ fontFamily: "monospace" }}>
                        {cut(o.abbr)}
                      </Typography.Text>
                    </div>
                    <Button theme="borderless" icon={<IconEdit />} aria-label="edit-field" onClick={() => props.onEdit(o)} />
                  </div>
                );
              })}
            </TabPane>
          ))}
        </Tabs>
      )}
    </Modal>
  );
}
