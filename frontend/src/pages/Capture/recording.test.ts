import { describe, expect, it } from "vitest";
import { PANEL, canRecord, formatDuration, panelPosition, scrollConfig } from "./recording";

describe("recording", () => {
  it("needs a region of at least 50 × 50", () => {
    expect(canRecord({ width: 50, height: 50 })).toBe(true);
    expect(canRecord({ width: 49.5, height: 200 })).toBe(false);
    expect(canRecord(null)).toBe(false);
  });

  it.each([
    [0, "00:00"],
    [59.9, "00:59"],
    [61, "01:01"],
    [6000, "100:00"],
    [-1, "00:00"],
  ])("shows %s s as %s", (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  it("scrolls by 70 % of the region's height", () => {
    expect(scrollConfig({ x: 0, y: 0, width: 100, height: 333 })).toMatchObject({ scroll_amount: 233, scroll_delay: 400, max_scrolls: 30 });
  });

  const monitor = { width: 1920, height: 1080 };
  it.each([
    ["below the region, right-aligned", { x: 600, y: 300, width: 400, height: 200 }, { x: 1000 - PANEL.width, y: 508 }],
    ["above a region at the bottom", { x: 600, y: 800, width: 400, height: 270 }, { x: 1000 - PANEL.width, y: 800 - 8 - PANEL.height }],
    ["inside the edge for a full-height region", { x: 0, y: 0, width: 100, height: 1080 }, { x: 0, y: 1080 - PANEL.height }],
    ["on the monitor at its right edge", { x: 1800, y: 0, width: 200, height: 100 }, { x: 1920 - PANEL.width, y: 108 }],
  ])("places the panel %s", (_, region, at) => expect(panelPosition(region, monitor)).toEqual(at));
});
