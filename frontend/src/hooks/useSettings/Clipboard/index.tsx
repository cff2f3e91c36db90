// The clipboard panel: the clipboard history settings record, saved whole
// after every change, and the two clean-up actions. A change shows at once;
// a save the back end refuses puts the last saved record back on screen.

import { useEffect, useRef, useState } from "react";
import { Button, Divider, InputNumber, Select, Switch } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import {
  cleanupClipboardHistory,
  clearClipboardHistory,
  getClipboardConfig,
  getClipboardCount,
  setClipboardConfig,
} from "../../../services/clipboardService";
import type { ClipboardConfig } from "../../../types/records";
import { confirmDialog, HelpLabel, Row, toast } from "../common";

export default function Clipboard() {
  const { t } = useTranslation();
  const [config, setConfig] = useState<ClipboardConfig | null>(null);
  // The record the back end holds: what a failed save goes back to.
  const saved = useRef<ClipboardConfig | null>(null);
  const [busy, setBusy] = useState<"cleanup" | "clear" | null>(null);

  useEffect(() => {
    getClipboardConfig().then(
      (record) => {
        saved.current = record;
        setConfig(record);
      },
      (error) => {
        console.error("[ClipboardSettings] Load config failed:", error);
        toast.error(t("clipboard.settings.loadFailed"));
      },
    );
  }, [t]);

  // Saves run in order, so the last change is the one that stays.
  const saves = useRef<Promise<void>>(Promise.resolve());
  const change = <K extends keyof ClipboardConfig>(member: K, value: ClipboardConfig[K]) => {
    if (!config) return;
    const next = { ...config, [member]: value };
    setConfig(next);
    saves.current = saves.current.then(async () => {
      try {
        await setClipboardConfig(next);
        saved.current = next;
      } catch (error) {
        console.error("[ClipboardSettings] Save config failed:", error);
        toast.error(t("clipboard.settings.saveFailed"));
        setConfig(saved.current);
      }
    });
  };
  /** An emptied number field counts as 0; a number beyond the field's range as its end. */
  const number = (member: "maxSize" | "duration" | "maxCount", max: number) => (value: number | string) =>
    change(member, typeof value === "number" && Number.isFinite(value) ? Math.min(Math.max(Math.round(value), 0), max) : 0);

  const cleanup = async () => {
    if (!config) return;
    setBusy("cleanup");
    try {
      const count = await cleanupClipboardHistory(config.maxCount, config.duration);
      toast.success(t("clipboard.settings.cleaned", { count }));
    } catch (error) {
      console.error("[ClipboardSettings] Cleanup failed:", error);
      toast.error(t("clipboard.settings.cleanupFailed"));
    } finally {
      setBusy(null);
    }
  };

  const clear = async () => {
    const confirmed = await confirmDialog({
      title: t("clipboard.settings.clearAll"),
      content: t("clipboard.clearConfirm"),
      okText: t("确认"),
      cancelText: t("取消"),
      danger: true,
    });
    if (!confirmed) return;
    setBusy("clear");
    try {
      // Clearing answers nothing: the count is read just before.
      const count = await getClipboardCount();
      await clearClipboardHistory();
      toast.success(t("clipboard.settings.cleared", { count }));
    } catch (error) {
      console.error("[ClipboardSettings] Clear failed:", error);
      toast.error(t("clipboard.settings.clearFailed"));
    } finally {
      setBusy(null);
    }
  };

  if (!config) return <div data-panel="clipboard" />;
  const label = (key: string, tip: string) => <HelpLabel label={t(key)} tip={t(tip)} />;

  return (
    <div data-panel="clipboard">
      <Divider align="left">{t("clipboard.settings.basicTitle")}</Divider>
      <Row label={label("clipboard.settings.enabled", "clipboard.settings.enabledTip")}>
        <Switch aria-label="enabled" checked={config.enabled} onChange={(on) => change("enabled", on)} />
      </Row>
      <Row label={label("clipboard.settings.autoPaste", "clipboard.settings.autoPasteTip")}>
        <span data-testid="autoPaste">
          <Select
            style={{ width: 160 }}
            value={config.autoPaste}
            optionList={[
              { value: "single", label: t("clipboard.settings.singleClick") },
              { value: "double", label: t("clipboard.settings.doubleClick") },
            ]}
            onChange={(value) => change("autoPaste", value as ClipboardConfig["autoPaste"])}
          />
        </span>
      </Row>
      <Row label={label("clipboard.settings.position", "clipboard.settings.positionTip")}>
        <span data-testid="position">
          <Select
            style={{ width: 160 }}
            value={config.position}
            optionList={[
              { value: "remember", label: t("clipboard.settings.positionRemember") },
              { value: "center", label: t("clipboard.settings.positionCenter") },
              { value: "cursor", label: t("clipboard.settings.positionCursor") },
            ]}
            onChange={(value) => change("position", value as ClipboardConfig["position"])}
          />
        </span>
      </Row>

      <Divider align="left">{t("clipboard.settings.formatTitle")}</Divider>
      <Row label={label("clipboard.settings.copyPlain", "clipboard.settings.copyPlainTip")}>
        <Switch aria-label="copyPlain" checked={config.copyPlain} onChange={(on) => change("copyPlain", on)} />
      </Row>
      <Row label={label("clipboard.settings.pastePlain", "clipboard.settings.pastePlainTip")}>
        <Switch aria-label="pastePlain" checked={config.pastePlain} onChange={(on) => change("pastePlain", on)} />
      </Row>
      <Row label={label("clipboard.settings.autoSort", "clipboard.settings.autoSortTip")}>
        <Switch aria-label="autoSort" checked={config.autoSort} onChange={(on) => change("autoSort", on)} />
      </Row>
      <Row label={label("clipboard.settings.maxSize", "clipboard.settings.maxSizeHint")}>
        <span data-testid="maxSize">
          <InputNumber style={{ width: 120 }} min={0} max={500} suffix="MB" value={config.maxSize} onChange={number("maxSize", 500)} />
        </span>
      </Row>

      <Divider align="left">{t("clipboard.settings.historyTitle")}</Divider>
      <Row label={label("clipboard.settings.duration", "clipboard.settings.durationHint")}>
        <span data-testid="duration">
          <InputNumber
            min={0}
            max={365}
            suffix={t("clipboard.settings.days", { count: config.duration })}
            value={config.duration}
            onChange={number("duration", 365)}
          />
        </span>
      </Row>
      <Row label={label("clipboard.settings.maxCount", "clipboard.settings.maxCountHint")}>
        <span data-testid="maxCount">
          <InputNumber
            min={0}
            max={10000}
            suffix={t("clipboard.settings.items", { count: config.maxCount })}
            value={config.maxCount}
            onChange={number("maxCount", 10000)}
          />
        </span>
      </Row>

      <div style={{ display: "flex", gap: 12, marginTop: 16 }}>
        <Button block loading={busy === "cleanup"} disabled={busy !== null} onClick={() => void cleanup()}>
          {t("clipboard.settings.cleanup")}
        </Button>
        <Button block type="danger" loading={busy === "clear"} disabled={busy !== null} onClick={() => void clear()}>
          {t("clipboard.settings.clearAll")}
        </Button>
      </div>
    </div>
  );
}
