// Encoding a picture for the file the user chose: the extension decides the
// format. The web view encodes PNG and JPEG itself; it has no WebP encoder
// (asked for "image/webp" it answers PNG), so a WebP file is written as a
// temporary PNG that the back end converts.

import { SaveScreenshot, SaveScreenshotBase64, SaveTempScreenshotBase64 } from "../services/captureService";

export type ImageFormat = "png" | "jpeg" | "webp";

const JPEG_QUALITY = 0.92;
const DATA_URL_PREFIX = /^data:[^,]*,/;

/** The format a path's extension asks for; anything unknown is PNG. */
export function formatForPath(path: string): ImageFormat {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  if (extension === "jpg" || extension === "jpeg") return "jpeg";
  if (extension === "webp") return "webp";
  return "png";
}

/** The Base64 part of a data URL (everything after the first comma). */
export function dataUrlToBase64(dataUrl: string): string {
  return dataUrl.replace(DATA_URL_PREFIX, "");
}

/** A canvas as the Base64 text of a PNG or a JPEG (quality 0.92), without the data URL prefix. */
export function encodeCanvas(canvas: HTMLCanvasElement, format: "png" | "jpeg" = "png"): string {
  const mime = format === "jpeg" ? "image/jpeg" : "image/png";
  const url = format === "jpeg" ? canvas.toDataURL(mime, JPEG_QUALITY) : canvas.toDataURL(mime);
  if (!url.startsWith(`data:${mime};`)) throw new Error(`The canvas could not be encoded as ${mime}`);
  return dataUrlToBase64(url);
}

/** Writes the canvas to destPath in the format its extension names. */
export async function saveCanvasAs(
  canvas: HTMLCanvasElement,
  destPath: string,
  encode: typeof encodeCanvas = encodeCanvas,
): Promise<void> {
  const format = formatForPath(destPath);
  if (format === "webp") {
    const temporary = await SaveTempScreenshotBase64(encode(canvas, "png"));
    await SaveScreenshot(temporary, destPath, "webp");
    return;
  }
  await SaveScreenshotBase64(encode(canvas, format), destPath);
}
