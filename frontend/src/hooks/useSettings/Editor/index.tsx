// The editor panel: how snippet content is edited in the main window. Its
// values are the editor settings record in local storage (useEditorConfig),
// stored the moment a control changes; the three dialogs edit the extension
// mappings, the theme colours and the custom languages with their limits.

import { useState, type ReactNode } from "react";
import { Button, InputNumber, Select, Switch, TabPane, Tabs, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import {
  CODE_EDITOR_FONTS,
  EDITOR_LIMITS,
  RICH_TEXT_FONTS,
  useEditorConfig,
  type EditorConfig,
} from "../../useEditorConfig";
import { confirmDialog, HelpLabel, Row } from "../common";
import { ColorDialog, LanguageDialog, MappingDialog } from "./dialogs";

const choices = (t: (key: string) => string, prefix: string, values: [string, string][]) =>
  values.map(([value, key]) => ({ value, label: t(`${prefix}.${key}`) }));

function NumberField({
  testId,
  value,
  min,
  max,
  step = 1,
  onChange,
}: {
  testId: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
}) {
  return (
    <span data-testid={testId}>
      <InputNumber
        value={value}
        min={min}
        max={max}
        step={step}
        precision={step < 1 ? 1 : 0}
        style={{ width: "100%" }}
        onNumberChange={(next) => {
          if (typeof next === "number" && Number.isFinite(next) && next >= min && next <= max) onChange(next);
        }}
      />
    </span>
  );
}

function SelectField({
  testId,
  value,
  optionList,
  onChange,
}: {
  testId: string;
  value: string;
  optionList: { value: string; label: ReactNode }[];
  onChange: (value: string) => void;
}) {
  return (
    <span data-testid={testId}>
      <Select style={{ width: "100%" }} value={value} optionList={optionList} onChange={(v) => onChange(String(v))} />
    </span>
  );
}

export default function Editor() {
  const { t } = useTranslation();
  const { config, updateConfig, resetConfig } = useEditorConfig();
  const [dialog, setDialog] = useState<"mapping" | "theme" | "language" | null>(null);
  const set = <K extends keyof EditorConfig>(member: K) => (value: EditorConfig[K]) => updateConfig({ [member]: value });

  const fontOptions = CODE_EDITOR_FONTS.map((font) => ({
    value: font.value,
    label: <span style={{ fontFamily: font.value }}>{font.labelKey ? t(font.labelKey) : font.label}</span>,
  }));
  const richFontOptions = RICH_TEXT_FONTS.map((font) => ({
    value: font.value,
    label: <span style={{ fontFamily: font.value }}>{font.label}</span>,
  }));

  const reset = async () => {
    const confirmed = await confirmDialog({
      title: t("settings.editor.reset"),
      content: t("settings.editor.resetConfirm"),
      okText: t("确认"),
      cancelText: t("取消"),
      danger: true,
    });
    if (confirmed) resetConfig();
  };

  return (
    <div data-panel="editor">
      <Tabs type="line">
        <TabPane tab={t("settings.editor.monacoTitle")} itemKey="code">
          <Typography.Paragraph type="tertiary" style={{ margin: "8px 0" }}>
            {t("settings.editor.description")}
          </Typography.Paragraph>
          <Row span={15} label={t("settings.editor.fontSize")}>
            <NumberField testId="fontSize" value={config.fontSize} min={10} max={32} onChange={set("fontSize")} />
          </Row>
          <Row span={15} label={t("settings.editor.lineHeight")}>
            <NumberField testId="lineHeight" value={config.lineHeight} min={1} max={3} step={0.1} onChange={set("lineHeight")} />
          </Row>
          <Row span={15} label={t("settings.editor.tabSize")}>
            <NumberField testId="tabSize" value={config.tabSize} min={1} max={8} onChange={set("tabSize")} />
          </Row>
          <Row span={15} label={t("settings.editor.fontFamily")}>
            <SelectField testId="fontFamily" value={config.fontFamily} optionList={fontOptions} onChange={set("fontFamily")} />
          </Row>
          <Row span={15} label={<HelpLabel label={t("settings.editor.wordWrap")} tip={t("settings.editor.wordWrapTip")} />}>
            <SelectField
              testId="wordWrap"
              value={config.wordWrap}
              optionList={choices(t, "settings.editor.wordWrap", [
                ["on", "on"], ["off", "off"], ["wordWrapColumn", "wordWrapColumn"], ["bounded", "bounded"],
              ])}
              onChange={(v) => updateConfig({ wordWrap: v as EditorConfig["wordWrap"] })}
            />
          </Row>
          <Row span={15} label={t("settings.editor.showLineNumbers")}>
            <Switch aria-label="showLineNumbers" checked={config.showLineNumbers} onChange={set("showLineNumbers")} />
          </Row>
          <Row span={15} label={t("settings.editor.showMinimap")}>
            <Switch aria-label="showMinimap" checked={config.showMinimap} onChange={set("showMinimap")} />
          </Row>
          <Row span={15} label={t("settings.editor.renderWhitespace")}>
            <SelectField
              testId="renderWhitespace"
              value={config.renderWhitespace}
              optionList={choices(t, "settings.editor.whitespace", [
                ["none", "none"], ["boundary", "boundary"], ["selection", "selection"], ["trailing", "trailing"], ["all", "all"],
              ])}
              onChange={(v) => updateConfig({ renderWhitespace: v as EditorConfig["renderWhitespace"] })}
            />
          </Row>
          <Row span={15} label={t("settings.editor.cursorStyle")}>
            <SelectField
              testId="cursorStyle"
              value={config.cursorStyle}
              optionList={choices(t, "settings.editor.cursor", [
                ["line", "line"], ["block", "block"], ["underline", "underline"],
                ["line-thin", "lineThin"], ["block-outline", "blockOutline"], ["underline-thin", "underlineThin"],
              ])}
              onChange={(v) => updateConfig({ cursorStyle: v as EditorConfig["cursorStyle"] })}
            />
          </Row>
          <Row span={15} label={t("settings.editor.cursorBlinking")}>
            <SelectField
              testId="cursorBlinking"
              value={config.cursorBlinking}
              optionList={choices(t, "settings.editor.blink", [
                ["blink", "blink"], ["smooth", "smooth"], ["phase", "phase"], ["expand", "expand"], ["solid", "solid"],
              ])}
              onChange={(v) => updateConfig({ cursorBlinking: v as EditorConfig["cursorBlinking"] })}
            />
          </Row>
          <Row
            span={15}
            label={<HelpLabel label={t("settings.editor.customExtMapping")} tip={t("settings.editor.customExtMappingTip")} />}
          >
            <Button onClick={() => setDialog("mapping")}>{t("settings.editor.configureMapping")}</Button>
          </Row>
          <Row span={15} label={<HelpLabel label={t("settings.editor.customTheme")} tip={t("settings.editor.customThemeTip")} />}>
            <Button onClick={() => setDialog("theme")}>{t("settings.editor.configureTheme")}</Button>
          </Row>
          <Row
            span={15}
            label={<HelpLabel label={t("settings.editor.customLanguage")} tip={t("settings.editor.customLanguageTip")} />}
          >
            <Button onClick={() => setDialog("language")}>{t("settings.editor.configureLanguage")}</Button>
          </Row>
        </TabPane>
        <TabPane tab={t("settings.editor.richTextTitle")} itemKey="rich">
          <Typography.Paragraph type="tertiary" style={{ margin: "8px 0" }}>
            {t("settings.editor.richDescription")}
          </Typography.Paragraph>
          <Row span={15} label={t("settings.editor.fontSize")}>
            <NumberField testId="richFontSize" value={config.richFontSize} min={12} max={32} onChange={set("richFontSize")} />
          </Row>
          <Row span={15} label={t("settings.editor.lineHeight")}>
            <NumberField
              testId="richLineHeight"
              value={config.richLineHeight}
              min={1}
              max={3}
              step={0.1}
              onChange={set("richLineHeight")}
            />
          </Row>
          <Row span={15} label={t("settings.editor.fontFamily")}>
            <SelectField
              testId="richFontFamily"
              value={config.richFontFamily}
              optionList={richFontOptions}
              onChange={set("richFontFamily")}
            />
          </Row>
        </TabPane>
      </Tabs>
      <div style={{ marginTop: 16 }}>
        <Button type="danger" onClick={() => void reset()}>
          {t("settings.editor.reset")}
        </Button>
      </div>

      <MappingDialog
        visible={dialog === "mapping"}
        onClose={() => setDialog(null)}
        config={config}
        updateConfig={updateConfig}
        limit={EDITOR_LIMITS.mappings}
      />
      <ColorDialog
        visible={dialog === "theme"}
        onClose={() => setDialog(null)}
        config={config}
        updateConfig={updateConfig}
        limit={EDITOR_LIMITS.colorsPerTheme}
      />
      <LanguageDialog
        visible={dialog === "language"}
        onClose={() => setDialog(null)}
        config={config}
        updateConfig={updateConfig}
        limit={EDITOR_LIMITS.languages}
      />
    </div>
  );
}

