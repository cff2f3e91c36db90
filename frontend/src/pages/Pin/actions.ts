// What a pin window does with its picture: copy and save (framed by the
// progress toast like every long action, ended as failed when they fail),
// edit (the editor replaces the pin) and the always-on-top toggle.

import {
  ClosePinWindow,
  CopyScreenshotToClipboard,
  CreateEditorWindow,
  ReadImageAsPngBase64,
  SaveScreenshot,
  SetPinWindowAlwaysOnTop,
  ShowSaveDialog,
  withToast,
} from "../../services/captureService";
import { dataUrlToBase64, formatForPath } from "../../utils/saveImage";

/** The pin's route query: numbers that aren't numbers read 0. */
export interface PinParams {
  label: string;
  path: string;
  originalPath: string;
  width: number;
  height: number;
  x: number;
  y: number;
}

export function readPinParams(search: string, label: string): PinParams {
  const query = new URLSearchParams(search);
  const number = (name: string) => {
    const value = Number.parseInt(query.get(name) ?? "", 10);
    return Number.isFinite(value) ? value : 0;
  };
  return {
    label,
    path: query.get("path") ?? "",
    originalPath: query.get("originalPath") ?? "",
    width: number("width"),
    height: number("height"),
    x: number("x"),
    y: number("y"),
  };
}

export const canEdit = (pin: PinParams) => pin.path !== "" && pin.width > 0 && pin.height > 0;

/** Puts the picture on the clipboard as a PNG (".lz4" captures decoded by the back end). */
export function copyPin(pin: PinParams): Promise<void> {
  return withToast("copy", "[Pin] Copy failed:", async () => {
    await CopyScreenshotToClipboard(dataUrlToBase64(await ReadImageAsPngBase64(pin.path)));
  });
}

/** Saves the picture in the format the chosen name's extension asks for; false when cancelled. */
export async function savePin(pin: PinParams, now: () => number = Date.now): Promise<boolean> {
  let destPath: string | null;
  try {
    destPath = await ShowSaveDialog(`pin_${now()}.png`);
  } catch (error) {
    console.error("[Pin] Save failed:", error);
    throw error;
  }
  if (!destPath) return false;
  const target = destPath;
  await withToast("save", "[Pin] Save failed:", () => SaveScreenshot(pin.path, target, formatForPath(target)));
  return true;
}

/**
 * Replaces the pin by an editor on the picture the pin was made from (its
 * original when given, which a failure retries with the shown picture).
 */
export async function editPin(pin: PinParams): Promise<void> {
  const open = (imagePath: string) =>
    CreateEditorWindow({
      imagePath,
      width: pin.width,
      height: pin.height,
      x: pin.x === 0 ? null : pin.x,
      y: pin.y === 0 ? null : pin.y,
    });
  const original = pin.originalPath.trim() !== "" ? pin.originalPath : pin.path;
  try {
    await open(original);
  } catch (error) {
    console.error("[Pin] Edit failed:", error);
    if (original === pin.path) throw error;
    console.info("[Pin] Retrying with current image path");
    try {
      await open(pin.path);
    } catch (retryError) {
      console.error("[Pin] Edit retry failed:", retryError);
      throw retryError;
    }
  }
  await ClosePinWindow(pin.label);
}

/** Sets the window's always-on-top state; resolves to the new state. */
export async function setAlwaysOnTop(pin: PinParams, onTop: boolean): Promise<boolean> {
  try {
    await SetPinWindowAlwaysOnTop(pin.label, onTop);
    return onTop;
  } catch (error) {
    console.error("[Pin] Toggle always on top failed:", error);
    throw error;
  }
}
