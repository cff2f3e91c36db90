// The capture page's finishing actions: each hides the capture window, has the
// back end crop its frozen frame (or grab anew), composes the annotations onto
// the crop where there are any, and hands the result on. A failure ends the
// progress toast as failed, brings the capture window back and tells the user;
// a toast is finished only once its action has succeeded.

import {
  CaptureAndCrop,
  CaptureFullscreen,
  CaptureWindow,
  CloseCaptureWindow,
  CloseToast,
  CopyScreenshotToClipboard,
  CreateEditorWindow,
  CreatePinWindow,
  ExtractTextFromImage,
  FinishToast,
  HideCaptureWindow,
  QuickCaptureCopy,
  ReadImageAsPngBase64,
  SaveTempScreenshotBase64,
  ShowCaptureWindow,
  ShowSaveDialog,
  ShowToast,
  type CaptureResult,
  type Region,
  type ToastAction,
  type WindowInfo,
} from "../../services/captureService";
import { GetConfig } from "../../services/configService";
import { getOcrLanguages } from "../../utils/lang";
import { dataUrlToBase64, encodeCanvas, saveCanvasAs } from "../../utils/saveImage";

/** The annotations of the region, taken before the page clears them. */
export interface Composition {
  /** At least one annotation was drawn. */
  annotated: boolean;
  /** The crop on a canvas of its own size with the annotations composed onto it. */
  compose(crop: CaptureResult): Promise<HTMLCanvasElement>;
}

export type FailedAction = "edit" | "copy" | "pin" | "save" | "fullscreen" | "window" | "gif" | "scroll";

export interface ActionHooks {
  /** Removes the selection and the annotations. */
  clear(): void;
  /** Shows the failure once the capture window is back. */
  failed(action: FailedAction, error: unknown): void;
  /** The pause after hiding the window, so that it is gone from the screen. */
  settle?: () => Promise<void>;
  encode?: typeof encodeCanvas;
}

const SETTLE_MS = 100;
const defaultSettle = () => new Promise<void>((resolve) => setTimeout(resolve, SETTLE_MS));

/** Runs `steps`; a failure logs `logText`, ends a shown toast as failed and brings the window back. */
async function framed(
  hooks: ActionHooks,
  action: FailedAction,
  logText: string,
  steps: (toast: (action: ToastAction) => Promise<void>) => Promise<void>,
): Promise<boolean> {
  let toastShown = false;
  const toast = async (name: ToastAction) => {
    await ShowToast(name);
    toastShown = true;
  };
  try {
    await steps(toast);
    return true;
  } catch (error) {
    console.error(logText, error);
    if (toastShown) await CloseToast().catch((e) => console.error("[Capture] close_toast failed:", e));
    await ShowCaptureWindow().catch((e) => console.error("[Capture] show_capture_window failed:", e));
    hooks.failed(action, error);
    return false;
  }
}

async function hideAndSettle(hooks: ActionHooks): Promise<void> {
  await HideCaptureWindow();
  await (hooks.settle ?? defaultSettle)();
}

async function composedPng(composition: Composition, crop: CaptureResult, hooks: ActionHooks): Promise<string> {
  return (hooks.encode ?? encodeCanvas)(await composition.compose(crop), "png");
}

/** Opens the region in the editor, with its annotations composed into the picture. */
export function editRegion(region: Region, composition: Composition, hooks: ActionHooks): Promise<boolean> {
  return framed(hooks, "edit", "[Capture] capture failed:", async () => {
    hooks.clear();
    await hideAndSettle(hooks);
    const crop = await CaptureAndCrop(region);
    const imagePath = composition.annotated
      ? await SaveTempScreenshotBase64(await composedPng(composition, crop, hooks))
      : crop.path;
    await CreateEditorWindow({ imagePath, width: crop.width, height: crop.height, x: region.x, y: region.y });
    await CloseCaptureWindow();
  });
}

/**
 * Copies the region. Without annotations the back end crops and copies by
 * itself and ends the capture and the toast once the clipboard holds the
 * picture; the page sends no finish of its own.
 */
export function copyRegion(region: Region, composition: Composition, hooks: ActionHooks): Promise<boolean> {
  if (!composition.annotated) {
    return framed(hooks, "copy", "[Capture] quick copy failed:", async (toast) => {
      hooks.clear();
      await HideCaptureWindow();
      await toast("copy");
      await QuickCaptureCopy(region);
    });
  }
  return framed(hooks, "copy", "[Capture] copy with annotations failed:", async (toast) => {
    hooks.clear();
    await hideAndSettle(hooks);
    await toast("copy");
    const crop = await CaptureAndCrop(region);
    await CopyScreenshotToClipboard(await composedPng(composition, crop, hooks));
    await FinishToast("copy");
    await CloseCaptureWindow();
  });
}

/** Pins the region; the toast says "created" only once the pin window exists. */
export function pinRegion(region: Region, composition: Composition, hooks: ActionHooks): Promise<boolean> {
  return framed(hooks, "pin", "[Capture] pin failed:", async (toast) => {
    hooks.clear();
    await hideAndSettle(hooks);
    await toast("pin");
    const crop = await CaptureAndCrop(region);
    const imagePath = composition.annotated
      ? await SaveTempScreenshotBase64(await composedPng(composition, crop, hooks))
      : crop.path;
    await CreatePinWindow({
      imagePath,
      width: crop.width,
      height: crop.height,
      x: region.x,
      y: region.y,
      originalPath: null,
    });
    await FinishToast("pin");
    await CloseCaptureWindow();
  });
}

/** Saves the region in the format the chosen name's extension asks for. */
export function saveRegion(
  region: Region,
  composition: Composition,
  hooks: ActionHooks,
  now: () => number = Date.now,
): Promise<boolean> {
  return framed(hooks, "save", "[Capture] save failed:", async (toast) => {
    hooks.clear();
    await hideAndSettle(hooks);
    const crop = await CaptureAndCrop(region);
    const destPath = await ShowSaveDialog(`screenshot_${now()}.png`);
    if (!destPath) {
      void CloseCaptureWindow().catch((e) => console.error("[Capture] close_capture_window failed:", e));
      return;
    }
    await toast("save");
    await saveCanvasAs(await composition.compose(crop), destPath, hooks.encode);
    await FinishToast("save");
    await CloseCaptureWindow();
  });
}

/** A whole monitor grabbed anew, opened in the editor. */
export function captureFullscreen(hooks: ActionHooks): Promise<boolean> {
  return framed(hooks, "fullscreen", "[Capture] fullscreen capture failed:", async () => {
    hooks.clear();
    await hideAndSettle(hooks);
    const shot = await CaptureFullscreen();
    await CreateEditorWindow({ imagePath: shot.path, width: shot.width, height: shot.height, x: 0, y: 0 });
    await CloseCaptureWindow();
  });
}

/** One window grabbed anew, opened in the editor at the window's place. */
export function captureWindow(window: WindowInfo, hooks: ActionHooks): Promise<boolean> {
  return framed(hooks, "window", "[Capture] capture window failed:", async () => {
    hooks.clear();
    await hideAndSettle(hooks);
    const shot = await CaptureWindow(window.id);
    await CreateEditorWindow({ imagePath: shot.path, width: shot.width, height: shot.height, x: window.x, y: window.y });
    await CloseCaptureWindow();
  });
}

export const OCR_NO_TEXT = "capture.ocrNoText";
export const OCR_FAILED = "capture.ocrFailed";

/**
 * The text in the region, read in the interface language and Chinese and
 * English; resolves to the text, or to the key of the text to show instead
 * (with the back end's reason after a failure).
 */
export async function recogniseRegion(region: Region): Promise<{ text: string } | { key: string; detail?: string }> {
  try {
    const config = await GetConfig();
    const languages = getOcrLanguages(config.language);
    const crop = await CaptureAndCrop(region);
    const base64 = dataUrlToBase64(await ReadImageAsPngBase64(crop.path));
    const result = await ExtractTextFromImage(base64, languages);
    return result.text ? { text: result.text } : { key: OCR_NO_TEXT };
  } catch (error) {
    console.error("[Capture] OCR failed:", error);
    // The back end's answer says what went wrong, and what to do about missing models.
    return { key: OCR_FAILED, detail: String(error) };
  }
}
