// The settings window: a fixed list of panels on the left, the chosen one on
// the right. Every panel is built when the page loads and stays built while
// the user switches tabs. The chosen panel is kept under
// "mirabelquill-settings-type" (another window may write it to open the
// window on a panel); each time the window gains the focus, every panel
// reads the settings record again, so changes made elsewhere show.

import { useEffect, type ComponentType, type ReactNode } from "react";
import { TabPane, Tabs } from "@douyinfe/semi-ui";
import {
  IconArchive,
  IconCamera,
  IconCode,
  IconCopy,
  IconCustomerSupport,
  IconHelpCircle,
  IconHistogram,
  IconInfoCircle,
  IconKey,
  IconSetting,
  IconTerminal,
  IconUser,
} from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { getCurrentWindow } from "../../bridge/window";
import { usePersistedState } from "../../hooks/usePersistedState";
import { refreshConfig } from "../../hooks/useGlobal";
import { useTheme } from "../../hooks/useTheme";
import General from "../../hooks/useSettings/General";
import Editor from "../../hooks/useSettings/Editor";
import CustomRuntimes from "../../hooks/useSettings/CustomRuntimes";
import Keyboard from "../../hooks/useSettings/Keyboard";
import Clipboard from "../../hooks/useSettings/Clipboard";
import Capture from "../../hooks/useSettings/Capture";
import Statistics from "../../hooks/useSettings/Statistics";
import DataManage from "../../hooks/useSettings/DataManage";
import Account from "../../hooks/useSettings/Account";
import Update from "../../hooks/useSettings/Update";
import FAQ from "../../hooks/useSettings/FAQ";
import Support from "../../hooks/useSettings/Support";

export const SETTINGS_TYPE_KEY = "mirabelquill-settings-type";

/** The panels in display order: key, tab label (a catalogue key, or null for "FAQ"), icon, component. */
export const PANELS: [string, string | null, ReactNode, ComponentType][] = [
  ["general", "general", <IconSetting size="small" />, General],
  ["editor", "settings.editor", <IconCode size="small" />, Editor],
  ["runtimes", "settings.customRuntimes.title", <IconTerminal size="small" />, CustomRuntimes],
  ["keyboard", "快捷键", <IconKey size="small" />, Keyboard],
  ["clipboard", "clipboard.title", <IconCopy size="small" />, Clipboard],
  ["capture", "capture.settings.title", <IconCamera size="small" />, Capture],
  ["statistics", "statistics.title", <IconHistogram size="small" />, Statistics],
  ["dataManage", "dataManage", <IconArchive size="small" />, DataManage],
  ["account", "Account", <IconUser size="small" />, Account],
  ["version", "version", <IconInfoCircle size="small" />, Update],
  ["faq", null, <IconHelpCircle size="small" />, FAQ],
  ["support", "support", <IconCustomerSupport size="small" />, Support],
];

/** Every time the window gains the focus. */
function useFocusRefresh(): void {
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | undefined;
    getCurrentWindow()
      .onFocusChanged((focused) => {
        if (focused) refreshConfig();
      })
      .then(
        (stop) => {
          if (stopped) stop();
          else unlisten = stop;
        },
        (error) => console.error("[Settings] Failed to follow the window's focus:", error),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, []);
}

export default function Settings() {
  const { t, i18n } = useTranslation();
  useTheme();
  useFocusRefresh();
  const [selected, setSelected] = usePersistedState<string>(SETTINGS_TYPE_KEY, "general");
  const active = PANELS.some(([key]) => key === selected) ? selected : "general";

  const title = t("settings");
  useEffect(() => {
    getCurrentWindow()
      .setTitle(title)
      .catch((error) => console.error("[Settings] Failed to set the window title:", error));
  }, [title, i18n.language]);

  return (
    <div data-route="/settings">
      <Tabs
        tabPosition="left"
        type="button"
        activeKey={active}
        onChange={(key) => setSelected(key)}
        keepDOM
        lazyRender={false}
        tabPaneMotion={false}
        style={{ height: "100vh" }}
        tabBarStyle={{ minWidth: 180, padding: "12px 8px", boxSizing: "border-box" }}
        contentStyle={{ padding: 24, height: "100vh", overflowY: "auto", boxSizing: "border-box", flex: 1 }}
      >
        {PANELS.map(([key, label, icon, Panel]) => (
          <TabPane
            key={key}
            itemKey={key}
            tab={
              <span data-tab={key} style={{ display: "inline-flex", alignItems: "center", gap: 8 }}>
                {icon}
                {label === null ? "FAQ" : t(label)}
              </span>
            }
          >
            <Panel />
          </TabPane>
        ))}
      </Tabs>
    </div>
  );
}
