// The create menu beside the tree's search: a new group, a new snippet in
// the selected group, and the template groups in the interface language.

import { Button, Dropdown } from "@douyinfe/semi-ui";
import { IconFolderOpen } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { usePersistedState } from "../../hooks/usePersistedState";
import { getDefaultLang } from "../../utils/lang";
import { initBuildIn } from "../home/buildIn";
import { send } from "../home/messages";
import { useGroup } from "../home/useGroup";

export default function CreateMenu() {
  const { t } = useTranslation();
  const { selectedGroupKey, createGroup } = useGroup();
  const [language] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  const categories = initBuildIn(language);
  return (
    <Dropdown
      trigger="click"
      clickToHide
      position="bottomRight"
      render={
        <Dropdown.Menu>
          <Dropdown.Item onClick={() => void createGroup()} data-testid="new-group">
            {t("NewGroup")}
          </Dropdown.Item>
          {selectedGroupKey && (
            <Dropdown.Item onClick={() => send("createSnippet")} data-testid="new-snippet">
              {t("NewSnippet")}
            </Dropdown.Item>
          )}
          <Dropdown.Divider />
          <Dropdown.Title>{t("templateExample")}</Dropdown.Title>
          {categories.map((category) => (
            <Dropdown.Item key={category.key} onClick={() => send("createGroupByBuildIn", category)} data-template={category.key}>
              {category.name}
            </Dropdown.Item>
          ))}
        </Dropdown.Menu>
      }
    >
      <Button icon={<IconFolderOpen />} theme="borderless" type="tertiary" aria-label={t("NewGroup")} data-testid="create-menu" />
    </Dropdown>
  );
}
