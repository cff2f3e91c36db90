// The settings record, its one-field setters, readiness, and capture settings.

import { invoke } from "../bridge/transport";
import type { AccountType, CaptureConfig, Config, SetupStatus, StoreNotice } from "../types/records";

export const GetConfig = () => invoke<Config>("get_config");
export const SetConfig = (config: Config) => invoke<void>("set_config", { config });
export const SetMinimize = (minimize: boolean) => invoke<void>("set_minimize", { minimize });
export const SetAutostart = (autostart: boolean) => invoke<void>("set_autostart", { autostart });
export const SetEnableShortcut = (enable: boolean) => invoke<void>("set_enable_shortcut", { enable });
export const SetEnableSound = (enable: boolean) => invoke<void>("set_enable_sound", { enable });
export const SetEnableNeedTriggerKey = (enable: boolean) => invoke<void>("set_enable_need_trigger_key", { enable });
export const SetLanguage = (language: string) => invoke<void>("set_language", { language });
export const SetTriggerKeys = (keys: string[]) => invoke<void>("set_trigger_keys", { keys });
export const SetTriggerMatchType = (matchType: "left" | "right") =>
  invoke<void>("set_trigger_match_type", { matchType });
export const SetCreateFromClipboardHotkey = (hotkey: string) =>
  invoke<void>("set_create_from_clipboard_hotkey", { hotkey });
export const SetCreateSnippetHotkey = (hotkey: string) => invoke<void>("set_create_snippet_hotkey", { hotkey });
export const SetEditLastExpandedHotkey = (hotkey: string) =>
  invoke<void>("set_edit_last_expanded_hotkey", { hotkey });
export const SetReexpandLastHotkey = (hotkey: string) => invoke<void>("set_reexpand_last_hotkey", { hotkey });
export const SetToggleClipboardHotkey = (hotkey: string) => invoke<void>("set_toggle_clipboard_hotkey", { hotkey });
export const SetCaptureHotkey = (hotkey: string) => invoke<void>("set_capture_hotkey", { hotkey });
export const SetGithubToken = (token: string) => invoke<void>("set_github_token", { token });
export const SetGiteeToken = (token: string) => invoke<void>("set_gitee_token", { token });
export const SetAccountType = (accountType: AccountType) => invoke<void>("set_account_type", { accountType });
export const SetAutoSync = (autoSync: boolean) => invoke<void>("set_auto_sync", { autoSync });
export const SetAutoSyncSecond = (seconds: number) => invoke<void>("set_auto_sync_second", { seconds });
export const SetWebdavConfig = (url: string, username: string, password: string, enabled: boolean, backupPath: string) =>
  invoke<void>("set_webdav_config", { url, username, password, enabled, backupPath });
/** The outcome arrives as "setup:ready" or "setup:need_permission"; there is no result. */
export const RetryKeyboardInit = () => invoke<void>("retry_keyboard_init");
export const GetSetupStatus = () => invoke<SetupStatus>("get_setup_status");
/** The notice of a start-up that salvaged the store: the first call only, else null. */
export const TakeStoreNotice = () => invoke<StoreNotice | null>("take_store_notice");
export const GetCaptureConfig = () => invoke<CaptureConfig>("get_capture_config");
export const SetCaptureConfig = (config: CaptureConfig) => invoke<void>("set_capture_config", { config });

// Whole-record saves of this page, one after the other.
let configWrites: Promise<unknown> = Promise.resolve();

/**
 * Changes the settings record as it is stored now: reads it afresh with
 * `get_config`, lets `change` set what it changes, and saves the whole
 * record with `set_config`, members this front end does not know included.
 * A record held since an earlier read would write back whatever changed
 * elsewhere in the meantime (a token from a sign-in, a tray switch). When
 * `change` answers false nothing is saved. Calls from one page run one at a
 * time; each settles with its own outcome. Resolves to the record as stored.
 */
export function UpdateConfig(change: (config: Config) => void | boolean): Promise<Config> {
  const next = configWrites.then(async () => {
    const config = await GetConfig();
    if (change(config) === false) return config;
    await SetConfig(config);
    return config;
  });
  configWrites = next.catch(() => undefined);
  return next;
}
