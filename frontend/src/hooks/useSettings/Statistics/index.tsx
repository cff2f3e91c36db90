// The statistics panel: what the back end's statistics worker counted from
// every expansion: totals and time saved, the streak, today's progress
// towards the daily goal, a 7- or 30-day trend, achievements and the most
// used abbreviations; the goal can be set and the figures exported or reset.

import { useCallback, useEffect, useState } from "react";
import { Button, Card, Divider, InputNumber, Modal, Spin, Tag, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconDelete, IconDownload, IconEdit, IconRefresh } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { refreshConfig, useGlobal } from "../../useGlobal";
import { GetUsageStats, ResetUsageStats, SetDailyGoal } from "../../../services/statisticsService";
import { SaveFileDialog } from "../../../services/appService";
import type { UsageStats } from "../../../types/records";
import { ConfigGate, confirmDialog, failureText, toast } from "../common";
import { csvFileName, localDateTime, progressPercent, statsCsv, timeSaved, trendBars } from "./figures";

const RANK_COLOURS = ["#f5b301", "#a8a9ad", "#cd7f32"];

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <Card bodyStyle={{ padding: 16 }}>
      <Typography.Title heading={3} style={{ margin: 0 }}>
        {value}
      </Typography.Title>
      <Typography.Text type="tertiary">{label}</Typography.Text>
    </Card>
  );
}

function Trend({ stats }: { stats: UsageStats }) {
  const { t } = useTranslation();
  const [days, setDays] = useState<7 | 30>(7);
  const bars = trendBars(stats.daily_trend ?? [], days, new Date());
  return (
    <Card
      title={t("statistics.trend")}
      headerExtraContent={
        <div style={{ display: "flex", gap: 4 }}>
          {([7, 30] as const).map((n) => (
            <Button key={n} size="small" theme={days === n ? "solid" : "light"} onClick={() => setDays(n)}>
              {t(n === 7 ? "statistics.last7Days" : "statistics.last30Days")}
            </Button>
          ))}
        </div>
      }
    >
      <div data-testid="trend" style={{ display: "flex", alignItems: "flex-end", gap: 2, height: 128 }}>
        {bars.map((bar) => (
          <Tooltip key={bar.date} content={`${bar.date}: ${bar.count} ${t("statistics.times")}`}>
            <div
              data-testid="bar"
              data-date={bar.date}
              style={{
                flex: 1,
                minWidth: 4,
                height: `${bar.height}%`,
                background: "var(--semi-color-primary)",
                borderRadius: "2px 2px 0 0",
              }}
            />
          </Tooltip>
        ))}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", marginTop: 4 }}>
        <Typography.Text type="tertiary" size="small">
          {bars[0].date}
        </Typography.Text>
        <Typography.Text type="tertiary" size="small">
          {bars.at(-1)!.date}
        </Typography.Text>
      </div>
    </Card>
  );
}

export default function Statistics() {
  const { t, i18n } = useTranslation();
  const global = useGlobal();
  const goal = global.config?.dailyGoal ?? 20;
  const [stats, setStats] = useState<UsageStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [goalOpen, setGoalOpen] = useState(false);
  const [goalDraft, setGoalDraft] = useState(20);

  const fetchStats = useCallback(async () => {
    try {
      setStats(await GetUsageStats());
    } catch (error) {
      console.error("Failed to fetch stats:", error);
      toast.error(t("statistics.fetchError"));
    }
  }, [t]);

  useEffect(() => {
    void fetchStats().finally(() => setLoading(false));
  }, [fetchStats]);

  const refresh = async () => {
    setRefreshing(true);
    await fetchStats();
    setRefreshing(false);
  };

  const setGoal = async () => {
    try {
      await SetDailyGoal(goalDraft);
      refreshConfig();
      setGoalOpen(false);
      toast.success(t("statistics.goalUpdated"));
    } catch (error) {
      console.error("Failed to set goal:", error);
      toast.error(failureText(error));
    }
  };

  const exportCsv = async () => {
    if (!stats) return;
    try {
      const today = new Date();
      if (await SaveFileDialog(csvFileName(today), statsCsv(stats.daily_trend ?? []), "CSV", ["csv"])) {
        toast.success(t("statistics.exportSuccess"));
      }
    } catch (error) {
      toast.error(failureText(error));
    }
  };

  const reset = async () => {
    const confirmed = await confirmDialog({
      title: t("statistics.resetConfirmTitle"),
      content: t("statistics.resetConfirmContent"),
      okText: t("确认"),
      cancelText: t("取消"),
      danger: true,
    });
    if (!confirmed) return;
    try {
      await ResetUsageStats();
      await fetchStats();
      toast.success(t("statistics.resetSuccess"));
    } catch (error) {
      console.error("Failed to reset stats:", error);
      toast.error(t("statistics.resetError"));
    }
  };

  if (loading) {
    return (
      <div data-panel="statistics" style={{ textAlign: "center", padding: 48 }}>
        <Spin size="large" />
      </div>
    );
  }
  if (!stats) {
    return (
      <div data-panel="statistics">
        <Typography.Text type="tertiary">{t("statistics.noData")}</Typography.Text>
      </div>
    );
  }

  const number = (n: number) => n.toLocaleString(i18n.language.replace("_", "-"));
  const saved = timeSaved(stats.total_chars_saved);
  const savedText =
    saved.hours >= 1
      ? `${saved.hours}${t("statistics.hours")} ${saved.minutes}${t("statistics.minutes")}`
      : `${saved.minutes}${t("statistics.minutes")}`;
  const percent = progressPercent(stats.today_expansions, goal);
  const achievements = stats.achievements ?? [];
  const unlocked = achievements.filter((a) => a.unlocked).length;
  const top = (stats.top_snippets ?? []).slice(0, 5);

  return (
    <div data-panel="statistics" style={{ maxWidth: 670, margin: "0 auto", display: "grid", gap: 12 }}>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 12 }}>
        <Figure value={number(stats.total_expansions)} label={t("statistics.totalExpansions")} />
        <Figure value={savedText} label={t("statistics.timeSaved")} />
        <Figure value={`${stats.streak} ${t("statistics.days", { count: stats.streak })}`} label={t("statistics.streak")} />
        <Figure value={number(stats.total_chars_saved)} label={t("statistics.charsSaved")} />
      </div>

      <Card>
        <ConfigGate global={global}>
          <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
            <Typography.Text strong>{t("statistics.todayProgress")}</Typography.Text>
            <span>
              <span data-testid="progress-text">
                {stats.today_expansions} / {goal}
              </span>{" "}
              <Button
                size="small"
                theme="borderless"
                icon={<IconEdit />}
                aria-label={t("statistics.setDailyGoal")}
                onClick={() => {
                  setGoalDraft(goal);
                  setGoalOpen(true);
                }}
              />
            </span>
          </div>
          <div style={{ height: 8, borderRadius: 4, background: "var(--semi-color-fill-1)", marginTop: 8 }}>
            <div
              data-testid="progress-bar"
              data-full={percent >= 100 ? "true" : "false"}
              style={{
                width: `${percent}%`,
                height: "100%",
                borderRadius: 4,
                background: percent >= 100 ? "var(--semi-color-success)" : "var(--semi-color-primary)",
              }}
            />
          </div>
          {percent >= 100 && (
            <Typography.Text type="success" data-testid="goal-reached">
              🎉 {t("statistics.goalReached")}
            </Typography.Text>
          )}
        </ConfigGate>
        <Divider margin={12} />
        <Typography.Text strong>{t("statistics.periodStats")}</Typography.Text>
        <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
          <Tag size="large" color="blue">
            {t("statistics.today")}: {stats.today_expansions} {t("statistics.times")}
          </Tag>
          <Tag size="large" color="green">
            {t("statistics.thisWeek")}: {stats.week_expansions} {t("statistics.times")}
          </Tag>
          <Tag size="large" color="purple">
            {t("statistics.thisMonth")}: {stats.month_expansions} {t("statistics.times")}
          </Tag>
        </div>
      </Card>

      <Trend stats={stats} />

      <Card title={`${t("statistics.achievements")} ${unlocked} / ${achievements.length}`}>
        <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 8 }}>
          {achievements.map((a) => {
            const name = t(`achievement.${a.id}`, { defaultValue: a.name });
            const description = t(`achievement.${a.id}.desc`, { defaultValue: a.description });
            return (
              <Tooltip
                key={a.id}
                content={
                  <div>
                    <div>{name}</div>
                    <div>{description}</div>
                    {a.unlocked && <div>✓ {t("statistics.unlocked")}</div>}
                  </div>
                }
              >
                <div
                  data-testid={`achievement-${a.id}`}
                  style={{
                    padding: 8,
                    borderRadius: 6,
                    textAlign: "center",
                    background: a.unlocked ? "rgba(245, 179, 1, 0.2)" : "var(--semi-color-fill-0)",
                    // Dimmed while locked, yet readable.
                    opacity: a.unlocked ? 1 : 0.7,
                    filter: a.unlocked ? undefined : "grayscale(1)",
                  }}
                >
                  <div style={{ fontSize: 20 }}>{a.icon}</div>
                  <Typography.Text size="small">{name}</Typography.Text>
                </div>
              </Tooltip>
            );
          })}
        </div>
      </Card>

      {top.length > 0 && (
        <Card title={t("statistics.topSnippets")} data-testid="top-snippets">
          {top.map((entry, i) => (
            <div key={entry.abbr} style={{ display: "flex", alignItems: "center", gap: 8, padding: "4px 0" }}>
              <span
                style={{
                  width: 22,
                  height: 22,
                  borderRadius: 11,
                  display: "inline-flex",
                  alignItems: "center",
                  justifyContent: "center",
                  color: "#fff",
                  background: RANK_COLOURS[i] ?? "#8c8c8c",
                }}
              >
                {i + 1}
              </span>
              <Typography.Text code>{entry.abbr}</Typography.Text>
              <Typography.Text type="tertiary" style={{ marginLeft: "auto" }}>
                {entry.count} {t("statistics.times")}
              </Typography.Text>
            </div>
          ))}
        </Card>
      )}

      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        {stats.last_used && (
          <Typography.Text type="tertiary" size="small">
            {t("statistics.lastUsed")}: {localDateTime(new Date(stats.last_used))}
          </Typography.Text>
        )}
        <span style={{ marginLeft: "auto", display: "flex", gap: 8 }}>
          <Button size="small" icon={<IconDownload />} onClick={() => void exportCsv()}>
            {t("statistics.export")}
          </Button>
          <Button size="small" icon={<IconRefresh spin={refreshing} />} onClick={() => void refresh()}>
            {t("statistics.refresh")}
          </Button>
          <Button size="small" type="danger" icon={<IconDelete />} onClick={() => void reset()}>
            {t("statistics.reset")}
          </Button>
        </span>
      </div>

      <Modal
        title={t("statistics.setDailyGoal")}
        visible={goalOpen}
        width={320}
        onCancel={() => setGoalOpen(false)}
        onOk={() => void setGoal()}
        okText={t("确认")}
        cancelText={t("取消")}
      >
        <span data-testid="goal-input">
          <InputNumber
            min={1}
            max={1000}
            value={goalDraft}
            onNumberChange={(n) => {
              if (typeof n === "number" && Number.isFinite(n)) setGoalDraft(Math.min(1000, Math.max(1, Math.round(n))));
            }}
          />
        </span>
      </Modal>
    </div>
  );
}
