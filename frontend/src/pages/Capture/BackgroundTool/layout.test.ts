import { describe, expect, it } from "vitest";
import { computeLayout, watermarkAnchor, watermarkText } from "./layout";
import { customSize, defaultBackgroundSettings, parseCustomSize, STYLE_PRESETS, withCustomSize } from "./presets";

const base = { ...defaultBackgroundSettings(), padding: 48 };

describe("layout", () => {
  it("crops inset 5 of a 1000 × 500 image to 950 × 476 (25 px and 12 px off each side)", () => {
    expect(computeLayout({ ...base, inset: 5, padding: 0 }, 1000, 500)).toMatchObject({
      cropX: 25,
      cropY: 12,
      cropWidth: 950,
      cropHeight: 476,
      canvasWidth: 950,
      canvasHeight: 476,
    });
  });

  it.each([
    ["auto", 896, 696, 48, 48],
    ["16:9", 1237, 696, 218.5, 48],
    ["1:1", 896, 896, 48, 148],
    ["4:3", 928, 696, 64, 48],
    ["unknown", 896, 696, 48, 48],
  ])("pads an 800 × 600 crop by 48 with ratio %s to %i × %i, the image centred at (%d, %d)", (ratio, w, h, x, y) => {
    expect(computeLayout({ ...base, ratio }, 800, 600)).toMatchObject({
      canvasWidth: w,
      canvasHeight: h,
      imgX: x,
      imgY: y,
      imgWidth: 800,
      imgHeight: 600,
    });
  });

  it("puts the image at (padding, padding) with autoBalance off", () => {
    expect(computeLayout({ ...base, ratio: "16:9", autoBalance: false }, 800, 600)).toMatchObject({
      canvasWidth: 1237,
      imgX: 48,
      imgY: 48,
    });
  });

  it("takes only the aspect ratio of social and custom sizes", () => {
    const twitter = STYLE_PRESETS.find((p) => p.id === "default_twitter")!.settings;
    expect(twitter).toMatchObject({ ratio: "social:Twitter", preset: { id: "sky" } });
    // 1200 × 675 is 16:9: the canvas is widened to that ratio, not to 1200 pixels.
    expect(computeLayout(twitter, 800, 600)).toMatchObject({ canvasWidth: 1237, canvasHeight: 696 });
    const sizes = [customSize(1000, 1000)];
    expect(computeLayout({ ...base, ratio: "size:1000x1000" }, 800, 600, sizes)).toMatchObject({ canvasWidth: 896, canvasHeight: 896 });
    expect(computeLayout({ ...base, ratio: "size:gone" }, 800, 600, sizes)).toMatchObject({ canvasHeight: 696 });
  });

  it("makes room for a window frame's bar above the image", () => {
    const framed = computeLayout({ ...base, frameTemplate: "terminal", padding: 8 }, 800, 600);
    expect(framed).toMatchObject({ frameHeight: 32, canvasWidth: 816, canvasHeight: 648, imgX: 8, imgY: 8 });
    expect(computeLayout({ ...base, frameTemplate: "none" }, 800, 600).frameHeight).toBe(0);
  });

  it("draws the watermark only when on and not blank, 20 and 15 px from the bottom right", () => {
    expect(watermarkText({ showWatermark: true, watermarkText: "mine" })).toBe("mine");
    expect(watermarkText({ showWatermark: true, watermarkText: "  " })).toBeNull();
    expect(watermarkText({ showWatermark: false, watermarkText: "mine" })).toBeNull();
    expect(watermarkAnchor({ canvasWidth: 896, canvasHeight: 696 })).toEqual({ x: 876, y: 681 });
  });

  it.each([
    ["1920", "1080", customSize(1920, 1080)],
    ["100", "8000", customSize(100, 8000)],
    [" 640 ", "480", customSize(640, 480)],
    ["99", "1080", null],
    ["1920", "8001", null],
    ["", "1080", null],
    ["12.5", "1080", null],
    ["-500", "1080", null],
    ["1e3", "1080", null],
    ["abc", "1080", null],
  ])("a custom size typed as %j × %j is %j", (width, height, size) => {
    expect(parseCustomSize(width, height)).toEqual(size);
  });

  it("adds a custom size once", () => {
    const sizes = withCustomSize([], customSize(800, 600));
    expect(sizes).toEqual([customSize(800, 600)]);
    expect(withCustomSize(sizes, customSize(800, 600))).toBe(sizes);
  });
});
