// The version panel: the running version, the release history, and checking
// for, downloading and installing an update with its progress. A check that
// outlives its 30-second notice goes on; when a newer check starts, the older
// one's outcome is dropped, and a download in progress is never started twice.

import { useEffect, useRef, useState } from "react";
import { Button, Skeleton, Timeline, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useEvent } from "../../../bridge/events";
import { CheckForUpdate, CurrentVersion, DoSelfUpdate, GetVersion, RestartApp } from "../../../services/appService";
import { getDefaultLang } from "../../../utils/lang";
import { usePersistedState } from "../../usePersistedState";
import { failureText, toast } from "../common";

export const CHECK_NOTICE_MS = 30_000;

type Release = { type: string; description: Record<string, string> };

export default function Update() {
  const { t } = useTranslation();
  const [language] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  const [version, setVersion] = useState("");
  const [releases, setReleases] = useState<Release[] | null>(null);
  const [checking, setChecking] = useState(false);
  const [percent, setPercent] = useState(0);
  const [installed, setInstalled] = useState(false);
  const lastSeen = useRef<number | null>(null);
  const check = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const download = useRef<Promise<void> | null>(null);

  useEffect(() => {
    CurrentVersion().then(setVersion, (error) => console.error("[Update] Failed to read the version:", error));
    void GetVersion().then((record) => setReleases(record.changes as Release[]));
    return () => clearTimeout(timer.current);
  }, []);

  useEvent<{ data?: number } | null>("selfupdate-progress", (payload) => {
    if (typeof payload?.data !== "number") return;
    const next = Math.round(payload.data * 100);
    if (next !== lastSeen.current) {
      lastSeen.current = next;
      setPercent(next);
    }
  });

  const done = (id: number) => {
    if (id !== check.current) return false;
    clearTimeout(timer.current);
    setChecking(false);
    return true;
  };

  const checkForUpdate = async () => {
    const id = ++check.current;
    setChecking(true);
    setPercent(0);
    lastSeen.current = null;
    setInstalled(false);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (id !== check.current || lastSeen.current !== null) return;
      toast.error(t("检查更新超时，请检查网络连接"));
      setChecking(false);
    }, CHECK_NOTICE_MS);
    try {
      const [available, newVersion] = await CheckForUpdate();
      if (id !== check.current) return;
      if (!available) {
        done(id);
        toast.success(t("您的应用已经是最新版本，请继续保持！"));
        return;
      }
      toast.info(`${t("发现新版本")} v${newVersion}，${t("正在下载...")}`);
      download.current ??= DoSelfUpdate().finally(() => {
        download.current = null;
      });
      await download.current;
      if (!done(id)) return;
      setInstalled(true);
      toast.success(t("更新完成，点击重启生效"));
    } catch (error) {
      if (done(id)) toast.error(`${t("更新失败")}: ${failureText(error)}`);
    }
  };

  const restart = () => RestartApp().catch((error) => toast.error(failureText(error)));

  return (
    <div data-panel="version">
      <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: 16 }}>
        <Button theme="solid" loading={checking} disabled={installed} onClick={() => void checkForUpdate()}>
          {t("checkUpdate")}
          {percent > 0 ? ` (${percent}%)` : ""}
        </Button>
        {installed && (
          <Button type="warning" onClick={() => void restart()}>
            {t("重启生效")}
          </Button>
        )}
        <Typography.Text type="tertiary" style={{ marginLeft: "auto" }} data-testid="current-version">
          {version && `${t("currentVersion")} v${version}`}
        </Typography.Text>
      </div>
      {releases === null ? (
        <Skeleton placeholder={<Skeleton.Paragraph rows={10} />} loading active />
      ) : (
        <Timeline mode="left" data-testid="releases">
          {releases.map((release, i) => (
            <Timeline.Item key={release.type} type={i === 0 ? "success" : "default"}>
              <Typography.Text strong>{release.type}</Typography.Text>
              <br />
              <Typography.Text type="tertiary">
                {release.description[language] ?? release.description.en ?? ""}
              </Typography.Text>
            </Timeline.Item>
          ))}
        </Timeline>
      )}
    </div>
  );
}
