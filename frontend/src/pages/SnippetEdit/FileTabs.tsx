// The file switcher: a files button with the count, opening a list of the
// snippet's files (position or a check for the current one, environment icon,
// name, abbreviation, copy and delete) and "Add File".

import { memo } from "react";
import { Badge, Button, Dropdown, Tag, Tooltip } from "@douyinfe/semi-ui";
import { IconCopy, IconDelete, IconFile, IconPlus, IconTick } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { ENV_ICONS } from "../../const/envIcons";
import type { File } from "../../types/records";

const ABBR_LIMIT = 5;

/** An abbreviation as the switcher's tag shows it: at most 5 characters, then "..". */
export const shortAbbr = (abbr: string) => {
  const chars = [...abbr];
  return chars.length > ABBR_LIMIT ? `${chars.slice(0, ABBR_LIMIT).join("")}..` : abbr;
};

export interface FileTabsProps {
  files: File[];
  index: number;
  onSelect(at: number): void;
  onAdd(): void;
  onCopy(at: number): void;
  onDelete(at: number): void;
}

function FileTabs({ files, index, onSelect, onAdd, onCopy, onDelete }: FileTabsProps) {
  const { t } = useTranslation();
  const stop = (action: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    action();
  };
  const menu = (
    <Dropdown.Menu style={{ maxHeight: 300, minWidth: 220, overflowY: "auto" }} data-testid="file-tabs-menu">
      {files.map((file, at) => {
        const current = at === index;
        return (
          <Dropdown.Item key={file.key} onClick={() => onSelect(at)} data-file={file.key} active={current}>
            <span style={{ width: 16, display: "inline-flex" }}>{current ? <IconTick /> : at + 1}</span>
            <span style={{ display: "inline-flex", width: 16 }}>{file.env ? ENV_ICONS[file.env] : <IconFile />}</span>
            <span
              style={{
                maxWidth: 80,
                overflow: "hidden",
                textOverflow: "ellipsis",
                whiteSpace: "nowrap",
                color: current ? "var(--semi-color-primary)" : undefined,
              }}
            >
              {file.filename || t("Untitled")}
            </span>
            {file.abbr && (
              <Tag size="small" color={current ? "light-blue" : "cyan"}>
                {shortAbbr(file.abbr)}
              </Tag>
            )}
            <span style={{ marginLeft: "auto", display: "inline-flex", gap: 4 }}>
              <IconCopy size="small" aria-label="copy-file" onClick={stop(() => onCopy(at))} />
              <IconDelete size="small" aria-label="delete-file" onClick={stop(() => onDelete(at))} />
            </span>
          </Dropdown.Item>
        );
      })}
      <Dropdown.Divider />
      <Dropdown.Item icon={<IconPlus />} onClick={onAdd}>
        {t("addFile")}
      </Dropdown.Item>
    </Dropdown.Menu>
  );
  return (
    <Dropdown trigger="click" position="bottomRight" render={menu}>
      <span>
        <Tooltip content={t("editor.fileCount", { count: files.length })}>
          <Badge count={files.length} type="primary">
            <Button theme="borderless" icon={<IconCopy />} aria-label="files" data-testid="file-tabs" />
          </Badge>
        </Tooltip>
      </span>
    </Dropdown>
  );
}

// What the switcher shows of each file; the content, which changes with every
// key typed, is not among it.
const shownAlike = (a: File, b: File) => a.key === b.key && a.filename === b.filename && a.env === b.env && a.abbr === b.abbr;

export default memo(
  FileTabs,
  (before, after) =>
    before.index === after.index &&
    before.onSelect === after.onSelect &&
    before.onAdd === after.onAdd &&
    before.onCopy === after.onCopy &&
    before.onDelete === after.onDelete &&
    before.files.length === after.files.length &&
    before.files.every((file, at) => shownAlike(file, after.files[at])),
);
