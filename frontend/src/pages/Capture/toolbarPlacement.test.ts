import { describe, expect, it } from "vitest";
import { readoutPosition } from "./toolbarPlacement";

describe("colour readout", () => {
  const size = { width: 150, height: 80 };
  const page = { width: 1920, height: 1080 };
  const toolbar = { left: 900, top: 556, width: 500, height: 34 };

  it.each([
    ["below right of the pointer when nothing is in the way", { x: 100, y: 100 }, null, { left: 116, top: 116 }],
    ["kept on the page at its bottom-right corner", { x: 1900, y: 1070 }, null, { left: 1770, top: 1000 }],
    ["above the pointer when below would cover the toolbar", { x: 1000, y: 500 }, toolbar, { left: 1016, top: 404 }],
    ["left of the pointer when the right would cover it", { x: 1000, y: 600 }, { left: 1016, top: 560, width: 400, height: 200 }, { left: 834, top: 616 }],
  ])("goes %s", (_, pointer, avoid, at) => expect(readoutPosition(pointer, size, page, avoid)).toEqual(at));

  it("hides when every side would cover the toolbar", () => {
    expect(readoutPosition({ x: 1000, y: 570 }, size, page, { left: 700, top: 400, width: 700, height: 400 })).toBeNull();
  });
});
