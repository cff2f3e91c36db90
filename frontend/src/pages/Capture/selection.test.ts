import { describe, expect, it } from "vitest";
import {
  flooredBox,
  hitTestSelection,
  resizeSelection,
  selectionCursor,
  selectionRegion,
  type Selection,
  type SelectionHandle,
} from "./selection";

describe("selection", () => {
  it("rounds the Region and floors the drawn box of a selection dragged up and left", () => {
    const s: Selection = { startX: 120.6, startY: 80.5, endX: 10.4, endY: 20.2 };
    expect(selectionRegion(s)).toEqual({ x: 10, y: 20, width: 110, height: 60 });
    expect(flooredBox(s)).toEqual({ left: 10, top: 20, width: 110, height: 60 });
  });

  // Box (100, 100) 200 × 100.
  it.each([
    [100, 100, "nw"],
    [308, 92, "ne"],
    [95, 205, "sw"],
    [300, 200, "se"],
    [200, 105, "n"],
    [200, 195, "s"],
    [104, 150, "w"],
    [296, 150, "e"],
    [150, 150, "move"],
    [150, 91, null],
    [400, 150, null],
  ] as [number, number, SelectionHandle | null][])("(%i, %i) grabs %s", (x, y, hit) => {
    expect(hitTestSelection({ left: 100, top: 100, width: 200, height: 100 }, x, y)).toBe(hit);
  });

  it("stops resizing a 40 × 40 box by its left edge once the width would fall below 10", () => {
    const original: Selection = { startX: 100, startY: 100, endX: 140, endY: 140 };
    let selection = original;
    for (const dx of [10, 20, 30, 31, 35]) selection = resizeSelection(original, "w", dx, 0) ?? selection;
    expect(selection).toEqual({ startX: 130, startY: 100, endX: 140, endY: 140 });
    expect(resizeSelection(original, "w", 35, 0)).toBeNull();
  });

  it("moves the whole box and drags corners as two edges", () => {
    const original: Selection = { startX: 140, startY: 140, endX: 100, endY: 100 };
    expect(resizeSelection(original, "move", -100, 5)).toEqual({ startX: 0, startY: 105, endX: 40, endY: 145 });
    expect(resizeSelection(original, "se", 10, -20)).toEqual({ startX: 100, startY: 100, endX: 150, endY: 120 });
    expect(resizeSelection(original, "ne", 0, 35)).toBeNull();
  });

  it.each([
    ["n", "ns-resize"],
    ["e", "ew-resize"],
    ["sw", "nesw-resize"],
    ["se", "nwse-resize"],
    ["move", "move"],
    [null, "crosshair"],
  ] as [SelectionHandle | null, string][])("%s shows %s", (hit, cursor) => {
    expect(selectionCursor(hit)).toBe(cursor);
  });
});
