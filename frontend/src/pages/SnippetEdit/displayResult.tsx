// The preview: runs the current file and shows what it produced in a sheet
// rising from the bottom; a failed run opens the sheet with the error text.

import { useState } from "react";
import { Button, SideSheet, TextArea, Tooltip } from "@douyinfe/semi-ui";
import { IconEyeOpened } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { RunFile } from "../../services/runtimeService";
import { LAYOUT_HEIGHT } from "../home/layoutHeight";

export default function DisplayResult({ fileKey }: { fileKey?: string }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<{ text: string; failed: boolean } | null>(null);
  const [running, setRunning] = useState(false);
  const run = async () => {
    if (!fileKey || running) return;
    setRunning(true);
    try {
      setShown({ text: await RunFile(fileKey), failed: false });
    } catch (error) {
      console.error("[SnippetEdit] Running the file failed:", error);
      setShown({ text: error instanceof Error ? error.message : String(error), failed: true });
    } finally {
      setRunning(false);
    }
  };
  return (
    <>
      <Tooltip content={t("Preview")}>
        <Button theme="borderless" icon={<IconEyeOpened />} aria-label="preview" loading={running} onClick={run} />
      </Tooltip>
      <SideSheet title={t("Preview")} visible={shown !== null} placement="bottom" height="auto" onCancel={() => setShown(null)}>
        <TextArea
          readonly
          autosize={{ minRows: 10 }}
          value={shown?.text ?? ""}
          data-testid="preview-text"
          data-failed={shown?.failed ? "true" : undefined}
          style={{ maxHeight: LAYOUT_HEIGHT.runResult, color: shown?.failed ? "var(--semi-color-danger)" : undefined }}
        />
      </SideSheet>
    </>
  );
}
