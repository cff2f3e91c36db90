// The screenshot panel: the capture settings record (colour format of the
// picker, pinned windows, recognition engine), saved whole and shown only
// once saved, and the recognition models: their size (a member of the
// settings record) and their download.

import { useEffect, useState } from "react";
import { Button, Divider, Radio, RadioGroup, Select, Switch, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { DownloadOcrModels, IsPaddleOcrSupported, OpenOcrModelsDir } from "../../../services/appService";
import { GetCaptureConfig, GetConfig, SetCaptureConfig, UpdateConfig } from "../../../services/configService";
import type { CaptureConfig, OcrModelConfig } from "../../../types/records";
import { HelpLabel, Row, toast } from "../common";

export const CAPTURE_FALLBACK: CaptureConfig = {
  colorPicker: { defaultFormat: "hex" },
  pin: { alwaysOnTop: true, showToolbarOnHover: true },
  ocrProvider: "auto",
};

type ModelSize = OcrModelConfig["paddleModelVersion"];

/** A stored record laid over the fallback member by member (and within the groups). */
export function overFallback(record: Partial<CaptureConfig> | null | undefined): CaptureConfig {
  return {
    ...CAPTURE_FALLBACK,
    ...(record ?? {}),
    colorPicker: { ...CAPTURE_FALLBACK.colorPicker, ...(record?.colorPicker ?? {}) },
    pin: { ...CAPTURE_FALLBACK.pin, ...(record?.pin ?? {}) },
    ocrProvider: record?.ocrProvider || CAPTURE_FALLBACK.ocrProvider,
  };
}

export default function Capture() {
  const { t } = useTranslation();
  const [config, setConfig] = useState<CaptureConfig>(CAPTURE_FALLBACK);
  const [loading, setLoading] = useState(true);
  const [supported, setSupported] = useState(false);
  const [modelSize, setModelSize] = useState<ModelSize>("server");
  const [downloading, setDownloading] = useState(false);

  useEffect(() => {
    let mounted = true;
    Promise.all([GetCaptureConfig(), GetConfig(), IsPaddleOcrSupported()])
      .then(async ([capture, settings, paddle]) => {
        if (!mounted) return;
        let shown = overFallback(capture);
        setSupported(paddle);
        const size = settings?.ocrModelConfig?.paddleModelVersion;
        if (size) setModelSize(size);
        if (!paddle && shown.ocrProvider === "paddle") {
          shown = { ...shown, ocrProvider: "auto" };
          await SetCaptureConfig(shown);
        }
        if (mounted) setConfig(shown);
      })
      .catch((error) => console.error("Failed to load config:", error))
      .finally(() => mounted && setLoading(false));
    return () => {
      mounted = false;
    };
  }, []);

  /** Saves the whole record; the panel shows it only once saved. */
  const save = async (next: CaptureConfig) => {
    try {
      await SetCaptureConfig(next);
      setConfig(next);
    } catch (error) {
      console.error("Failed to save capture config:", error);
      toast.error(String(error));
    }
  };

  const changeModelSize = async (size: ModelSize) => {
    try {
      await UpdateConfig((settings) => {
        settings.ocrModelConfig = { ...settings.ocrModelConfig, paddleModelVersion: size };
      });
      setModelSize(size);
      toast.success(t("capture.settings.ocr.modelVersionUpdated"));
    } catch (error) {
      console.error("Failed to update model version:", error);
      toast.error(t("capture.settings.ocr.modelVersionUpdateFailed"));
    }
  };

  const openDir = async () => {
    try {
      await OpenOcrModelsDir();
    } catch (error) {
      console.error("Failed to open models directory:", error);
      toast.error(`${t("capture.settings.ocr.openDirFailed")}: ${String(error)}`);
    }
  };

  const download = async () => {
    setDownloading(true);
    try {
      await DownloadOcrModels();
      toast.success(t("capture.settings.ocr.downloadSuccess"));
    } catch (error) {
      console.error("Failed to download OCR models:", error);
      toast.error(`${t("capture.settings.ocr.downloadFailed")}: ${String(error)}`);
    } finally {
      setDownloading(false);
    }
  };

  if (loading) {
    return (
      <div data-panel="capture" data-testid="capture-loading">
        {t("Loading")}...
      </div>
    );
  }

  const paddle = config.ocrProvider === "paddle" && supported;
  return (
    <div data-panel="capture">
      <Divider align="left">{t("capture.settings.colorPicker.title")}</Divider>
      <Row label={t("capture.settings.colorPicker.defaultFormat")}>
        <RadioGroup
          type="button"
          value={config.colorPicker.defaultFormat}
          onChange={(event) =>
            void save({ ...config, colorPicker: { ...config.colorPicker, defaultFormat: event.target.value } })
          }
        >
          {(["hex", "rgb", "hsl", "oklch"] as const).map((format) => (
            <Radio key={format} value={format}>
              {format.toUpperCase()}
            </Radio>
          ))}
        </RadioGroup>
      </Row>

      <Divider align="left">{t("capture.settings.pin.title")}</Divider>
      <Row label={t("capture.settings.pin.alwaysOnTop")}>
        <Switch
          aria-label="alwaysOnTop"
          checked={config.pin.alwaysOnTop}
          onChange={(on) => void save({ ...config, pin: { ...config.pin, alwaysOnTop: on } })}
        />
      </Row>
      <Row
        label={
          <HelpLabel label={t("capture.settings.pin.showToolbarOnHover")} tip={t("capture.settings.pin.showToolbarOnHoverTip")} />
        }
      >
        <Switch
          aria-label="showToolbarOnHover"
          checked={config.pin.showToolbarOnHover}
          onChange={(on) => void save({ ...config, pin: { ...config.pin, showToolbarOnHover: on } })}
        />
      </Row>

      <Divider align="left">{t("capture.settings.ocr.title")}</Divider>
      <Row label={<HelpLabel label={t("capture.settings.ocr.provider")} tip={t("capture.settings.ocr.providerTip")} />}>
        <span data-testid="ocrProvider">
          <Select
            // As wide as the chosen name, which is long in some languages.
            style={{ minWidth: 180 }}
            value={config.ocrProvider || "auto"}
            optionList={[
              { value: "auto", label: t("capture.settings.ocr.providerAuto") },
              {
                value: "paddle",
                label: supported
                  ? t("capture.settings.ocr.providerPaddle")
                  : `${t("capture.settings.ocr.providerPaddle")} (${t("capture.settings.ocr.notSupported")})`,
                disabled: !supported,
              },
            ]}
            onChange={(value) => void save({ ...config, ocrProvider: value as CaptureConfig["ocrProvider"] })}
          />
        </span>
      </Row>
      {paddle && (
        <>
          <Row
            label={<HelpLabel label={t("capture.settings.ocr.modelVersion")} tip={t("capture.settings.ocr.modelVersionTip")} />}
          >
            <span data-testid="modelVersion">
              <Select
                style={{ width: 180 }}
                value={modelSize}
                optionList={[
                  { value: "server", label: t("capture.settings.ocr.modelVersionServer") },
                  { value: "mobile", label: t("capture.settings.ocr.modelVersionMobile") },
                ]}
                onChange={(value) => void changeModelSize(value as ModelSize)}
              />
            </span>
          </Row>
          <Row
            label={
              <HelpLabel label={t("capture.settings.ocr.downloadModels")} tip={t("capture.settings.ocr.downloadModelsTip")} />
            }
          >
            <div style={{ display: "flex", gap: 8 }}>
              <Button onClick={() => void openDir()}>{t("capture.settings.ocr.openDir")}</Button>
              <Button theme="solid" loading={downloading} onClick={() => void download()}>
                {t("capture.settings.ocr.download")}
              </Button>
            </div>
          </Row>
          {downloading && <Typography.Text type="tertiary">{t("capture.settings.ocr.downloading")}</Typography.Text>}
        </>
      )}
      <Divider />
      <Typography.Text type="tertiary">{t("capture.settings.note")}</Typography.Text>
    </div>
  );
}
