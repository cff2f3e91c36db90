// What the editor's background layer draws for the settings: nothing, the
// custom image, a gradient, a solid colour, or a preset's generated image
// (with the fill to show until it exists). Also the CSS gradient reading and
// the angle-to-direction rule the layer and the swatches share.

import {
  isGeneratedPreset,
  UNSET_CUSTOM_COLOR,
  type BackgroundSettings,
  type CustomImage,
  type ImageFit,
} from "./presets";

export interface GradientStop {
  offset: number;
  color: string;
}

export type SimpleFill =
  | { kind: "none" }
  | { kind: "solid"; color: string }
  | { kind: "gradient"; angle: number; stops: GradientStop[] };

export type BackgroundFill =
  | SimpleFill
  | { kind: "image"; image: CustomImage }
  | { kind: "generated"; presetId: string; fallback: SimpleFill };

/** Splits on commas that are not inside parentheses ("rgb(1, 2, 3) 50%" stays one stop). */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")") depth--;
    else if (text[i] === "," && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim());
}

/**
 * "linear-gradient(<integer>deg, <stops>)": stops ending in an integer and
 * "%" take it as their offset, others are spread evenly. Anything else (a
 * fractional angle, fewer than two stops) is no gradient.
 */
export function parseCssGradient(value: string): { angle: number; stops: GradientStop[] } | null {
  const match = /^\s*linear-gradient\((-?\d+)deg,(.*)\)\s*$/.exec(value);
  if (!match) return null;
  const parts = splitTopLevel(match[2]);
  if (parts.length < 2) return null;
  const stops = parts.map((part, index) => {
    const offset = /^(.*\S)\s+(\d+)%$/.exec(part);
    return offset
      ? { color: offset[1], offset: Number(offset[2]) / 100 }
      : { color: part, offset: index / (parts.length - 1) };
  });
  return { angle: Number(match[1]), stops };
}

/** A CSS background value as a fill: a recognised linear gradient, else a solid colour. */
export function cssFill(value: string): SimpleFill {
  const gradient = parseCssGradient(value);
  return gradient ? { kind: "gradient", ...gradient } : { kind: "solid", color: value };
}

/** The gradient line for a CSS angle, in fractions of the canvas. */
export function gradientLine(angle: number): { start: { x: number; y: number }; end: { x: number; y: number } } {
  const a = ((angle - 90) * Math.PI) / 180;
  const dx = Math.cos(a) / 2;
  const dy = Math.sin(a) / 2;
  return { start: { x: 0.5 - dx, y: 0.5 - dy }, end: { x: 0.5 + dx, y: 0.5 + dy } };
}

/** Whether the custom colour is one to draw: picked by the user, or any colour other than the unset default. */
export const customColorChosen = (settings: Pick<BackgroundSettings, "customColor" | "customColorSet">) =>
  Boolean(settings.customColor) && (settings.customColorSet === true || settings.customColor !== UNSET_CUSTOM_COLOR);

export function resolveBackground(settings: BackgroundSettings): BackgroundFill {
  const preset = settings.preset;
  if (preset?.type === "none") return { kind: "none" };
  if (settings.customImage) return { kind: "image", image: settings.customImage };
  if (preset?.id === "custom") {
    const g = settings.customGradient;
    if (g.enabled) {
      return { kind: "gradient", angle: g.angle, stops: [{ offset: 0, color: g.color1 }, { offset: 1, color: g.color2 }] };
    }
    return customColorChosen(settings) ? { kind: "solid", color: settings.customColor } : { kind: "none" };
  }
  if (preset && isGeneratedPreset(preset.id)) {
    return { kind: "generated", presetId: preset.id, fallback: cssFill(preset.value) };
  }
  return cssFill(preset?.value ?? settings.customColor);
}

/**
 * Where a background image of imageWidth × imageHeight goes on the canvas
 * for its fit; "repeat" tiles from the top-left corner instead.
 */
export function imageFitRect(
  fit: ImageFit | string,
  canvasWidth: number,
  canvasHeight: number,
  imageWidth: number,
  imageHeight: number,
): { x: number; y: number; width: number; height: number } | "repeat" {
  if (fit === "repeat") return "repeat";
  if (fit === "fill" || imageWidth <= 0 || imageHeight <= 0) return { x: 0, y: 0, width: canvasWidth, height: canvasHeight };
  const sx = canvasWidth / imageWidth;
  const sy = canvasHeight / imageHeight;
  const s = fit === "contain" ? Math.min(sx, sy) : Math.max(sx, sy);
  const width = imageWidth * s;
  const height = imageHeight * s;
  return { x: (canvasWidth - width) / 2, y: (canvasHeight - height) / 2, width, height };
}

/**
 * CSS background placement showing an image as the background layer fits it:
 * "cover" and "contain" scaled and centred, "fill" stretched, "repeat" tiled
 * unscaled from the top-left corner.
 */
export function fitPreviewStyle(fit: ImageFit): Pick<CSSStyleDeclaration, "backgroundSize" | "backgroundPosition" | "backgroundRepeat"> {
  switch (fit) {
    case "repeat":
      return { backgroundSize: "auto", backgroundPosition: "0 0", backgroundRepeat: "repeat" };
    case "fill":
      return { backgroundSize: "100% 100%", backgroundPosition: "0 0", backgroundRepeat: "no-repeat" };
    case "contain":
      return { backgroundSize: "contain", backgroundPosition: "center", backgroundRepeat: "no-repeat" };
    default:
      return { backgroundSize: "cover", backgroundPosition: "center", backgroundRepeat: "no-repeat" };
  }
}
