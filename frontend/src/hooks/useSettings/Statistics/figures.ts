// The statistics panel's arithmetic: time saved, today's progress, the trend
// chart's bars, the CSV export and the local date and time texts.

import type { UsageStats } from "../../../types/records";

const two = (n: number) => String(n).padStart(2, "0");

/** A local date as year-month-day. */
export const localDate = (date: Date): string => `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;

/** A time as local year-month-day hour:minute:second. */
export const localDateTime = (date: Date): string =>
  `${localDate(date)} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;

/** Minutes of typing saved, 200 characters a minute, as whole hours and the minutes left. */
export function timeSaved(charsSaved: number): { hours: number; minutes: number } {
  const total = Math.round(charsSaved / 200);
  return { hours: Math.floor(total / 60), minutes: total % 60 };
}

/** Today's share of the goal in percent, at most 100; a goal below 1 counts as 1. */
export const progressPercent = (today: number, goal: number): number => Math.min(100, (today / Math.max(1, goal)) * 100);

export interface TrendBar {
  date: string;
  count: number;
  /** Percent of the chart's height: at least 2, so that empty days show. */
  height: number;
}

/** One bar per local day, from `days` − 1 days before `today` up to today. */
export function trendBars(trend: UsageStats["daily_trend"], days: number, today: Date): TrendBar[] {
  const counts = new Map(trend.map((entry) => [entry.date, entry.count]));
  const dates = Array.from({ length: days }, (_, i) =>
    localDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1 - i))),
  );
  const scale = Math.max(1, ...dates.map((date) => counts.get(date) ?? 0));
  return dates.map((date) => {
    const count = counts.get(date) ?? 0;
    return { date, count, height: Math.max(2, (count / scale) * 100) };
  });
}

/** The daily figures as CSV: a header line, one line per day as received, no line feed at the end. */
export function statsCsv(trend: UsageStats["daily_trend"]): string {
  return [["Date", "Expansions", "Characters Saved"].join(","), ...trend.map((d) => [d.date, d.count, d.chars_saved].join(","))].join(
    "\n",
  );
}

export const csvFileName = (today: Date): string => `mirabelquill-stats-${localDate(today)}.csv`;
