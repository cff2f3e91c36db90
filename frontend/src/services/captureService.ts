// The screen-capture commands as one wrapper each: the capture session and its
// window, crops and fresh grabs, the editor and pin windows, writing and
// reading images, the file dialogs and the progress toast. Wrappers pass the
// back end's errors through unchanged; callers decide what the user sees.

import { invoke } from "../bridge/transport";
import type { BackgroundConfig } from "../pages/Capture/BackgroundTool/config";

/** A rectangle in logical pixels relative to the captured monitor's top-left corner. */
export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A crop or a fresh grab: the file written and its physical size. */
export interface CaptureResult {
  path: string;
  width: number;
  height: number;
}

/** A capturable window, in logical pixels relative to the session's monitor. */
export interface WindowInfo {
  id: number;
  title: string;
  app_name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  is_minimized: boolean;
}

/** Payload of "capture-background-ready": the frozen frame's file. */
export interface BackgroundReady {
  path: string;
  format?: "raw" | "lz4";
  temp?: boolean;
  logicalWidth?: number;
  logicalHeight?: number;
  scale?: number;
}

export type ToastAction = "copy" | "save" | "pin" | "ocr";

export const CAPTURE_RESET = "capture-reset";
export const CAPTURE_BACKGROUND_READY = "capture-background-ready";

// The capture window and its session.
export const ShowCaptureWindow = () => invoke<void>("show_capture_window");
export const HideCaptureWindow = () => invoke<void>("hide_capture_window");
// The frame file the capture page was last told of. A close names it, so
// that a close meant for a capture that has just ended never ends the next
// one (a hotkey press right after Escape).
let shownFrame: string | null = null;
export const setShownFrame = (path: string | null) => {
  shownFrame = path;
};
export const CloseCaptureWindow = () =>
  invoke<void>("close_capture_window", shownFrame ? { restore: false, framePath: shownFrame } : { restore: false });
export const GetWindows = () => invoke<WindowInfo[]>("get_windows");

// Crops of the frozen frame and fresh grabs.
export const CaptureAndCrop = (region: Region) => invoke<CaptureResult>("capture_and_crop", { region });
export const CaptureWindow = (windowId: number) => invoke<CaptureResult>("capture_window", { windowId });
export const CaptureFullscreen = () => invoke<CaptureResult>("capture_fullscreen");
/** Returns at once; the back end crops, copies, ends the capture and the "copy" toast itself. */
export const QuickCaptureCopy = (region: Region) => invoke<void>("quick_capture_copy", { region });

// Editor and pin windows. x and y null (or absent) centre the window.
export const CreateEditorWindow = (window: {
  imagePath: string;
  width: number;
  height: number;
  x?: number | null;
  y?: number | null;
}) => invoke<string>("create_editor_window", window);
export const CloseEditorWindow = (label: string) => invoke<void>("close_editor_window", { label });
export const CreatePinWindow = (pin: {
  imagePath: string;
  width: number;
  height: number;
  x?: number | null;
  y?: number | null;
  originalPath: string | null;
}) => invoke<string>("create_pin_window", pin);
export const ClosePinWindow = (label: string) => invoke<void>("close_pin_window", { label });
export const SetPinWindowAlwaysOnTop = (label: string, alwaysOnTop: boolean) =>
  invoke<void>("set_pin_window_always_on_top", { label, alwaysOnTop });

// Images: base64 arguments are the encoded bytes without any "data:" prefix.
export const CopyScreenshotToClipboard = (base64: string) => invoke<void>("copy_screenshot_to_clipboard", { base64 });
/** Writes the bytes unchanged: the caller encodes them for destPath's extension. */
export const SaveScreenshotBase64 = (base64: string, destPath: string) =>
  invoke<void>("save_screenshot_base64", { base64, destPath });
/** Writes the bytes to a new temporary file; resolves to its path. */
export const SaveTempScreenshotBase64 = (base64: string) => invoke<string>("save_temp_screenshot_base64", { base64 });
/** Converts an image file into `format` ("png", "jpeg", "webp") at destPath. */
export const SaveScreenshot = (srcPath: string, destPath: string, format?: string) =>
  invoke<void>("save_screenshot", { srcPath, destPath, format });
/** Any image file the back end reads (".lz4" captures included) as a PNG data URL. */
export const ReadImageAsPngBase64 = (path: string) => invoke<string>("read_image_as_png_base64", { path });

/** A PNG thumbnail of a background look, `size` px square: its path, or "" when none was made. */
export const GetBackgroundThumbnailPath = (config: BackgroundConfig, size: 120 | 20) =>
  invoke<string>("get_background_thumbnail_path", { config, size });

// Dialogs: the chosen path, or null when cancelled.
export const ShowSaveDialog = (defaultName: string) => invoke<string | null>("show_save_dialog", { defaultName });
export const ShowOpenImageDialog = () => invoke<string | null>("show_open_image_dialog");

// The progress toast around long actions: finish on success, close on failure.
export const ShowToast = (action: ToastAction) => invoke<void>("show_toast", { action });
export const FinishToast = (action: ToastAction) => invoke<void>("finish_toast", { action });
export const CloseToast = () => invoke<void>("close_toast");

/**
 * Runs `steps` under the toast of `action`: finished after they succeed;
 * when one throws, the error is logged with `logText`, a shown toast is
 * closed as failed (never finished), `onFailure` runs, and the error is
 * thrown again.
 */
export async function withToast(
  action: ToastAction,
  logText: string,
  steps: () => Promise<unknown>,
  onFailure?: () => Promise<void>,
): Promise<void> {
  let shown = false;
  try {
    await ShowToast(action);
    shown = true;
    await steps();
    await FinishToast(action);
  } catch (error) {
    console.error(logText, error);
    if (shown) await CloseToast().catch((e) => console.error("[Toast] close_toast failed:", e));
    await onFailure?.().catch((e) => console.error(logText, "and then:", e));
    throw error;
  }
}

export const ExtractTextFromImage = (base64: string, languages: string[]) =>
  invoke<{ text: string }>("extract_text_from_image", { base64, languages });

// GIF recording and scrolling capture of a region of the captured monitor.
export interface RecordingStatus {
  is_recording: boolean;
  is_paused: boolean;
  frame_count: number;
  /** Seconds, paused time excluded. */
  duration: number;
}
export interface RecordingResult extends CaptureResult {
  frame_count: number;
  duration: number;
  file_size: number;
}
export const StartGifRecording = (config: { region: Region; fps: number; quality: number; show_cursor: boolean }) =>
  invoke<void>("start_gif_recording", { config });
export const GetGifRecordingStatus = () => invoke<RecordingStatus>("get_gif_recording_status");
/** Resolves to the status after the change. */
export const ToggleGifRecordingPause = () => invoke<RecordingStatus>("toggle_gif_recording_pause");
export const StopGifRecording = () => invoke<RecordingResult>("stop_gif_recording");
export const CancelGifRecording = () => invoke<void>("cancel_gif_recording");
/** Hides the capture window itself, scrolls the content under the region and stitches it. */
export const AutoScrollCapture = (config: { region: Region; scroll_amount: number; scroll_delay: number; max_scrolls: number }) =>
  invoke<CaptureResult>("auto_scroll_capture", { config });
