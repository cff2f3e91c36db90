// Application, windows, events, clipboard access, updates and the search
// window. Wrappers make exactly one call and pass failures through unchanged.

import { ClipboardFacility } from "../bridge/clipboard";
import { Events } from "../bridge/events";
import { Opener } from "../bridge/shell";
import { invoke } from "../bridge/transport";
import { getCurrentWindow, WindowAPI, WindowHandle, type WindowTheme } from "../bridge/window";
import type { AppEntry, PathInfo, UpdateCheck } from "../types/records";
import { versionRecord } from "../locales/version";

export { Events, getCurrentWindow, WindowAPI, WindowHandle as Window };

export const Browser = {
  /** Opens an address in the default browser. */
  OpenURL: (url: string) => Opener.openUrl(url),
  /** Shows a file or folder (one path or several) in the file manager. */
  OpenPath: (paths: string | string[]) => Opener.revealItemInDir(paths),
};

export const Clipboard = {
  readText: () => ClipboardFacility.readText(),
  writeText: (text: string) => ClipboardFacility.writeText(text),
  writeHtml: (html: string, text: string) => ClipboardFacility.writeHtml(html, text),
};

export const IsMacOS = (userAgent: string = navigator.userAgent): boolean => userAgent.includes("Mac");

export const GetSystemTheme = () => invoke<WindowTheme>("get_system_theme");
export const SetDarkMode = (dark: boolean) => getCurrentWindow().setTheme(dark ? "dark" : "light");
export const HealthCheck = () => invoke<unknown>("health_check");

let shellWait: Promise<void> | null = null;
let shellReady = false;

/**
 * Resolves once the back end answers `health_check`. Concurrent callers share
 * one wait; after a success later calls resolve at once; after a failure the
 * wait is forgotten so that the next call starts afresh.
 */
export function WaitForShell(attempts = 10, baseDelayMs = 50): Promise<void> {
  if (shellReady) return Promise.resolve();
  shellWait ??= (async () => {
    let lastError: unknown;
    for (let attempt = 1; attempt <= attempts; attempt++) {
      try {
        await HealthCheck();
        shellReady = true;
        return;
      } catch (error) {
        lastError = error;
      }
      if (attempt < attempts) await new Promise((r) => setTimeout(r, baseDelayMs * attempt));
    }
    console.error(`[App] Back end did not answer health_check after ${attempts} attempts:`, lastError);
    shellWait = null;
    throw lastError;
  })();
  return shellWait;
}

/** Forgets a finished wait; for tests that start from a fresh window. */
export function resetShellWait(): void {
  shellWait = null;
  shellReady = false;
}

/** Shows the "settings" window and gives it the focus, when it exists. */
export async function ShowSettingsWindow(): Promise<void> {
  const settings = await WindowAPI.get("settings");
  if (!settings) return;
  await settings.show();
  await settings.setFocus();
}

/** The version record with its release notes; no back-end call. */
export const GetVersion = async () => versionRecord;

export const WriteFrontendError = (error: string) => invoke<void>("write_frontend_error", { error });
export const GetAppList = () => invoke<AppEntry[]>("get_app_list");
export const GetPathInfo = () => invoke<PathInfo>("get_path_info");
/** Resolves true once the file is written, false when the user cancelled. */
export const SaveFileDialog = (defaultName: string, content: string, filterName: string, extensions: string[]) =>
  invoke<boolean>("save_file_dialog", { defaultName, content, filterName, extensions });
export const ResetApp = () => invoke<void>("reset_app");
export const RestartApp = () => invoke<void>("restart_app");
export const CurrentVersion = () => invoke<string>("get_current_version");
export const CheckForUpdate = () => invoke<UpdateCheck>("check_for_update");
/** Progress arrives as "selfupdate-progress". */
export const DoSelfUpdate = () => invoke<void>("download_and_install_update");
export const IsPaddleOcrSupported = () => invoke<boolean>("is_paddle_ocr_supported");
/** Downloads the recognition models of the configured size; no progress is reported. */
export const DownloadOcrModels = () => invoke<string>("download_ocr_models");
export const OpenOcrModelsDir = () => invoke<void>("open_ocr_models_dir");
export const SetMainHotkey = (hotkey: string) => invoke<void>("set_toggle_main_window_hotkey", { hotkey });
export const SetAppHotkey = (hotkey: string) => invoke<void>("set_toggle_app_hotkey", { hotkey });
export const SetSearchHotkey = (hotkey: string) => invoke<void>("set_toggle_search_hotkey", { hotkey });
export const ToggleSearchWindow = () => invoke<void>("toggle_search_window");
export const SetSearchWindowHeight = (resultCount: number) => invoke<void>("set_search_window_height", { resultCount });
export const RunAndToggleSearchWindow = (fileKey: string) => invoke<void>("run_and_toggle_search_window", { fileKey });
export const RunCopyOnly = (fileKey: string) => invoke<void>("run_copy_only", { fileKey });

/** Saves a PNG (base64, no data prefix) as a capture file; answers where and its size. */
export const SaveCodeImage = (base64: string, width: number, height: number) =>
  invoke<{ path: string; width: number; height: number }>("save_code_image", { base64, width, height });
/** Opens the image editor window on an image file. */
export const CreateEditorWindow = (imagePath: string, width: number, height: number) =>
  invoke<void>("create_editor_window", { imagePath, width, height, x: null, y: null });
