// The editor panel's three dialogs. Each edits rows built from the stored
// member when it opens, and stores the member after every accepted change.
// Typed texts are checked when the field is left (a half-typed colour or JSON
// text is no mistake yet); a refused text goes back to what is stored.

import { useEffect, useState } from "react";
import { Button, Empty, Input, Modal, Select, TextArea, Typography } from "@douyinfe/semi-ui";
import { IconDelete, IconPlus } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { THEME_COLOR_KEYS, type CustomLanguage, type EditorConfig } from "../../useEditorConfig";
import { BUILTIN_LANGUAGE_IDS } from "../../../utils/editor/languages";
import { isValidLanguageConfig, isValidMonarchSyntax } from "../../../utils/editor/validators";
import { toast } from "../common";
import {
  colorRowsToMap,
  editColorKey,
  editColorValue,
  editExtension,
  editJsonText,
  editLanguageExtensions,
  editLanguageId,
  editMappingLanguage,
  mappingRowsToMap,
  mapToColorRows,
  mapToMappingRows,
  newCustomLanguage,
  type ColorRow,
  type Edit,
  type MappingRow,
  type Warning,
} from "./rules";

interface DialogProps {
  visible: boolean;
  onClose: () => void;
  config: EditorConfig;
  updateConfig: (changes: Partial<EditorConfig>) => void;
  limit: number;
}

function useWarn() {
  const { t } = useTranslation();
  return (warning: Warning) => {
    const text = t(warning.key, warning.values ?? {});
    toast.warning(warning.detail ? `${text}: ${warning.detail}` : text);
  };
}

/** Shows an edit's warning; true when the edit is accepted. */
function useApply() {
  const warn = useWarn();
  return <T,>(edit: Edit<T>, accept: (value: T) => void): boolean => {
    if (edit.warning) warn(edit.warning);
    if (!edit.accepted) return false;
    accept(edit.value);
    return true;
  };
}

/** A text field checked when it is left: `commit` answers false to put the stored text back. */
function CommitInput({
  value,
  commit,
  area,
  ...rest
}: {
  value: string;
  commit: (text: string) => boolean;
  area?: { rows: number };
  placeholder?: string;
  prefix?: string;
  "aria-label": string;
}) {
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  const onBlur = () => {
    if (draft === value) return;
    if (!commit(draft)) setDraft(value);
  };
  if (area) {
    return (
      <TextArea
        autosize={{ minRows: area.rows }}
        value={draft}
        onChange={setDraft}
        onBlur={onBlur}
        placeholder={rest.placeholder}
        aria-label={rest["aria-label"]}
      />
    );
  }
  return <Input value={draft} onChange={setDraft} onBlur={onBlur} {...rest} />;
}

export function MappingDialog({ visible, onClose, config, updateConfig, limit }: DialogProps) {
  const { t } = useTranslation();
  const apply = useApply();
  const [rows, setRows] = useState<MappingRow[]>([]);
  useEffect(() => {
    if (visible) setRows(mapToMappingRows(config.customExtToLanguage));
    // Built from the stored map each time the dialog opens.
  }, [visible]);

  const store = (next: MappingRow[]) => {
    setRows(next);
    updateConfig({ customExtToLanguage: mappingRowsToMap(next) });
  };
  const change = (index: number, row: Partial<MappingRow>) =>
    store(rows.map((current, i) => (i === index ? { ...current, ...row } : current)));
  const add = () => {
    if (rows.length >= limit) {
      toast.warning(t("settings.editor.maxMappingsReached"));
      return;
    }
    store([...rows, { ext: "", lang: "plaintext" }]);
  };

  return (
    <Modal title={t("settings.editor.customExtMapping")} visible={visible} onCancel={onClose} footer={null} width={600}>
      <div data-testid="mapping-dialog">
        {rows.length === 0 && <Empty description={t("settings.editor.noCustomMapping")} />}
        {rows.map((row, index) => (
          <div key={index} data-testid="mapping-row" style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
            <CommitInput
              aria-label="extension"
              prefix="."
              value={row.ext}
              placeholder={t("settings.editor.extPlaceholder")}
              commit={(text) => apply(editExtension(text), (ext) => change(index, { ext }))}
            />
            <span>→</span>
            <Select
              filter
              style={{ width: 220 }}
              value={row.lang}
              placeholder={t("settings.editor.langPlaceholder")}
              optionList={BUILTIN_LANGUAGE_IDS.map((id) => ({ value: id, label: id }))}
              onChange={(lang) => apply(editMappingLanguage(String(lang)), (value) => change(index, { lang: value }))}
            />
            <Button
              icon={<IconDelete />}
              type="danger"
              theme="borderless"
              aria-label="delete"
              onClick={() => store(rows.filter((_, i) => i !== index))}
            />
          </div>
        ))}
        <Button icon={<IconPlus />} onClick={add}>
          {t("settings.editor.addMapping")}
        </Button>
        <Typography.Paragraph type="tertiary" size="small" style={{ marginTop: 8 }}>
          {t("settings.editor.builtinMappingHint")}
        </Typography.Paragraph>
      </div>
    </Modal>
  );
}

type Theme = "light" | "dark";

export function ColorDialog({ visible, onClose, config, updateConfig, limit }: DialogProps) {
  const { t } = useTranslation();
  const apply = useApply();
  const [rows, setRows] = useState<Record<Theme, ColorRow[]>>({ light: [], dark: [] });
  useEffect(() => {
    if (visible) {
      setRows({
        light: mapToColorRows(config.customThemeColors?.light),
        dark: mapToColorRows(config.customThemeColors?.dark),
      });
    }
  }, [visible]);

  const store = (theme: Theme, next: ColorRow[]) => {
    setRows((current) => ({ ...current, [theme]: next }));
    const stored = config.customThemeColors ?? { light: {}, dark: {} };
    updateConfig({ customThemeColors: { ...stored, [theme]: colorRowsToMap(next) } });
  };
  const change = (theme: Theme, index: number, row: Partial<ColorRow>) =>
    store(theme, rows[theme].map((current, i) => (i === index ? { ...current, ...row } : current)));
  const add = (theme: Theme) => {
    if (rows[theme].length >= limit) {
      toast.warning(t("settings.editor.maxColorsReached"));
      return;
    }
    setRows((current) => ({ ...current, [theme]: [...current[theme], { key: "", value: "" }] }));
  };

  return (
    <Modal title={t("settings.editor.customTheme")} visible={visible} onCancel={onClose} footer={null} width={700}>
      <div data-testid="color-dialog">
        <Typography.Paragraph type="tertiary">{t("settings.editor.themeColorHint")}</Typography.Paragraph>
        {(["light", "dark"] as Theme[]).map((theme) => (
          <section key={theme} data-testid={`colors-${theme}`} style={{ marginTop: 12 }}>
            <Typography.Title heading={6}>
              {t(theme === "light" ? "settings.editor.lightTheme" : "settings.editor.darkTheme")}
            </Typography.Title>
            {rows[theme].length === 0 && (
              <Typography.Text type="tertiary">{t("settings.editor.noCustomColors")}</Typography.Text>
            )}
            {rows[theme].map((row, index) => (
              <div key={index} data-testid="color-row" style={{ display: "flex", gap: 8, alignItems: "center", margin: "8px 0" }}>
                <span data-testid="color-key" style={{ width: 280 }}>
                  <Select
                    filter
                    style={{ width: "100%" }}
                    value={row.key || undefined}
                    placeholder={t("settings.editor.colorKeyPlaceholder")}
                    optionList={THEME_COLOR_KEYS.map((key) => ({ value: key, label: key }))}
                    onChange={(key) => apply(editColorKey(String(key)), (value) => change(theme, index, { key: value }))}
                  />
                </span>
                <CommitInput
                  aria-label="color value"
                  value={row.value}
                  placeholder={t("settings.editor.colorValuePlaceholder")}
                  commit={(text) => apply(editColorValue(text), (value) => change(theme, index, { value }))}
                />
                <Button
                  icon={<IconDelete />}
                  type="danger"
                  theme="borderless"
                  aria-label="delete"
                  onClick={() => store(theme, rows[theme].filter((_, i) => i !== index))}
                />
              </div>
            ))}
            <Button icon={<IconPlus />} size="small" onClick={() => add(theme)}>
              {t("settings.editor.addColor")}
            </Button>
          </section>
        ))}
      </div>
    </Modal>
  );
}

export function LanguageDialog({ visible, onClose, config, updateConfig, limit }: DialogProps) {
  const { t } = useTranslation();
  const apply = useApply();
  const languages = config.customLanguages ?? [];

  const store = (next: CustomLanguage[]) => updateConfig({ customLanguages: next });
  const change = (index: number, entry: Partial<CustomLanguage>) =>
    store(languages.map((current, i) => (i === index ? { ...current, ...entry } : current)));
  const add = () => {
    if (languages.length >= limit) {
      toast.warning(t("settings.editor.maxLanguagesReached"));
      return;
    }
    store([...languages, newCustomLanguage()]);
  };

  return (
    <Modal title={t("settings.editor.customLanguage")} visible={visible} onCancel={onClose} footer={null} width={600}>
      <div data-testid="language-dialog">
        <Typography.Paragraph type="tertiary">{t("settings.editor.customLanguageHint")}</Typography.Paragraph>
        {languages.length === 0 && <Empty description={t("settings.editor.noCustomLanguages")} />}
        {languages.map((language, index) => (
          <div
            key={index}
            data-testid="language-entry"
            style={{ border: "1px solid var(--semi-color-border)", borderRadius: 6, padding: 12, marginBottom: 12 }}
          >
            <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 8 }}>
              <Typography.Text strong>
                {language.id || t("settings.editor.language")} #{index + 1}
              </Typography.Text>
              <Button
                icon={<IconDelete />}
                type="danger"
                theme="borderless"
                aria-label="delete"
                onClick={() => store(languages.filter((_, i) => i !== index))}
              />
            </div>
            <label>{t("settings.editor.languageId")}</label>
            <CommitInput
              aria-label="language id"
              value={language.id}
              placeholder={t("settings.editor.languageIdPlaceholder")}
              commit={(text) => apply(editLanguageId(text), (id) => change(index, { id }))}
            />
            <label>{t("settings.editor.languageExtensions")}</label>
            <CommitInput
              aria-label="extensions"
              value={language.extensions.join(", ")}
              placeholder="ext1, ext2"
              commit={(text) => apply(editLanguageExtensions(text), (extensions) => change(index, { extensions }))}
            />
            <label>{t("settings.editor.monarchSyntax")}</label>
            <CommitInput
              aria-label="monarch"
              area={{ rows: 8 }}
              value={language.monarch}
              placeholder={t("settings.editor.monarchPlaceholder")}
              commit={(text) =>
                apply(
                  editJsonText(text, language.id, isValidMonarchSyntax, {
                    json: "settings.editor.invalidMonarchJSON",
                    structure: "settings.editor.invalidMonarchStructure",
                  }, t),
                  (monarch) => change(index, { monarch }),
                )
              }
            />
            <label>{t("settings.editor.languageConfig")}</label>
            <CommitInput
              aria-label="configuration"
              area={{ rows: 4 }}
              value={language.config}
              placeholder={t("settings.editor.configPlaceholder")}
              commit={(text) =>
                apply(
                  editJsonText(text, language.id, isValidLanguageConfig, {
                    json: "settings.editor.invalidConfigJSON",
                    structure: "settings.editor.invalidConfigStructure",
                  }, t),
                  (value) => change(index, { config: value }),
                )
              }
            />
          </div>
        ))}
        <Button icon={<IconPlus />} onClick={add}>
          {t("settings.editor.addLanguage")}
        </Button>
      </div>
    </Modal>
  );
}
