// The sync history dialog: the newest 50 entries of the sync log as a
// timeline, with a button that clears the log.

import { useEffect, useState } from "react";
import { Button, Modal, Spin, Tag, Timeline, Toast, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconCloud, IconDelete } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { ClearSyncLogs, GetSyncLogs } from "../../services/syncService";
import type { SyncLog } from "../../types/records";

export const HISTORY_LIMIT = 50;

const pad = (n: number) => String(n).padStart(2, "0");
/** "YYYY-MM-DD HH:mm:ss" in local time. */
export function formatLogTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

const dotColor = (status: string) =>
  status === "success" ? "var(--semi-color-success)" : status === "conflict" ? "var(--semi-color-warning)" : "var(--semi-color-danger)";
const tagColor = (action: string) => (action === "pull" ? "blue" : action === "push" ? "green" : "orange");

function NoHistory() {
  const { t } = useTranslation();
  return (
    <div style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 8, padding: 24 }} data-testid="no-sync-history">
      <span style={{ position: "relative", display: "inline-flex", color: "var(--semi-color-text-3)" }}>
        <IconCloud size="extra-large" />
        <span
          aria-hidden="true"
          style={{ position: "absolute", left: "50%", top: -2, bottom: -2, width: 2, background: "currentColor", transform: "rotate(45deg)" }}
        />
      </span>
      <Typography.Text type="tertiary">{t("sync.noLogs")}</Typography.Text>
    </div>
  );
}

export default function SyncHistory({ visible, onClose }: { visible: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [logs, setLogs] = useState<SyncLog[] | null>(null);

  useEffect(() => {
    if (!visible) return;
    let current = true;
    setLogs(null);
    GetSyncLogs(HISTORY_LIMIT).then(
      (list) => current && setLogs(list),
      (error) => {
        if (!current) return;
        setLogs([]);
        Toast.error(String(error));
      },
    );
    return () => {
      current = false;
    };
  }, [visible]);

  const clear = () => {
    ClearSyncLogs().then(
      () => {
        setLogs([]);
        Toast.success(t("sync.logsCleared"));
      },
      (error) => Toast.error(String(error)),
    );
  };

  return (
    <Modal
      title={
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", width: "100%", paddingRight: 32 }}>
          <span>{t("sync.history")}</span>
          {logs && logs.length > 0 && (
            <Tooltip content={t("sync.clearLogs")}>
              <Button icon={<IconDelete />} theme="borderless" type="danger" size="small" onClick={clear} aria-label={t("sync.clearLogs")} />
            </Tooltip>
          )}
        </div>
      }
      visible={visible}
      onCancel={onClose}
      footer={null}
      width={500}
      bodyStyle={{ maxHeight: 400, overflowY: "auto" }}
    >
      {logs === null ? (
        <div style={{ display: "flex", justifyContent: "center", padding: 24 }}>
          <Spin />
        </div>
      ) : logs.length === 0 ? (
        <NoHistory />
      ) : (
        <Timeline>
          {logs.map((log) => (
            <Timeline.Item key={log.id} dot={<span style={{ display: "block", width: 10, height: 10, borderRadius: 5, background: dotColor(log.status) }} />}>
              <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
                <Tag size="small" color={tagColor(log.action)}>
                  {t(`sync.action.${log.action}`)}
                </Tag>
                <Typography.Text type="tertiary" size="small">
                  {formatLogTime(log.timestamp)}
                </Typography.Text>
              </div>
              <Typography.Text size="small" data-log-text>
                {log.status === "success"
                  ? t("sync.logCompleted", {
                      created: log.details?.created ?? 0,
                      updated: log.details?.updated ?? 0,
                      deleted: log.details?.deleted ?? 0,
                      failed: log.details?.failed ?? 0,
                    })
                  : log.message}
              </Typography.Text>
            </Timeline.Item>
          ))}
        </Timeline>
      )}
    </Modal>
  );
}
