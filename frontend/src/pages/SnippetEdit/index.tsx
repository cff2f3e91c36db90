// The snippet editor panel: the open snippet's description, warnings, the
// current file's name, abbreviation and environment, the fill-in toolbar and
// the content editor (rich-text for "rich" files, the code editor for the
// rest), with the header's screenshot, code image, preview, delete and file
// switcher. With no snippet open it shows the usage statistics.

import { memo, useCallback, useEffect, useRef, useState } from "react";
import { Banner, Button, Input, Modal, Select, Toast, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconCamera, IconDelete, IconImage, IconRefresh } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import CodeEditor, { type ContentEditorHandle } from "../../components/codeEditor";
import RichTextEditor from "../../components/richText/Editor";
import { ENV_CHOICES, runtimeIcon } from "../../const/envIcons";
import { useEditorConfig } from "../../hooks/useEditorConfig";
import { useGlobal } from "../../hooks/useGlobal";
import Statistics from "../../hooks/useSettings/Statistics";
import { Browser } from "../../services/appService";
import { LAYOUT_HEIGHT } from "../home/layoutHeight";
import { codeScreenshotUrl, CODE_SCREENSHOT_URL } from "./codeScreenshot";
import { openCodeImage } from "./codeImage";
import { contentLanguage } from "./contentLanguage";
import DisplayResult from "./displayResult";
import FileTabs from "./FileTabs";
import { isPrintableAscii, keepPrintableAscii } from "./abbreviation";
import SnippetEditPlugin, { type PluginHandle } from "./Plugin";
import { useSnippetEdit } from "./useSnippetEdit";
import { editorWarnings, joinWarnings } from "./warnings";
import type { FieldOccurrence } from "../../utils/markers";

const DESCRIPTION_TOOLTIP_LENGTH = 30;

// The editors take stable callbacks, so that a key typed in them redraws the
// form around them and not the editor. The code editor reads its content only
// when it mounts (it is keyed by file and environment), so the content it
// sent back is no reason to draw it again.
const MemoCodeEditor = memo(
  CodeEditor,
  (a, b) =>
    a.fileKey === b.fileKey &&
    a.language === b.language &&
    a.onChange === b.onChange &&
    a.onFieldClick === b.onFieldClick &&
    a.height === b.height,
);
const MemoRichTextEditor = memo(RichTextEditor);

/**
 * The abbreviation input: a change or paste holding characters outside
 * printable ASCII is refused whole; text composed through an input method is
 * shown while composing and filtered when composition ends.
 */
function AbbrInput({ value, onChange, status }: { value: string; onChange(v: string): void; status?: "warning" }) {
  const [composing, setComposing] = useState<string | null>(null);
  return (
    <Input
      value={composing ?? value}
      validateStatus={status}
      data-field="abbr"
      style={{ width: 140 }}
      onPaste={(e) => {
        if (!isPrintableAscii(e.clipboardData.getData("text"))) e.preventDefault();
      }}
      onCompositionStart={() => setComposing(value)}
      onCompositionEnd={(e) => {
        setComposing(null);
        onChange(keepPrintableAscii((e.target as HTMLInputElement).value));
      }}
      onChange={(v) => {
        if (composing !== null) setComposing(v);
        else if (isPrintableAscii(v)) onChange(v);
      }}
    />
  );
}

function EnvLabel({ icon, text }: { icon: React.ReactNode; text: string }) {
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 6 }}>
      {icon}
      {text}
    </span>
  );
}

export default function SnippetEdit() {
  const { t } = useTranslation();
  const edit = useSnippetEdit();
  const { config: editorConfig } = useEditorConfig();
  const { config, getConfig } = useGlobal();
  const editor = useRef<ContentEditorHandle | null>(null);
  const setEditor = useCallback((handle: ContentEditorHandle | null) => void (editor.current = handle), []);
  const plugin = useRef<PluginHandle>(null);

  // Runtimes added in the settings window appear when this window is back in front.
  useEffect(() => {
    const refresh = () => void getConfig();
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [getConfig]);

  const openField = useCallback((occurrence: FieldOccurrence) => plugin.current?.editField(occurrence), []);

  const { snippet, current, files } = edit;
  if (!snippet.key) return <Statistics />;

  const envOptions = [
    ...ENV_CHOICES.map((c) => ({ value: c.value, label: <EnvLabel icon={c.icon} text={c.label} /> })),
    ...(config?.customRuntimes ?? [])
      .filter((r) => r.enabled)
      .map((r) => ({ value: r.id, label: <EnvLabel icon={runtimeIcon(r.id)} text={`${r.name} (Custom)`} /> })),
  ];
  const warnings = current ? editorWarnings(current, files) : [];
  const unsaved = edit.unsaved;
  const status = (field: "filename" | "abbr" | "env") => (unsaved.has(field) ? ("warning" as const) : undefined);

  const openScreenshotPage = () => {
    if (!current) return;
    const url = codeScreenshotUrl(current.content, current.env);
    if (!url) {
      Toast.warning(t("editor.codeScreenshotTooLong"));
      return;
    }
    Modal.confirm({
      title: t("提示"),
      content: t("editor.codeScreenshotConfirm", { site: new URL(CODE_SCREENSHOT_URL).host }),
      okText: t("确认"),
      cancelText: t("取消"),
      onOk: () => Browser.OpenURL(url).catch((error) => Toast.error(String(error))),
    });
  };

  const makeCodeImage = async () => {
    if (!current) return;
    try {
      await openCodeImage(current, editorConfig.customExtToLanguage, editorConfig.customLanguages ?? []);
    } catch (error) {
      console.error("[SnippetEdit] The code image failed:", error);
      Toast.error(t("toast.editor.openFailed"));
    }
  };

  return (
    <div style={{ padding: "8px 8px 0" }} data-testid="snippet-editor" onBlur={edit.flushCurrent}>
      <div style={{ display: "flex", alignItems: "center", gap: 4 }}>
        <Tooltip content={edit.description} trigger={edit.description.length >= DESCRIPTION_TOOLTIP_LENGTH ? "hover" : "custom"}>
          <Input
            borderless
            value={edit.description}
            placeholder={t("添加描述")}
            onChange={edit.changeDescription}
            data-field="description"
            style={{ flex: 1 }}
          />
        </Tooltip>
        <Tooltip content={t("editor.codeScreenshot")}>
          <Button theme="borderless" icon={<IconCamera />} aria-label="code-screenshot" onClick={openScreenshotPage} />
        </Tooltip>
        <Tooltip content={t("editor.codeImage")}>
          <Button theme="borderless" icon={<IconImage />} aria-label="code-image" onClick={makeCodeImage} />
        </Tooltip>
        <DisplayResult fileKey={current?.key} />
        <Tooltip content={t("delete")}>
          <Button
            theme="borderless"
            type="danger"
            icon={<IconDelete />}
            aria-label="delete-current-file"
            onClick={() => edit.confirmRemoveFile(edit.index)}
            disabled={!current}
          />
        </Tooltip>
        <FileTabs
          files={files}
          index={edit.index}
          onSelect={edit.select}
          onAdd={edit.addFile}
          onCopy={edit.copyFile}
          onDelete={edit.confirmRemoveFile}
        />
      </div>
      {current && (
        <>
          <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, margin: "8px 0" }}>
            <label>{t("运行环境")}</label>
            <Select
              value={current.env}
              optionList={envOptions}
              onChange={(v) => edit.changeEnv(String(v))}
              validateStatus={status("env")}
              style={{ width: 160 }}
              data-field="env"
            />
            <label>{t("文件名")}</label>
            <Input
              value={current.filename}
              onChange={edit.changeFilename}
              validateStatus={status("filename")}
              style={{ width: 180 }}
              data-field="filename"
            />
            <label>{t("缩略语")}</label>
            <AbbrInput value={current.abbr} onChange={edit.changeAbbr} status={status("abbr")} />
          </div>
          {unsaved.size > 0 && (
            <Typography.Text type="warning" size="small" data-testid="unsaved">
              {t("groupEdit.unsaved")}{" "}
              <Button size="small" theme="borderless" icon={<IconRefresh />} onClick={edit.retry}>
                {t("retry")}
              </Button>
            </Typography.Text>
          )}
          <SnippetEditPlugin ref={plugin} content={current.content} editor={() => editor.current} />
          {/* The warnings lie over the editor's foot: coming and going with the
              first or last character typed, they never move what is under the pointer. */}
          <div style={{ position: "relative" }}>
            {current.env === "rich" ? (
              <MemoRichTextEditor
                key={`${current.key}:${current.env}`}
                ref={setEditor}
                fileKey={current.key}
                content={current.content}
                onChange={edit.changeContent}
                onFieldClick={openField}
                height={LAYOUT_HEIGHT.contentEditor}
              />
            ) : (
              <MemoCodeEditor
                key={`${current.key}:${current.env}`}
                ref={setEditor}
                fileKey={current.key}
                content={current.content}
                language={contentLanguage(current.filename, current.env, editorConfig.customExtToLanguage)}
                onChange={edit.changeContent}
                onFieldClick={openField}
                height={LAYOUT_HEIGHT.contentEditor}
              />
            )}
            {warnings.length > 0 && (
              // On the page's background: the banner's own colour is see-through.
              <div style={{ position: "absolute", left: 0, right: 16, bottom: 0, zIndex: 1, background: "var(--semi-color-bg-0)" }}>
                <Banner type="warning" closeIcon={null} description={joinWarnings(warnings.map((w) => t(w)))} data-testid="editor-warnings" />
              </div>
            )}
          </div>
        </>
      )}
    </div>
  );
}
