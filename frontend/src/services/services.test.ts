import { describe, expect, it } from "vitest";
import * as app from "./appService";
import * as config from "./configService";
import * as library from "./libraryService";
import * as snippet from "./snippetService";
import * as runtime from "./runtimeService";
import * as data from "./dataService";
import * as statistics from "./statisticsService";
import * as sync from "./syncService";
import * as clipboard from "./clipboardService";
import { installFakeBackend, installRecorder } from "../../test/harness";
import { defaultConfig } from "../../test/fake-table.mjs";
import type { ClipboardConfig, ClipboardItem, CustomRuntime, File, Group } from "../types/records";

const cfg = defaultConfig();
const runtimeRecord: CustomRuntime = {
  id: "ruby",
  name: "Ruby",
  executable: "ruby",
  args: ["-e", "{code}"],
  executeMode: "inline",
  enabled: true,
};
const item: ClipboardItem = {
  id: "c1",
  type: "text",
  value: "hi",
  search: "hi",
  group: "text",
  favorite: false,
  createTime: "2026-01-01T00:00:00Z",
  hash: "",
};
const file: File = { key: "file_id_1", superKey: "snippet_id_1", filename: "a", content: "x", env: "plain", abbr: "ab", valid: 1 };
const capture = { colorPicker: { defaultFormat: "hex" as const }, pin: { alwaysOnTop: true, showToolbarOnHover: true }, ocrProvider: "auto" as const };
const clipboardConfig: ClipboardConfig = {
  enabled: true, autoPaste: "single", copyPlain: false, pastePlain: false, autoSort: true,
  maxCount: 500, duration: 30, position: "cursor", maxSize: 50,
};
const filter = { scope: ["filename"], includeFiles: "", excludeFiles: "", ignoreCase: false };

// Each wrapper, the command it calls and exactly the arguments it sends.
const wrappers: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["GetSystemTheme", () => app.GetSystemTheme(), "get_system_theme", {}],
  ["HealthCheck", () => app.HealthCheck(), "health_check", {}],
  ["GetAppList", () => app.GetAppList(), "get_app_list", {}],
  ["GetPathInfo", () => app.GetPathInfo(), "get_path_info", {}],
  ["SaveFileDialog", () => app.SaveFileDialog("a.json", "{}", "JSON", ["json"]), "save_file_dialog",
    { defaultName: "a.json", content: "{}", filterName: "JSON", extensions: ["json"] }],
  ["ResetApp", () => app.ResetApp(), "reset_app", {}],
  ["RestartApp", () => app.RestartApp(), "restart_app", {}],
  ["CurrentVersion", () => app.CurrentVersion(), "get_current_version", {}],
  ["CheckForUpdate", () => app.CheckForUpdate(), "check_for_update", {}],
  ["DoSelfUpdate", () => app.DoSelfUpdate(), "download_and_install_update", {}],
  ["IsPaddleOcrSupported", () => app.IsPaddleOcrSupported(), "is_paddle_ocr_supported", {}],
  ["DownloadOcrModels", () => app.DownloadOcrModels(), "download_ocr_models", {}],
  ["OpenOcrModelsDir", () => app.OpenOcrModelsDir(), "open_ocr_models_dir", {}],
  ["SetMainHotkey", () => app.SetMainHotkey("Alt+H"), "set_toggle_main_window_hotkey", { hotkey: "Alt+H" }],
  ["SetAppHotkey", () => app.SetAppHotkey("Alt+T"), "set_toggle_app_hotkey", { hotkey: "Alt+T" }],
  ["SetSearchHotkey", () => app.SetSearchHotkey("Alt+F"), "set_toggle_search_hotkey", { hotkey: "Alt+F" }],
  ["ToggleSearchWindow", () => app.ToggleSearchWindow(), "toggle_search_window", {}],
  ["SetSearchWindowHeight", () => app.SetSearchWindowHeight(3), "set_search_window_height", { resultCount: 3 }],
  ["RunAndToggleSearchWindow", () => app.RunAndToggleSearchWindow("f1"), "run_and_toggle_search_window", { fileKey: "f1" }],
  ["RunCopyOnly", () => app.RunCopyOnly("f1"), "run_copy_only", { fileKey: "f1" }],
  ["WriteFrontendError", () => app.WriteFrontendError("boom"), "write_frontend_error", { error: "boom" }],
  ["GetConfig", () => config.GetConfig(), "get_config", {}],
  ["SetConfig", () => config.SetConfig(cfg), "set_config", { config: cfg }],
  ["SetMinimize", () => config.SetMinimize(true), "set_minimize", { minimize: true }],
  ["SetAutostart", () => config.SetAutostart(false), "set_autostart", { autostart: false }],
  ["SetEnableShortcut", () => config.SetEnableShortcut(true), "set_enable_shortcut", { enable: true }],
  ["SetEnableSound", () => config.SetEnableSound(false), "set_enable_sound", { enable: false }],
  ["SetEnableNeedTriggerKey", () => config.SetEnableNeedTriggerKey(true), "set_enable_need_trigger_key", { enable: true }],
  ["SetLanguage", () => config.SetLanguage("de"), "set_language", { language: "de" }],
  ["SetTriggerKeys", () => config.SetTriggerKeys(["tab"]), "set_trigger_keys", { keys: ["tab"] }],
  ["SetTriggerMatchType", () => config.SetTriggerMatchType("left"), "set_trigger_match_type", { matchType: "left" }],
  ["SetCreateFromClipboardHotkey", () => config.SetCreateFromClipboardHotkey("Alt+V"), "set_create_from_clipboard_hotkey", { hotkey: "Alt+V" }],
  ["SetCreateSnippetHotkey", () => config.SetCreateSnippetHotkey("Alt+N"), "set_create_snippet_hotkey", { hotkey: "Alt+N" }],
  ["SetEditLastExpandedHotkey", () => config.SetEditLastExpandedHotkey("Alt+E"), "set_edit_last_expanded_hotkey", { hotkey: "Alt+E" }],
  ["SetReexpandLastHotkey", () => config.SetReexpandLastHotkey("Alt+R"), "set_reexpand_last_hotkey", { hotkey: "Alt+R" }],
  ["SetToggleClipboardHotkey", () => config.SetToggleClipboardHotkey("Alt+C"), "set_toggle_clipboard_hotkey", { hotkey: "Alt+C" }],
  ["SetCaptureHotkey", () => config.SetCaptureHotkey("Alt+S"), "set_capture_hotkey", { hotkey: "Alt+S" }],
  ["SetGithubToken", () => config.SetGithubToken("t"), "set_github_token", { token: "t" }],
  ["SetGiteeToken", () => config.SetGiteeToken(""), "set_gitee_token", { token: "" }],
  ["SetAccountType", () => config.SetAccountType("github"), "set_account_type", { accountType: "github" }],
  ["SetAutoSync", () => config.SetAutoSync(false), "set_auto_sync", { autoSync: false }],
  ["SetAutoSyncSecond", () => config.SetAutoSyncSecond(30), "set_auto_sync_second", { seconds: 30 }],
  ["SetWebdavConfig", () => config.SetWebdavConfig("https://dav", "u", "p", true, "bk"), "set_webdav_config",
    { url: "https://dav", username: "u", password: "p", enabled: true, backupPath: "bk" }],
  ["RetryKeyboardInit", () => config.RetryKeyboardInit(), "retry_keyboard_init", {}],
  ["GetSetupStatus", () => config.GetSetupStatus(), "get_setup_status", {}],
  ["TakeStoreNotice", () => config.TakeStoreNotice(), "take_store_notice", {}],
  ["GetCaptureConfig", () => config.GetCaptureConfig(), "get_capture_config", {}],
  ["SetCaptureConfig", () => config.SetCaptureConfig(capture), "set_capture_config", { config: capture }],
  ["GetRootGroup", () => library.GetRootGroup(), "get_root_group", {}],
  ["CreateRootGroup", () => library.CreateRootGroup(), "create_root_group", {}],
  ["GetGroups", () => library.GetGroups(), "get_groups", {}],
  ["GetGroup", () => library.GetGroup("g1"), "get_group", { key: "g1" }],
  ["CreateGroup", () => library.CreateGroup("T", "g0"), "create_group", { title: "T", superKey: "g0" }],
  ["DeleteGroup", () => library.DeleteGroup("g1"), "delete_group", { key: "g1" }],
  ["UpdateGroupTitle", () => library.UpdateGroupTitle("g1", "T"), "update_group_title", { key: "g1", title: "T" }],
  ["UpdateGroupDescription", () => library.UpdateGroupDescription("g1", "d"), "update_group_description", { key: "g1", description: "d" }],
  ["UpdateGroupPrefix", () => library.UpdateGroupPrefix("g1", ";"), "update_group_prefix", { key: "g1", prefix: ";" }],
  ["UpdateGroupExpandIn", () => library.UpdateGroupExpandIn("g1", { type: "*", value: [] }), "update_group_expand_in",
    { key: "g1", expandIn: { type: "*", value: [] } }],
  ["UpdateGroupExpandWhen", () => library.UpdateGroupExpandWhen("g1", "w"), "update_group_expand_when", { key: "g1", expandWhen: "w" }],
  ["UpdateGroupSyncEnabled", () => library.UpdateGroupSyncEnabled("g1", false), "update_group_sync_enabled", { key: "g1", syncEnabled: false }],
  ["MoveGroup", () => library.MoveGroup("g1", "g2"), "move_group", { key: "g1", targetGroupKey: "g2" }],
  ["ReorderGroupChildren", () => library.ReorderGroupChildren("g1", ["a", "b"]), "reorder_group_children", { groupKey: "g1", childrenKeys: ["a", "b"] }],
  ["GetFile", () => library.GetFile("f1"), "get_file", { key: "f1" }],
  ["UpdateFile", () => library.UpdateFile("f1", file), "update_file", { key: "f1", file }],
  ["GetFilesBySnippet", () => library.GetFilesBySnippet(["f1"]), "get_files_by_snippet", { fileKeys: ["f1"] }],
  ["CreateFile", () => library.CreateFile("s1", { filename: "a", content: "", env: "plain", abbr: "" }), "create_file",
    { snippetKey: "s1", file: { filename: "a", content: "", env: "plain", abbr: "" } }],
  ["DeleteFileFromSnippet", () => library.DeleteFileFromSnippet("s1", "f1"), "delete_file_from_snippet", { snippetKey: "s1", fileKey: "f1" }],
  ["ReorderSnippetFiles", () => library.ReorderSnippetFiles("s1", ["f2", "f1"]), "reorder_snippet_files", { snippetKey: "s1", fileKeys: ["f2", "f1"] }],
  ["SearchSnippets", () => library.SearchSnippets("k", filter), "search_snippets", { keyword: "k", filter }],
  ["SearchSnippets without a filter", () => library.SearchSnippets("k"), "search_snippets", { keyword: "k" }],
  ["GetSnippet", () => snippet.GetSnippet("s1"), "get_snippet", { key: "s1" }],
  ["CreateSnippet", () => snippet.CreateSnippet('{"description":"d"}', "g1"), "create_snippet", { rawSnippet: '{"description":"d"}', groupId: "g1" }],
  ["DeleteSnippet", () => snippet.DeleteSnippet("s1"), "delete_snippet", { key: "s1" }],
  ["CopySnippet", () => snippet.CopySnippet("s1"), "copy_snippet", { key: "s1" }],
  ["MoveSnippet", () => snippet.MoveSnippet("s1", "g2"), "move_snippet", { key: "s1", targetGroupKey: "g2" }],
  ["UpdateSnippetDescription", () => snippet.UpdateSnippetDescription("s1", "d"), "update_snippet_description", { key: "s1", description: "d" }],
  ["RunFile", () => (runtime.RunFile as (...a: unknown[]) => Promise<string>)("f1", "clip", "sel"), "run_file", { fileKey: "f1" }],
  ["TestCustomRuntime", () => runtime.TestCustomRuntime(runtimeRecord), "test_custom_runtime", { runtime: runtimeRecord }],
  ["CheckExecutable", () => runtime.CheckExecutable("ruby"), "check_executable", { path: "ruby" }],
  ["GetPresetRuntimes", () => runtime.GetPresetRuntimes(), "get_preset_runtimes", {}],
  ["DbGet", () => data.DbGet("k"), "db_get", { key: "k" }],
  ["DeleteAllData", () => data.DeleteAllData(), "delete_all_data", {}],
  ["GetUsageStats", () => statistics.GetUsageStats(), "get_usage_stats", {}],
  ["ResetUsageStats", () => statistics.ResetUsageStats(), "reset_usage_stats", {}],
  ["SetDailyGoal", () => statistics.SetDailyGoal(30), "set_daily_goal", { goal: 30 }],
  ["GetLocalDir", () => sync.GetLocalDir(), "get_local_dir", {}],
  ["OpenLocalDir", () => sync.OpenLocalDir(), "open_local_dir", {}],
  ["TestWebdavConnection", () => sync.TestWebdavConnection(), "test_webdav_connection", {}],
  ["StartSync", () => sync.StartSync(), "start_sync", {}],
  ["ResolveWebdavConflict", () => sync.ResolveWebdavConflict("keepLocal"), "resolve_webdav_conflict", { resolution: "keepLocal" }],
  ["GetCloudUser ignores arguments", () => sync.GetCloudUser({ any: 1 }), "get_cloud_user", {}],
  ["CloudPull", () => sync.CloudPull(), "cloud_pull", {}],
  ["CloudPush", () => sync.CloudPush(), "cloud_push", {}],
  ["GetSyncLogs", () => sync.GetSyncLogs(50), "get_sync_logs", { limit: 50 }],
  ["ClearSyncLogs", () => sync.ClearSyncLogs(), "clear_sync_logs", {}],
  ["RestartAutoSync", () => sync.RestartAutoSync(), "restart_auto_sync", {}],
  ["OpenGithubOauth", () => sync.OpenGithubOauth(), "open_github_oauth", {}],
  ["OpenGiteeOauth", () => sync.OpenGiteeOauth(), "open_gitee_oauth", {}],
  ["ExchangeGithubCode", () => sync.ExchangeGithubCode("c1"), "exchange_github_code", { code: "c1" }],
  ["ExchangeGiteeCode", () => sync.ExchangeGiteeCode("c2"), "exchange_gitee_code", { code: "c2" }],
  ["history, group all", () => clipboard.getClipboardHistory(20, 40, "all", true), "get_clipboard_history",
    { limit: 20, offset: 40, group: null, favoritesOnly: true }],
  ["history, defaults", () => clipboard.getClipboardHistory(20), "get_clipboard_history",
    { limit: 20, offset: 0, group: null, favoritesOnly: false }],
  ["history, group image", () => clipboard.getClipboardHistory(20, undefined, "image"), "get_clipboard_history",
    { limit: 20, offset: 0, group: "image", favoritesOnly: false }],
  ["search, default offset", () => clipboard.searchClipboardHistory("q", 10), "search_clipboard_history", { query: "q", limit: 10, offset: 0 }],
  ["insert", () => clipboard.insertClipboardItem(item), "insert_clipboard_item", { item }],
  ["update drops undefined members", () => clipboard.updateClipboardItem("c1", { favorite: true, note: undefined, updateTime: false }),
    "update_clipboard_item", { id: "c1", favorite: true, updateTime: false }],
  ["delete", () => clipboard.deleteClipboardItem("c1"), "delete_clipboard_item", { id: "c1" }],
  ["clear", () => clipboard.clearClipboardHistory(), "clear_clipboard_history", {}],
  ["count, all", () => clipboard.getClipboardCount(), "get_clipboard_count", {}],
  ["count, favourite images", () => clipboard.getClipboardCount({ group: "image", favoritesOnly: true }), "get_clipboard_count",
    { group: "image", favoritesOnly: true }],
  ["find duplicate", () => clipboard.findDuplicateClipboard("v"), "find_duplicate_clipboard", { value: "v" }],
  ["get config", () => clipboard.getClipboardConfig(), "get_clipboard_config", {}],
  ["set config", () => clipboard.setClipboardConfig(clipboardConfig), "set_clipboard_config", { config: clipboardConfig }],
  ["cleanup", () => clipboard.cleanupClipboardHistory(500, 30), "cleanup_clipboard_history", { maxCount: 500, maxDays: 30 }],
  ["hide window", () => clipboard.hideClipboardWindow(), "hide_clipboard_window", {}],
  ["paste and hide", () => clipboard.runAndToggleClipboardWindow(), "run_and_toggle_clipboard_window", {}],
];

describe("service wrappers", () => {
  it.each(wrappers)("%s makes one call with exactly its arguments", async (_name, call, cmd, args) => {
    const calls = installRecorder(() => "result");
    await expect(call()).resolves.toBe("result");
    expect(calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ["Not found: file_id_9", () => library.GetFile("file_id_9")],
    ["invalid args `seconds` for command `set_auto_sync_second`: expected i32", () => config.SetAutoSyncSecond(1.5)],
    ["Command get_usage_stats not found", () => statistics.GetUsageStats()],
  ])("passes the failure %j to the page unchanged", async (text, call) => {
    installRecorder(() => {
      throw text;
    });
    await expect(call()).rejects.toBe(text);
  });
});

describe("file member updates", () => {
  it("reads the file, changes one member and writes the whole file back", async () => {
    const { transport } = installFakeBackend({}, { get_file: () => file, update_file: () => null });
    await library.UpdateFileAbbr("file_id_1", "new");
    expect(transport.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["get_file", { key: "file_id_1" }],
      ["update_file", { key: "file_id_1", file: { ...file, abbr: "new" } }],
    ]);
  });

  it("writes nothing and reports nothing for a file that does not exist", async () => {
    const { transport } = installFakeBackend({}, { get_file: () => null, update_file: () => null });
    await expect(library.UpdateFileContent("file_id_missing", "x")).resolves.toBeUndefined();
    expect(transport.calls.map((c) => c.cmd)).toEqual(["get_file"]);
  });
});

describe("local group search", () => {
  const group = (key: string, title: string, description = ""): Group => ({
    key, superKey: key === "root" ? "" : "root", title, isLeaf: false, children: [], description, prefix: "",
    expandIn: { type: "*", value: [] }, expandWhen: "", syncEnabled: true,
  });
  const groups = [group("root", "Snippets"), group("g1", "email replies"), group("g2", "Code", "Work EMAIL")];

  it.each([
    ["", ["root", "g1", "g2"]],
    ["EMAIL", ["g1", "g2"]],
    ["code", ["g2"]],
    ["nothing", []],
  ])("keyword %j finds %j", async (keyword, keys) => {
    installFakeBackend({}, { get_groups: () => groups });
    expect((await library.SearchGroups(keyword)).map((g) => g.key)).toEqual(keys);
  });
});

describe("app members that are not plain wrappers", () => {
  it("GetVersion answers the version record without a back-end call", async () => {
    const calls = installRecorder();
    const record = await app.GetVersion();
    expect(record.version).toBe("5.3.2");
    expect(record.date).toBe("2026-01-29");
    expect(record.changes).toHaveLength(43);
    expect(record.changes[0].type).toBe("v5.3.2(20260129)");
    expect(record.changes[0].description.en).toBe(
      "OCR textarea Cmd+A/C/V | Mosaic effect | Watermark | Copy machine ID | Windows OCR support",
    );
    expect(record.changes.at(-1)!.type).toBe("v4.0.0(20250214)");
    expect(calls).toEqual([]);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (X11; Linux x86_64)", false],
  ])("IsMacOS(%j) is %s", (ua, expected) => {
    expect(app.IsMacOS(ua)).toBe(expected);
  });

  it("ShowSettingsWindow shows and focuses the settings window when it exists", async () => {
    const { backend } = installFakeBackend();
    await app.ShowSettingsWindow();
    expect(backend.state.windowOps).toEqual([
      { command: "show", label: "settings" },
      { command: "set_focus", label: "settings" },
    ]);
  });

  it("ShowSettingsWindow does nothing when there is no settings window", async () => {
    const { backend } = installFakeBackend();
    backend.state.windows = ["main"];
    await app.ShowSettingsWindow();
    expect(backend.state.windowOps).toEqual([]);
  });

  it("SetDarkMode sets the current window's theme", async () => {
    const { backend } = installFakeBackend();
    await app.SetDarkMode(true);
    await app.SetDarkMode(false);
    expect(backend.state.windowOps).toEqual([
      { command: "set_theme", label: "main", value: "dark" },
      { command: "set_theme", label: "main", value: "light" },
    ]);
  });
});
