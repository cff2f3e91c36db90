// The main window's status bar: which group is shown and how many snippets
// it holds, then the home, sort and layout menus, a manual push, the sync
// history, the theme, feedback (when the build names an address) and the
// settings window.

import { useRef, useState, type ReactNode } from "react";
import { Button, Dropdown, Toast, Tooltip, Typography } from "@douyinfe/semi-ui";
import {
  IconCheckboxTick,
  IconComment,
  IconDesktop,
  IconHistory,
  IconHome,
  IconMoon,
  IconSetting,
  IconSidebar,
  IconSun,
  IconSync,
} from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import type { useTheme } from "../../hooks/useTheme";
import { Browser, Events, ShowSettingsWindow } from "../../services/appService";
import { CloudPush } from "../../services/syncService";
import { readSortConfig, writeSortConfig, type SortConfig } from "../../pages/home/keys";
import { STATUS_BAR_HEIGHT } from "../../pages/home/layoutHeight";
import { send } from "../../pages/home/messages";
import { useLayout } from "../../pages/home/useLayout";
import SyncHistory from "./SyncHistory";
import { useStatusBar } from "./useStatusBar";

export const SORT_ENTRIES: (SortConfig & { label: string })[] = [
  { field: "filename", order: "asc", label: "statusbar.sortFilenameAsc" },
  { field: "filename", order: "desc", label: "statusbar.sortFilenameDesc" },
  { field: "createdat", order: "asc", label: "statusbar.sortCreatedAsc" },
  { field: "createdat", order: "desc", label: "statusbar.sortCreatedDesc" },
  { field: "updatedat", order: "asc", label: "statusbar.sortUpdatedAsc" },
  { field: "updatedat", order: "desc", label: "statusbar.sortUpdatedDesc" },
];

/** The product's issue tracker, a build setting (VITE_MQ_FEEDBACK_URL); none hides the button. */
export const feedbackUrl = (): string => import.meta.env.VITE_MQ_FEEDBACK_URL ?? "";

/** "A→Z" or "Z→A", after the sort's order. */
function SortIcon({ ascending }: { ascending: boolean }) {
  return (
    <span style={{ fontSize: 10, fontWeight: 600, letterSpacing: -0.5 }} aria-hidden="true">
      {ascending ? "A↓Z" : "Z↓A"}
    </span>
  );
}

function BarButton({ tip, children, ...rest }: { tip: string; children?: ReactNode } & React.ComponentProps<typeof Button>) {
  return (
    <Tooltip content={tip} position="top">
      <Button
        theme="borderless"
        type="tertiary"
        size="small"
        style={{ width: 24, height: 20, minWidth: 24, padding: 0 }}
        aria-label={tip}
        {...rest}
      >
        {children}
      </Button>
    </Tooltip>
  );
}

/** `theme` is the page's own theme control (the page applies it). */
export default function StatusBar({ theme: control }: { theme: ReturnType<typeof useTheme> }) {
  const { t } = useTranslation();
  const status = useStatusBar();
  const { layout, backToWelcome, toggleGroup, toggleSnippet } = useLayout();
  const { theme, switchMode } = control;
  const [sort, setSort] = useState<Partial<SortConfig>>(readSortConfig);
  const [pushing, setPushing] = useState(false);
  const pushingRef = useRef(false);
  const [history, setHistory] = useState(false);

  const chooseSort = (entry: SortConfig) => {
    writeSortConfig({ field: entry.field, order: entry.order });
    setSort({ field: entry.field, order: entry.order });
    send("sortChange");
  };

  const push = async () => {
    if (pushingRef.current) return;
    pushingRef.current = true;
    setPushing(true);
    try {
      const report = await CloudPush();
      if (report?.success) {
        Toast.success(t("sync.pushSuccess"));
        await Events.emit("sync-completed", report);
      } else {
        Toast.error(report?.message || t("sync.failed"));
      }
    } catch (error) {
      Toast.error(String(error));
    } finally {
      pushingRef.current = false;
      setPushing(false);
    }
  };

  const left =
    typeof status.groupCount === "number" && status.groupCount > 1 ? (
      <Typography.Text size="small">{t("statusbar.groupsSelected", { count: status.groupCount })}</Typography.Text>
    ) : status.groupName ? (
      <Typography.Text size="small">
        {t("statusbar.groupSnippets", { name: status.groupName, count: status.snippetCount || 0 })}
      </Typography.Text>
    ) : (
      <Typography.Text size="small" type="tertiary">
        {t("statusbar.noGroupSelected")}
      </Typography.Text>
    );

  const themeIcon = theme === "system" ? <IconDesktop /> : theme === "light" ? <IconSun /> : <IconMoon />;
  const feedback = feedbackUrl();

  return (
    <div
      data-testid="status-bar"
      style={{
        height: STATUS_BAR_HEIGHT,
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        padding: "0 8px",
        borderTop: "1px solid var(--semi-color-border)",
        fontSize: 12,
        flexShrink: 0,
      }}
    >
      <div data-testid="status-text" style={{ overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" }}>
        {left}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 2 }}>
        <BarButton tip={t("statusbar.welcome")} icon={<IconHome size="small" />} onClick={backToWelcome} />
        <Dropdown
          trigger="click"
          clickToHide
          position="topRight"
          render={
            <Dropdown.Menu>
              {SORT_ENTRIES.map((entry) => {
                const current = sort.field === entry.field && sort.order === entry.order;
                return (
                  <Dropdown.Item key={entry.label} onClick={() => chooseSort(entry)} active={current}>
                    <span style={{ width: 16, display: "inline-flex" }}>{current && <IconCheckboxTick size="small" />}</span>
                    {t(entry.label)}
                  </Dropdown.Item>
                );
              })}
            </Dropdown.Menu>
          }
        >
          <span>
            <BarButton tip={t("statusbar.sort")}>
              <SortIcon ascending={sort.order === "asc"} />
            </BarButton>
          </span>
        </Dropdown>
        <Dropdown
          trigger="click"
          clickToHide
          position="topRight"
          render={
            <Dropdown.Menu>
              <Dropdown.Item onClick={toggleGroup}>{t(layout.group ? "statusbar.hideGroups" : "statusbar.showGroups")}</Dropdown.Item>
              <Dropdown.Item onClick={toggleSnippet}>
                {t(layout.snippet ? "statusbar.hideSnippets" : "statusbar.showSnippets")}
              </Dropdown.Item>
            </Dropdown.Menu>
          }
        >
          <span>
            <BarButton tip={t("statusbar.layout")} icon={<IconSidebar size="small" />} />
          </span>
        </Dropdown>
        <BarButton
          tip={`${t("sync.syncNow")} (Push) - ${t("sync.pushDescription")}`}
          icon={<IconSync size="small" spin={pushing} />}
          disabled={pushing}
          onClick={() => void push()}
          data-testid="push"
        />
        <BarButton tip={t("sync.history")} icon={<IconHistory size="small" />} onClick={() => setHistory(true)} data-testid="sync-history" />
        <BarButton tip={t(`theme.${theme}`)} icon={themeIcon} onClick={switchMode} data-testid="theme" />
        {feedback && (
          <BarButton
            tip={t("statusbar.feedback")}
            icon={<IconComment size="small" />}
            onClick={() => Browser.OpenURL(feedback).catch((error) => Toast.error(String(error)))}
          />
        )}
        <BarButton
          tip={t("statusbar.settings")}
          icon={<IconSetting size="small" />}
          onClick={() => ShowSettingsWindow().catch((error) => Toast.error(String(error)))}
        />
      </div>
      <SyncHistory visible={history} onClose={() => setHistory(false)} />
    </div>
  );
}
