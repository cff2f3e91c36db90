// Where the screenshot lies on the editor's composed canvas: the inset crop,
// the canvas size from padding and ratio, the window-frame bar, and the
// image's place. Pure arithmetic on the settings and the image's natural size.

import { RATIOS, SOCIAL_SIZES, type BackgroundSettings, type CustomSize } from "./presets";

/** Height of a window-frame bar above the screenshot. */
export const FRAME_BAR_HEIGHT = 32;

export interface Layout {
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
  canvasWidth: number;
  canvasHeight: number;
  /** Height of the frame bar above the image; 0 without a frame. */
  frameHeight: number;
  imgX: number;
  imgY: number;
  imgWidth: number;
  imgHeight: number;
}

/** Width / height the canvas is widened or heightened to; null for "auto" or an unknown ratio. */
export function targetRatio(ratio: string, customSizes: readonly CustomSize[]): number | null {
  if (ratio.startsWith("social:")) {
    const size = SOCIAL_SIZES.find((s) => s.name === ratio.slice("social:".length));
    return size ? size.width / size.height : null;
  }
  if (ratio.startsWith("size:")) {
    const size = customSizes.find((s) => s.id === ratio.slice("size:".length));
    return size && size.height > 0 ? size.width / size.height : null;
  }
  return RATIOS.find((r) => r.key === ratio)?.value ?? null;
}

export const frameBarHeight = (settings: Pick<BackgroundSettings, "frameTemplate">) =>
  settings.frameTemplate && settings.frameTemplate !== "none" ? FRAME_BAR_HEIGHT : 0;

/**
 * The layout for an image of imageWidth × imageHeight. The frame bar counts
 * in the canvas height, so a frame is never cut off by a small padding.
 */
export function computeLayout(
  settings: Pick<BackgroundSettings, "inset" | "padding" | "ratio" | "autoBalance" | "frameTemplate">,
  imageWidth: number,
  imageHeight: number,
  customSizes: readonly CustomSize[] = [],
): Layout {
  const cropX = Math.floor(((imageWidth * settings.inset) / 100) * 0.5);
  const cropY = Math.floor(((imageHeight * settings.inset) / 100) * 0.5);
  const cropWidth = imageWidth - 2 * cropX;
  const cropHeight = imageHeight - 2 * cropY;
  const frameHeight = frameBarHeight(settings);
  let width = cropWidth + 2 * settings.padding;
  let height = cropHeight + frameHeight + 2 * settings.padding;
  const ratio = targetRatio(settings.ratio, customSizes);
  if (ratio) {
    if (width / height > ratio) height = width / ratio;
    else width = height * ratio;
  }
  const canvasWidth = Math.round(width);
  const canvasHeight = Math.round(height);
  const balanced = settings.autoBalance;
  return {
    cropX,
    cropY,
    cropWidth,
    cropHeight,
    canvasWidth,
    canvasHeight,
    frameHeight,
    imgX: balanced ? (canvasWidth - cropWidth) / 2 : settings.padding,
    imgY: balanced ? (canvasHeight - (cropHeight + frameHeight)) / 2 : settings.padding,
    imgWidth: cropWidth,
    imgHeight: cropHeight,
  };
}

/** Where the watermark's bottom-right corner goes. */
export const watermarkAnchor = (layout: Pick<Layout, "canvasWidth" | "canvasHeight">) => ({
  x: layout.canvasWidth - 20,
  y: layout.canvasHeight - 15,
});

/** The watermark to draw, or null when it is off or blank. */
export const watermarkText = (settings: Pick<BackgroundSettings, "showWatermark" | "watermarkText">) =>
  settings.showWatermark && settings.watermarkText.trim() ? settings.watermarkText : null;
