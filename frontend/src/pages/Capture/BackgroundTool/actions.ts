// The image editor's finishing actions on the composed canvas: copy, save,
// pin and text recognition, each framed by the progress toast. A toast is
// finished only after its action succeeded; a failure ends it as failed and
// rejects, and the window stays open with its annotations and settings (a
// copy shows the window it hid again).

import { getCurrentWindow } from "../../../bridge/window";
import {
  CloseEditorWindow,
  CopyScreenshotToClipboard,
  CreatePinWindow,
  ExtractTextFromImage,
  SaveScreenshot,
  SaveTempScreenshotBase64,
  ShowSaveDialog,
  withToast,
} from "../../../services/captureService";
import { GetConfig } from "../../../services/configService";
import { getOcrLanguages } from "../../../utils/lang";
import { encodeCanvas, saveCanvasAs } from "../../../utils/saveImage";

/** Shorter Base64 than this is no picture: nothing was drawn. */
const MIN_BASE64 = 100;

export interface EditorContext {
  label: string;
  /** The image the editor opened, for a pin's later edit. */
  originalPath: string;
  /** The composed canvas's logical size. */
  width: number;
  height: number;
  encode?: typeof encodeCanvas;
}

function png(canvas: HTMLCanvasElement, context: EditorContext): string {
  const base64 = (context.encode ?? encodeCanvas)(canvas, "png");
  if (base64.length < MIN_BASE64) throw new Error("Invalid base64 data");
  return base64;
}

/** Copies the canvas and closes the editor; a failure brings the window back as it was. */
export async function copyCanvas(canvas: HTMLCanvasElement, context: EditorContext): Promise<void> {
  const base64 = png(canvas, context);
  const window = getCurrentWindow();
  await window.hide();
  await withToast(
    "copy",
    "[BackgroundTool] Copy failed:",
    () => CopyScreenshotToClipboard(base64),
    async () => {
      await window.show();
      await window.setFocus();
    },
  );
  await CloseEditorWindow(context.label);
}

const isGif = (path: string) => /\.gif$/i.test(path);

/**
 * Saves the canvas in the chosen name's format and closes the editor; false
 * when the dialog was cancelled. An editor opened on a GIF recording offers
 * a ".gif" name, and a ".gif" name gets the recorded file with all its
 * frames (the canvas shows only the first).
 */
export async function saveCanvas(canvas: HTMLCanvasElement, context: EditorContext, now: () => number = Date.now): Promise<boolean> {
  const recording = isGif(context.originalPath);
  const destPath = await ShowSaveDialog(recording ? `recording_${now()}.gif` : `screenshot_${now()}.png`);
  if (!destPath) return false;
  await withToast("save", "[BackgroundTool] Save As failed:", () =>
    recording && isGif(destPath) ? SaveScreenshot(context.originalPath, destPath, "gif") : saveCanvasAs(canvas, destPath, context.encode),
  );
  await CloseEditorWindow(context.label);
  return true;
}

/** Pins the canvas (written to a new temporary file) and closes the editor. */
export async function pinCanvas(canvas: HTMLCanvasElement, context: EditorContext): Promise<void> {
  const base64 = png(canvas, context);
  await withToast("pin", "[BackgroundTool] Pin failed:", async () => {
    const imagePath = await SaveTempScreenshotBase64(base64);
    console.info("[BackgroundTool] Pin tempPath:", imagePath);
    await CreatePinWindow({
      imagePath,
      width: context.width,
      height: context.height,
      x: null,
      y: null,
      originalPath: context.originalPath || null,
    });
  });
  await CloseEditorWindow(context.label);
}

/** The canvas's text, read in the interface language and Chinese and English; null when recognition failed. */
export async function recogniseCanvas(canvas: HTMLCanvasElement, context: EditorContext): Promise<string | null> {
  const base64 = (context.encode ?? encodeCanvas)(canvas, "png");
  let text: string | null = null;
  try {
    await withToast("ocr", "[BackgroundTool] OCR failed:", async () => {
      const languages = getOcrLanguages((await GetConfig()).language);
      text = (await ExtractTextFromImage(base64, languages)).text;
    });
  } catch {
    return null;
  }
  return text;
}
