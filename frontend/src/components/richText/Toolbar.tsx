// The rich-text editor's toolbar: undo and redo, block type, marks, colours,
// alignment, blocks, indent and clearing, link, image and table. A press on a
// button keeps the focus and selection in the document; a button whose format
// is active at the cursor is drawn solid. Link addresses other than web, mail
// and phone are refused with a warning.

import { useEffect, useReducer, useState, type ReactNode } from "react";
import { Button, Divider, Dropdown, Input, Popover, Toast, Tooltip } from "@douyinfe/semi-ui";
import {
  IconAlignCenter,
  IconAlignJustify,
  IconAlignLeft,
  IconAlignRight,
  IconBold,
  IconClear,
  IconCode,
  IconFontColor,
  IconH1,
  IconH2,
  IconH3,
  IconH4,
  IconH5,
  IconH6,
  IconImage,
  IconIndentLeft,
  IconIndentRight,
  IconItalic,
  IconLink,
  IconList,
  IconMinus,
  IconOrderedList,
  IconQuote,
  IconRedo,
  IconUnderline,
  IconUndo,
} from "@douyinfe/semi-icons";
import type { Editor } from "@tiptap/react";
import { useTranslation } from "react-i18next";
import { isSafeLink } from "./extensions";

export const COLORS = [
  "#000000", "#434343", "#666666", "#999999", "#b7b7b7", "#cccccc", "#d9d9d9", "#efefef", "#f3f3f3", "#ffffff",
  "#980000", "#ff0000", "#ff9900", "#ffff00", "#00ff00", "#00ffff", "#4a86e8", "#0000ff", "#9900ff", "#ff00ff",
  "#e6b8af", "#f4cccc", "#fce5cd", "#fff2cc", "#d9ead3", "#d0e0e3", "#c9daf8", "#cfe2f3", "#d9d2e9", "#ead1dc",
];
export const CELL_COLORS = [
  "#ffffff", "#f3f3f3", "#efefef", "#d9d9d9", "#fce5cd", "#fff2cc", "#d9ead3", "#cfe2f3", "#d9d2e9", "#ead1dc", "#f4cccc", "#e6b8af",
];
export const BORDER_WIDTHS = ["1px", "2px", "3px"];

const HEADING_ICONS = [IconH1, IconH2, IconH3, IconH4, IconH5, IconH6];
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

function ToolButton(props: { label: string; icon: ReactNode; active?: boolean; disabled?: boolean; onClick(): void }) {
  return (
    <Tooltip content={props.label}>
      <Button
        aria-label={props.label}
        theme={props.active ? "solid" : "borderless"}
        type="tertiary"
        icon={props.icon}
        disabled={props.disabled}
        onMouseDown={keepFocus}
        onClick={props.onClick}
      />
    </Tooltip>
  );
}

function ColorGrid({ colors, columns, onPick }: { colors: string[]; columns: number; onPick(c: string): void }) {
  return (
    <div className="rich-text-colors" style={{ gridTemplateColumns: `repeat(${columns}, 18px)` }}>
      {colors.map((c) => (
        <button key={c} type="button" aria-label={c} title={c} style={{ background: c }} onMouseDown={keepFocus} onClick={() => onPick(c)} />
      ))}
    </div>
  );
}

const Sep = () => <span className="divider" />;

export default function Toolbar({ editor }: { editor: Editor | null }) {
  const { t } = useTranslation();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [url, setUrl] = useState("");
  const [imageUrl, setImageUrl] = useState("");

  useEffect(() => {
    if (!editor) return;
    editor.on("transaction", redraw);
    return () => void editor.off("transaction", redraw);
  }, [editor]);

  if (!editor) return <div className="rich-text-toolbar" />;
  const chain = () => editor.chain().focus();
  const can = () => editor.can().chain().focus();
  const active = (name: string, attrs?: Record<string, unknown>) => editor.isActive(name, attrs);
  const inTable = active("table");

  const level = [1, 2, 3, 4, 5, 6].find((l) => active("heading", { level: l }));
  const HeadingIcon = level ? HEADING_ICONS[level - 1] : null;

  const setLink = () => {
    const href = url.trim();
    if (href && !isSafeLink(href)) {
      Toast.warning(t("editor.linkRefused"));
      return;
    }
    const c = chain().extendMarkRange("link");
    if (href) c.setLink({ href }).run();
    else c.unsetLink().run();
    setUrl("");
  };
  const insertImage = () => {
    const src = imageUrl.trim();
    if (src) chain().setImage({ src }).run();
    setImageUrl("");
  };

  return (
    <div className="rich-text-toolbar" data-testid="rich-text-toolbar">
      <ToolButton label={t("editor.undo")} icon={<IconUndo />} disabled={!editor.can().undo()} onClick={() => chain().undo().run()} />
      <ToolButton label={t("editor.redo")} icon={<IconRedo />} disabled={!editor.can().redo()} onClick={() => chain().redo().run()} />
      <Sep />
      <Dropdown
        trigger="click"
        render={
          <Dropdown.Menu>
            <Dropdown.Item onClick={() => chain().setParagraph().run()}>{t("editor.paragraph")}</Dropdown.Item>
            {([1, 2, 3, 4, 5, 6] as const).map((l) => (
              <Dropdown.Item key={l} onClick={() => chain().toggleHeading({ level: l }).run()}>
                <span style={{ fontSize: 24 - l * 2, fontWeight: 600 }}>{t(`editor.heading${l}`)}</span>
              </Dropdown.Item>
            ))}
          </Dropdown.Menu>
        }
      >
        <Button theme="borderless" type="tertiary" onMouseDown={keepFocus} style={{ width: "auto", padding: "0 6px" }} aria-label="block-type">
          {HeadingIcon ? <HeadingIcon /> : t("editor.normal")}
        </Button>
      </Dropdown>
      <Sep />
      <ToolButton label={t("editor.bold")} icon={<IconBold />} active={active("bold")} onClick={() => chain().toggleBold().run()} />
      <ToolButton label={t("editor.italic")} icon={<IconItalic />} active={active("italic")} onClick={() => chain().toggleItalic().run()} />
      <ToolButton label={t("editor.underline")} icon={<IconUnderline />} active={active("underline")} onClick={() => chain().toggleUnderline().run()} />
      <ToolButton label={t("editor.strikethrough")} icon={<s>S</s>} active={active("strike")} onClick={() => chain().toggleStrike().run()} />
      <ToolButton label={t("editor.code")} icon={<IconCode />} active={active("code")} onClick={() => chain().toggleCode().run()} />
      <ToolButton label={t("editor.superscript")} icon={<span>x²</span>} active={active("superscript")} onClick={() => chain().toggleSuperscript().run()} />
      <ToolButton label={t("editor.subscript")} icon={<span>x₂</span>} active={active("subscript")} onClick={() => chain().toggleSubscript().run()} />
      <Sep />
      <Popover
        trigger="click"
        title={t("editor.textColor")}
        content={
          <div style={{ padding: 8 }}>
            <ColorGrid colors={COLORS} columns={10} onPick={(c) => chain().setColor(c).run()} />
            <Button block size="small" style={{ marginTop: 8 }} onMouseDown={keepFocus} onClick={() => chain().unsetColor().run()}>
              {t("editor.removeColor")}
            </Button>
          </div>
        }
      >
        <span>
          <ToolButton label={t("editor.textColor")} icon={<IconFontColor />} onClick={() => undefined} />
        </span>
      </Popover>
      <Popover
        trigger="click"
        title={t("editor.highlightColor")}
        content={
          <div style={{ padding: 8 }}>
            <ColorGrid colors={COLORS} columns={10} onPick={(c) => chain().toggleHighlight({ color: c }).run()} />
            <Button block size="small" style={{ marginTop: 8 }} onMouseDown={keepFocus} onClick={() => chain().unsetHighlight().run()}>
              {t("editor.removeHighlight")}
            </Button>
          </div>
        }
      >
        <span>
          <ToolButton label={t("editor.highlightColor")} icon={<span style={{ background: "#fff2cc", padding: "0 3px" }}>H</span>} onClick={() => undefined} />
        </span>
      </Popover>
      <Sep />
      {(
        [
          ["left", "editor.alignLeft", IconAlignLeft],
          ["center", "editor.alignCenter", IconAlignCenter],
          ["right", "editor.alignRight", IconAlignRight],
          ["justify", "editor.justify", IconAlignJustify],
        ] as const
      ).map(([align, key, Icon]) => (
        <ToolButton key={align} label={t(key)} icon={<Icon />} active={editor.isActive({ textAlign: align })} onClick={() => chain().setTextAlign(align).run()} />
      ))}
      <Sep />
      <ToolButton label={t("editor.bulletList")} icon={<IconList />} active={active("bulletList")} onClick={() => chain().toggleBulletList().run()} />
      <ToolButton label={t("editor.orderedList")} icon={<IconOrderedList />} active={active("orderedList")} onClick={() => chain().toggleOrderedList().run()} />
      <ToolButton label={t("editor.blockquote")} icon={<IconQuote />} active={active("blockquote")} onClick={() => chain().toggleBlockquote().run()} />
      <ToolButton label={t("editor.codeBlock")} icon={<span>{"{}"}</span>} active={active("codeBlock")} onClick={() => chain().toggleCodeBlock().run()} />
      <ToolButton label={t("editor.horizontalRule")} icon={<IconMinus />} onClick={() => chain().setHorizontalRule().run()} />
      <Sep />
      <ToolButton label={t("editor.outdent")} icon={<IconIndentLeft />} disabled={!can().liftListItem("listItem").run()} onClick={() => chain().liftListItem("listItem").run()} />
      <ToolButton label={t("editor.indent")} icon={<IconIndentRight />} disabled={!can().sinkListItem("listItem").run()} onClick={() => chain().sinkListItem("listItem").run()} />
      <ToolButton label={t("editor.clearFormatting")} icon={<IconClear />} onClick={() => chain().unsetAllMarks().clearNodes().run()} />
      <Sep />
      <Popover
        trigger="click"
        content={
          <div style={{ display: "flex", gap: 4, padding: 8 }}>
            <Input value={url} onChange={setUrl} placeholder={t("editor.enterUrl")} onEnterPress={setLink} aria-label="link-address" />
            <Button onMouseDown={keepFocus} onClick={setLink}>
              {t("editor.setLink")}
            </Button>
            <Button onMouseDown={keepFocus} onClick={() => chain().extendMarkRange("link").unsetLink().run()}>
              {t("editor.remove")}
            </Button>
          </div>
        }
      >
        <span>
          <ToolButton label={t("editor.setLink")} icon={<IconLink />} active={active("link")} onClick={() => undefined} />
        </span>
      </Popover>
      <Popover
        trigger="click"
        content={
          <div style={{ display: "flex", gap: 4, padding: 8 }}>
            <Input value={imageUrl} onChange={setImageUrl} placeholder={t("editor.enterImageUrl")} onEnterPress={insertImage} />
            <Button onMouseDown={keepFocus} onClick={insertImage}>
              {t("editor.insertImage")}
            </Button>
          </div>
        }
      >
        <span>
          <ToolButton label={t("editor.insertImage")} icon={<IconImage />} onClick={() => undefined} />
        </span>
      </Popover>
      <Sep />
      <TableMenu editor={editor} inTable={inTable} />
    </div>
  );
}

function TableMenu({ editor, inTable }: { editor: Editor; inTable: boolean }) {
  const { t } = useTranslation();
  const chain = () => editor.chain().focus();
  const can = () => editor.can().chain().focus();
  const item = (key: string, enabled: boolean, run: () => void) => (
    <Dropdown.Item key={key} disabled={!enabled} onClick={enabled ? run : undefined} data-item={key}>
      {t(key)}
    </Dropdown.Item>
  );
  const setCell = (name: "backgroundColor" | "borderWidth", value: string) => chain().setCellAttribute(name, value).run();
  return (
    <Dropdown
      trigger="click"
      render={
        <Dropdown.Menu style={{ minWidth: 160 }} data-testid="table-menu">
          {item("editor.insertTable", !inTable && can().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(), () =>
            chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
          )}
          <Divider margin={4} />
          {item("editor.addColumnBefore", can().addColumnBefore().run(), () => chain().addColumnBefore().run())}
          {item("editor.addColumnAfter", can().addColumnAfter().run(), () => chain().addColumnAfter().run())}
          {item("editor.deleteColumn", can().deleteColumn().run(), () => chain().deleteColumn().run())}
          <Divider margin={4} />
          {item("editor.addRowBefore", can().addRowBefore().run(), () => chain().addRowBefore().run())}
          {item("editor.addRowAfter", can().addRowAfter().run(), () => chain().addRowAfter().run())}
          {item("editor.deleteRow", can().deleteRow().run(), () => chain().deleteRow().run())}
          <Divider margin={4} />
          {item("editor.deleteTable", can().deleteTable().run(), () => chain().deleteTable().run())}
          <Divider margin={4} />
          <Dropdown.Item disabled={!inTable} data-item="editor.cellBackground">
            <Popover
              trigger="hover"
              position="right"
              content={
                <div style={{ padding: 8 }}>
                  <ColorGrid colors={CELL_COLORS} columns={4} onPick={(c) => setCell("backgroundColor", c)} />
                  <input type="color" aria-label="cell-color" onChange={(e) => setCell("backgroundColor", e.target.value)} />
                </div>
              }
            >
              <span>{t("editor.cellBackground")}</span>
            </Popover>
          </Dropdown.Item>
          <Divider margin={4} />
          <Dropdown.Item disabled={!inTable} data-item="editor.cellBorder">
            <Popover
              trigger="hover"
              position="right"
              content={
                <Dropdown.Menu>
                  {BORDER_WIDTHS.map((w) => (
                    <Dropdown.Item key={w} onClick={() => setCell("borderWidth", w)}>
                      {w}
                    </Dropdown.Item>
                  ))}
                  <Dropdown.Item onClick={() => setCell("borderWidth", "0")}>{t("editor.none")}</Dropdown.Item>
                </Dropdown.Menu>
              }
            >
              <span>{t("editor.cellBorder")}</span>
            </Popover>
          </Dropdown.Item>
        </Dropdown.Menu>
      }
    >
      <Button theme={inTable ? "solid" : "borderless"} type="tertiary" onMouseDown={keepFocus} aria-label="table-menu">
        ⊞
      </Button>
    </Dropdown>
  );
}
