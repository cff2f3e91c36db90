// The data panel: export of the library to a JSON file, import from the
// older export format, the data folder with path diagnostics, and the two
// destructive actions (clearing the library, resetting the application),
// each behind a confirmation.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { Banner, Button, Card, Collapse, Divider, Modal, Progress, Typography } from "@douyinfe/semi-ui";
import { IconCopy, IconDownload, IconFolderOpen, IconUpload } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { dispatch } from "../../../bus";
import { Clipboard, Events, GetPathInfo, ResetApp, RestartApp, SaveFileDialog } from "../../../services/appService";
import { DeleteAllData } from "../../../services/dataService";
import { GetLocalDir, OpenLocalDir } from "../../../services/syncService";
import type { PathInfo } from "../../../types/records";
import { reloadPage } from "../../../utils/page";
import { useLayout } from "../../../pages/home/useLayout";
import { confirmDialog, failureText, toast } from "../common";
import { exportFileName, exportLibrary, importLegacy } from "./transfer";

/** Asks library views of this window to reload (the settings window has none; the bus never leaves the page). */
export const refreshGroup = () => dispatch({ channel: "group", type: "refreshGroup" });

export default function DataManage() {
  const { t } = useTranslation();
  // The main window's layout lives in local storage: leaving it on the welcome view reaches that window.
  const { backToWelcome } = useLayout();
  const [exporting, setExporting] = useState(false);
  const [importing, setImporting] = useState(false);
  const [progress, setProgress] = useState(0);
  const [localDir, setLocalDir] = useState<string | null>(null);
  const [paths, setPaths] = useState<PathInfo | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  useEffect(() => {
    GetLocalDir().then(setLocalDir, () => undefined);
    GetPathInfo().then(setPaths, () => undefined);
  }, []);

  const exportJson = async () => {
    setExporting(true);
    try {
      const now = new Date();
      const doc = await exportLibrary(now);
      if (await SaveFileDialog(exportFileName(now), JSON.stringify(doc, null, 2), "JSON", ["json"])) {
        toast.success(t("dataManage.exportSuccess"));
      }
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setExporting(false);
    }
  };

  const runLegacy = async (source: string) => {
    setImporting(true);
    try {
      const counts = await importLegacy(
        source,
        t("Personal"),
        { invalid: t("dataManage.legacyFormatInvalid"), noSnippets: t("dataManage.legacyNoSnippets") },
        setProgress,
      );
      const result = t("dataManage.legacyImportResult", { ...counts });
      if (counts.success > 0) {
        await Events.emit("snippets-imported", counts).catch((error) =>
          console.error("[DataManage] Failed to announce the import:", error),
        );
        Modal.success({ title: t("dataManage.legacyImportSuccess"), content: result, okText: t("确认"), hasCancel: false });
        toast.success(t("dataManage.importSuccess"));
      } else {
        Modal.error({ title: t("dataManage.legacyImportSuccess"), content: result, okText: t("确认"), hasCancel: false });
      }
    } catch (error) {
      console.error("Import legacy snippets error:", error);
      toast.error(failureText(error));
    } finally {
      setImporting(false);
      setProgress(0);
    }
  };

  const importFile = async (file: File) => {
    setImporting(true);
    setProgress(0);
    try {
      const source = await file.text();
      setProgress(30);
      const doc: unknown = JSON.parse(source);
      setProgress(50);
      const record = (doc ?? {}) as Record<string, unknown>;
      if (Array.isArray(record.collections)) {
        setImporting(false);
        setProgress(0);
        await runLegacy(source);
        return;
      }
      if (!("root_group" in record) && !("groups" in record) && !("snippets" in record)) {
        throw new Error(t("dataManage.invalidFormat"));
      }
      // A file of this program's own export: restoring it is not offered; nothing changes.
      setProgress(70);
      Modal.info({ title: t("dataManage.importTitle"), content: t("dataManage.importNote"), okText: t("确认"), hasCancel: false });
      setProgress(100);
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setImporting(false);
      setProgress(0);
    }
  };

  const clearData = async () => {
    const confirmed = await confirmDialog({
      title: t("dataManage.clearDataTitle"),
      content: (
        <div>
          <p>{t("dataManage.clearDataConfirm")}</p>
          <Banner
            type="warning"
            closeIcon={null}
            title={t("dataManage.clearDataNote")}
            description={
              <ul style={{ margin: 0 }}>
                <li>{t("dataManage.clearDataItem1")}</li>
                <li>{t("dataManage.clearDataItem2")}</li>
              </ul>
            }
          />
        </div>
      ),
      okText: t("确认"),
      cancelText: t("取消"),
      danger: true,
    });
    if (!confirmed) return;
    try {
      await DeleteAllData();
      refreshGroup();
      toast.success(t("dataManage.clearSuccess"));
      backToWelcome();
      reloadPage();
    } catch (error) {
      toast.error(failureText(error));
    }
  };

  const resetApp = async () => {
    const confirmed = await confirmDialog({
      title: t("dataManage.resetAppTitle"),
      content: (
        <div>
          <p>{t("dataManage.resetAppConfirm")}</p>
          <Banner
            type="danger"
            closeIcon={null}
            title={t("dataManage.resetAppWarning")}
            description={
              <ul style={{ margin: 0 }}>
                <li>{t("dataManage.resetAppItem1")}</li>
                <li>{t("dataManage.resetAppItem2")}</li>
                <li>{t("dataManage.resetAppItem3")}</li>
              </ul>
            }
          />
        </div>
      ),
      okText: t("dataManage.resetConfirmBtn"),
      cancelText: t("取消"),
      danger: true,
    });
    if (!confirmed) return;
    try {
      await ResetApp();
      toast.success(t("dataManage.resetSuccess"));
      setTimeout(() => {
        RestartApp().catch((error) => toast.error(failureText(error)));
      }, 1000);
    } catch (error) {
      toast.error(failureText(error));
    }
  };

  const openDir = () => OpenLocalDir().catch((error) => toast.error(failureText(error)));

  const card = (title: string, description: string, action: ReactNode, extra?: ReactNode) => (
    <Card bodyStyle={{ padding: 16 }} style={{ marginBottom: 12 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <div style={{ flex: 1 }}>
          <Typography.Text strong>{title}</Typography.Text>
          <br />
          <Typography.Text type="tertiary" size="small">
            {description}
          </Typography.Text>
        </div>
        {action}
      </div>
      {extra}
    </Card>
  );

  return (
    <div data-panel="dataManage">
      {card(
        t("dataManage.export"),
        t("dataManage.exportDesc"),
        <Button icon={<IconDownload />} loading={exporting} onClick={() => void exportJson()}>
          {t("dataManage.exportJson")}
        </Button>,
      )}
      {card(
        t("dataManage.import"),
        t("dataManage.importDesc"),
        <>
          <input
            ref={chooser}
            type="file"
            accept=".json"
            data-testid="import-file"
            style={{ display: "none" }}
            onChange={(event) => {
              const file = event.target.files?.[0];
              event.target.value = "";
              if (file) void importFile(file);
            }}
          />
          <Button icon={<IconUpload />} loading={importing} onClick={() => chooser.current?.click()}>
            {t("dataManage.selectFile")}
          </Button>
        </>,
        importing && progress > 0 ? <Progress percent={progress} showInfo data-testid="import-progress" /> : null,
      )}
      {card(
        t("dataManage.localStorage"),
        t("dataManage.localStorageDesc"),
        <Button icon={<IconFolderOpen />} onClick={() => void openDir()}>
          {t("dataManage.openDir")}
        </Button>,
        <>
          {localDir && (
            <div style={{ display: "flex", alignItems: "center", gap: 4, marginTop: 8 }}>
              <Typography.Text type="tertiary" size="small" ellipsis={{ showTooltip: true }} style={{ flex: 1 }}>
                {localDir}
              </Typography.Text>
              <Button
                size="small"
                theme="borderless"
                icon={<IconCopy />}
                aria-label={t("copy")}
                onClick={() =>
                  Clipboard.writeText(localDir).then(
                    () => toast.success(t("copySuccess")),
                    (error) => toast.error(failureText(error)),
                  )
                }
              />
            </div>
          )}
          {paths && (
            <Collapse style={{ marginTop: 8 }}>
              <Collapse.Panel header={t("dataManage.pathDiagnostics")} itemKey="paths">
                <pre data-testid="path-diagnostics" style={{ margin: 0, fontSize: 12, whiteSpace: "pre-wrap" }}>
                  {[
                    `OS: ${paths.os}`,
                    `App Data: ${paths.appDataDir || "N/A"}`,
                    `Database: ${paths.dbPath}`,
                    `System Data: ${paths.systemDataDir || "N/A"}`,
                  ].join("\n")}
                </pre>
              </Collapse.Panel>
            </Collapse>
          )}
        </>,
      )}

      <Divider margin={16} />
      <Banner type="danger" closeIcon={null} title={t("dataManage.dangerZone")} description={t("dataManage.dangerZoneDesc")} />
      <Card bodyStyle={{ padding: 16 }} style={{ marginTop: 12, borderColor: "var(--semi-color-warning)" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          <div style={{ flex: 1 }}>
            <Typography.Text strong>{t("dataManage.clearAll")}</Typography.Text>
            <br />
            <Typography.Text type="tertiary" size="small">
              {t("dataManage.clearAllDesc")}
            </Typography.Text>
          </div>
          <Button type="warning" onClick={() => void clearData()}>
            {t("dataManage.clearBtn")}
          </Button>
        </div>
      </Card>
      <Card bodyStyle={{ padding: 16 }} style={{ marginTop: 12, borderColor: "var(--semi-color-danger)" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          <div style={{ flex: 1 }}>
            <Typography.Text strong>{t("dataManage.resetApp")}</Typography.Text>
            <br />
            <Typography.Text type="tertiary" size="small">
              {t("dataManage.resetAppDesc")}
            </Typography.Text>
          </div>
          <Button type="danger" onClick={() => void resetApp()}>
            {t("dataManage.resetBtn")}
          </Button>
        </div>
      </Card>
    </div>
  );
}
