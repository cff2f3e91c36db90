import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import Statistics from ".";
import { sampleUsageStats } from "../../../../test/fake-table.mjs";
import { button, click, closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";
import { localDate, progressPercent, statsCsv, timeSaved, trendBars } from "./figures";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("statistics figures", () => {
  it.each([
    [12000, { hours: 1, minutes: 0 }],
    [150, { hours: 0, minutes: 1 }],
    [90, { hours: 0, minutes: 0 }],
    [25100, { hours: 2, minutes: 6 }],
  ])("%i characters save %j", (chars, saved) => {
    expect(timeSaved(chars)).toEqual(saved);
  });

  it.each([
    [25, 20, 100],
    [7, 20, 35],
    [5, 0, 100],
    [0, 0, 0],
  ])("%i of a goal of %i is %i percent", (today, goal, percent) => {
    expect(progressPercent(today, goal)).toBe(percent);
  });

  it("draws 30 days ending today, empty days 2 percent high", () => {
    const today = new Date(2026, 0, 29);
    const bars = trendBars([{ date: "2026-01-28", count: 4, chars_saved: 1 }, { date: "2026-01-29", count: 8, chars_saved: 2 }], 30, today);
    expect(bars).toHaveLength(30);
    expect(bars[0].date).toBe("2025-12-31");
    expect(bars.at(-1)).toEqual({ date: "2026-01-29", count: 8, height: 100 });
    expect(bars.at(-2)!.height).toBe(50);
    expect(bars[0].height).toBe(2);
    expect(trendBars([], 7, today).every((bar) => bar.height === 2)).toBe(true);
  });

  it("writes two days as three CSV lines without a final line feed", () => {
    expect(statsCsv([{ date: "2026-01-28", count: 4, chars_saved: 100 }, { date: "2026-01-29", count: 8, chars_saved: 250 }])).toBe(
      "Date,Expansions,Characters Saved\n2026-01-28,4,100\n2026-01-29,8,250",
    );
  });
});

describe("statistics panel", () => {
  it("shows a full bar and the congratulation at 25 of 20, and no top card without top snippets", async () => {
    await renderPanel(Statistics, { usageStats: { ...sampleUsageStats(), today_expansions: 25, top_snippets: [] } });
    expect(screen.getByTestId("progress-text").textContent).toBe("25 / 20");
    expect(screen.getByTestId("progress-bar").dataset.full).toBe("true");
    expect(screen.getByTestId("goal-reached")).toBeTruthy();
    expect(screen.queryByTestId("top-snippets")).toBeNull();
  });

  it("ends the 30-day chart with today", async () => {
    await renderPanel(Statistics);
    await click(button("Last 30 Days"));
    const bars = within(screen.getByTestId("trend")).getAllByTestId("bar");
    expect(bars).toHaveLength(30);
    expect(bars.at(-1)!.dataset.date).toBe(localDate(new Date()));
  });

  it("sets the goal, reads it back and shows it", async () => {
    const panel = await renderPanel(Statistics);
    panel.forget();
    await click(screen.getByRole("button", { name: "Set Daily Goal" }));
    const input = within(screen.getByTestId("goal-input")).getByRole("spinbutton", { hidden: true });
    await act(async () => void fireEvent.change(input, { target: { value: "35" } }));
    await click(button("Confirm"));
    await settle();
    expect(panel.commands()).toEqual([["set_daily_goal", { goal: 35 }], ["get_config", {}]]);
    expect(screen.getByTestId("progress-text").textContent).toBe("5 / 35");
    expect(shown()).toContain("Goal updated");
  });

  it.each([
    [true, "Export successful"],
    [false, null],
    [new Error("Permission denied (os error 13)"), "Permission denied (os error 13)"],
  ] as const)("exports the CSV through the save dialog; an answer of %s shows %j", async (answer, text) => {
    const panel = await renderPanel(Statistics);
    panel.backend.state.saveDialogAnswers = [answer];
    panel.forget();
    await click(button("Export"));
    const [args] = panel.argsOf("save_file_dialog");
    expect(args).toMatchObject({ defaultName: `mirabelquill-stats-${localDate(new Date())}.csv`, filterName: "CSV", extensions: ["csv"] });
    expect(String(args.content).split("\n")).toHaveLength(3);
    if (text) expect(shown()).toContain(text);
    else expect(shown()).not.toContain("Export successful");
  });

  it("resets only after confirming", async () => {
    const panel = await renderPanel(Statistics);
    panel.forget();
    await click(button("Reset Statistics"));
    await click(button("Cancel"));
    expect(panel.commands()).toEqual([]);
    await click(button("Reset Statistics"));
    await click(button("Confirm"));
    expect(panel.commands()).toEqual([["reset_usage_stats", {}], ["get_usage_stats", {}]]);
    expect(shown()).toContain("Statistics have been reset");
  });

  it("says when there are no statistics, and shows a failed read", async () => {
    await renderPanel(Statistics, {}, {
      get_usage_stats: () => {
        throw "Database error: io";
      },
    });
    expect(shown()).toContain("No statistics data");
    expect(shown()).toContain("Failed to fetch statistics");
  });
});
