import { describe, expect, it } from "vitest";
import { formatColor, nextColorFormat, rgbToHex, type ColorFormat } from "./colorNotation";

describe("colour notations", () => {
  it.each([
    ["#ff0000", ["#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)", "oklch(62.8% 25.77 29.2)"]],
    ["#000000", ["#000000", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)", "oklch(0.0% 0.00 0.0)"]],
    ["#00ff00", ["#00FF00", "rgb(0, 255, 0)", "hsl(120, 100%, 50%)", "oklch(86.6% 29.48 142.5)"]],
    ["#0000ff", ["#0000FF", "rgb(0, 0, 255)", "hsl(240, 100%, 50%)", "oklch(45.2% 31.32 264.1)"]],
  ])("%s reads %j", (hex, texts) => {
    expect((["hex", "rgb", "hsl", "oklch"] as ColorFormat[]).map((f) => formatColor(hex, f))).toEqual(texts);
  });

  it.each([
    ["#ffffff", "hsl(0, 0%, 100%)"],
    ["#1890ff", "hsl(209, 100%, 55%)"],
    ["#7f3f9f", "hsl(280, 43%, 44%)"],
    ["#ff00aa", "hsl(320, 100%, 50%)"],
    ["#404020", "hsl(60, 33%, 19%)"],
  ])("%s in hsl is %s", (hex, text) => {
    expect(formatColor(hex, "hsl")).toBe(text);
  });

  it("cycles hex, rgb, hsl, oklch and back", () => {
    expect(["hex", "rgb", "hsl", "oklch"].map((f) => nextColorFormat(f as ColorFormat))).toEqual(["rgb", "hsl", "oklch", "hex"]);
  });

  it("writes pixels as lower-case hex", () => {
    expect(rgbToHex(10, 171, 255)).toBe("#0aabff");
  });
});
