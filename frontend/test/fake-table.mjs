// The fake back end's command table, shared by the unit tests (through the fake
// transport) and by fake-backend.mjs (through the loopback endpoints). Plain
// JavaScript so that Node runs it as it is. Handlers return the result or
// throw the error text, as the back end's commands do.

import { createLibraryState, libraryCommands } from "./fake-library.mjs";
import { clipboardCommands, clipboardState } from "./fake-clipboard.mjs";
import { captureCommands, captureState } from "./fake-capture.mjs";
import { seedSnippets, smallWindowCommands, smallWindowState } from "./fake-small-windows.mjs";

/** The settings record with the back end's defaults. */
export function defaultConfig() {
  return {
    language: "en",
    enableShortcut: true,
    enableSound: true,
    enableNeedTriggerKey: false,
    triggerKeys: ["spacebar"],
    triggerMatchType: "right",
    autostart: true,
    minimize: false,
    accountType: "local",
    githubToken: "",
    giteeToken: "",
    autoSync: true,
    autoSyncSecond: 15,
    webdavEnabled: false,
    webdavUrl: "",
    webdavUsername: "",
    webdavPassword: "",
    webdavBackupPath: "",
    dailyGoal: 20,
    customRuntimes: [],
    ocrModelConfig: { modelsDir: "models", autoDownload: true, paddleModelVersion: "server" },
    toggleMainWindowHotkey: "Alt+Shift+H",
    toggleAppHotkey: "Alt+Shift+T",
    toggleSearchHotkey: "Alt+Shift+F",
    toggleClipboardHotkey: "Alt+Shift+C",
    captureHotkey: "Alt+Shift+S",
    createFromClipboardHotkey: "Alt+Shift+V",
    createSnippetHotkey: "Alt+Shift+N",
    editLastExpandedHotkey: "Alt+Shift+E",
    reexpandLastHotkey: "Alt+Shift+R",
  };
}

/** The clipboard history settings with the back end's defaults. */
export function defaultClipboardConfig() {
  return {
    enabled: true,
    autoPaste: "single",
    copyPlain: false,
    pastePlain: false,
    autoSort: true,
    maxCount: 500,
    duration: 30,
    position: "cursor",
    maxSize: 50,
  };
}

/** The capture settings with the back end's defaults. */
export function defaultCaptureConfig() {
  return {
    colorPicker: { defaultFormat: "hex" },
    pin: { alwaysOnTop: true, showToolbarOnHover: true },
    ocrProvider: "auto",
  };
}

const ACHIEVEMENT_IDS = [
  "first_steps", "century", "expert", "master", "legend", "godlike",
  "streak_3", "streak_7", "streak_30", "streak_100", "chars_1k", "chars_10k", "chars_100k",
];

/** Usage statistics as the back end reports them: a few days of use, no achievement yet but the first. */
export function sampleUsageStats(today = new Date()) {
  const day = (ago) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ago);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  return {
    total_expansions: 12,
    total_chars_saved: 1500,
    today_expansions: 5,
    week_expansions: 9,
    month_expansions: 12,
    streak: 2,
    last_used: null,
    top_snippets: [
      { abbr: "sig", count: 7 },
      { abbr: "addr", count: 5 },
    ],
    daily_trend: [
      { date: day(1), count: 7, chars_saved: 900 },
      { date: day(0), count: 5, chars_saved: 600 },
    ],
    achievements: ACHIEVEMENT_IDS.map((id, i) => ({
      id,
      name: id,
      description: id,
      unlocked: i === 0,
      unlocked_at: i === 0 ? "2026-01-29T10:00:00+00:00" : null,
      icon: "🏅",
    })),
  };
}

/** The script runtimes the back end offers as presets. */
export function presetRuntimes() {
  const preset = (id, name, executable, args, fileExtension, executeMode = "inline") => ({
    id, name, executable, args, fileExtension, executeMode,
  });
  return [
    preset("ruby", "Ruby", "ruby", ["-e", "{code}"], "rb"),
    preset("php", "PHP", "php", ["-r", "{code}"], "php"),
    preset("perl", "Perl", "perl", ["-e", "{code}"], "pl"),
    preset("lua", "Lua", "lua", ["-e", "{code}"], "lua"),
    preset("go", "Go", "go", ["run", "{file}"], "go", "file"),
    preset("r", "R", "Rscript", ["-e", "{code}"], "r"),
    preset("rust", "Rust", "rust-script", ["{file}"], "rs", "file"),
    preset("swift", "Swift", "swift", ["{file}"], "swift", "file"),
  ];
}

const ROOT_PREFIX = "group_root_id_";

/**
 * A fresh fake back end.
 * options.readyAfter: how many `get_setup_status` answers say not ready first
 * (Infinity: never ready). options.healthFailures: how many `health_check`
 * calls fail first. options.library: the library's sync log, applications
 * and keyboard service (see fake-library.mjs). options.storeNotice: the
 * notice of a start-up that salvaged the store, handed out once.
 */
export function createFakeBackend(options = {}) {
  const state = {
    readyAfter: options.readyAfter ?? 0,
    healthFailures: options.healthFailures ?? 0,
    statusCalls: 0,
    healthCalls: 0,
    storeNotice: options.storeNotice ?? null,
    systemTheme: options.systemTheme ?? "light",
    config: { ...defaultConfig(), ...(options.config ?? {}) },
    frontendErrors: [],
    log: [],
    windows: ["main", "settings", "search", "fillin", "clipboard"],
    windowOps: [],
    clipboard: {},
    /** path -> base64 bytes */
    files: new Map(Object.entries(options.files ?? {})),
    clipboardConfig: { ...defaultClipboardConfig(), ...(options.clipboardConfig ?? {}) },
    /** The clipboard history (fake-clipboard.mjs); options.clipboardItems or options.clipboardCount seed it. */
    history: clipboardState(options),
    captureConfig: structuredClone(options.captureConfig ?? defaultCaptureConfig()),
    /** The capture session, its windows and images (fake-capture.mjs). */
    capture: captureState(),
    paddleSupported: options.paddleSupported ?? true,
    usageStats: options.usageStats === undefined ? sampleUsageStats() : options.usageStats,
    /** The hotkeys registered by the setters, in order: {member, hotkey}. */
    registrations: [],
    /** What save_file_dialog wrote: {defaultName, content, filterName, extensions}. */
    savedFiles: [],
    /** Answers of save_file_dialog, first to last; true when empty. */
    saveDialogAnswers: [],
    /** Answer of start_sync and resolve_webdav_conflict. */
    webdavResult: { success: true, action: "upload", message: "", timestamp: "", localTime: null, remoteTime: null },
    /** Answers of cloud_pull and cloud_push for a signed-in account (a local one is refused). */
    pullReport: { success: true, action: "pull", message: "", stats: { created: 0, updated: 0, deleted: 0, failed: 0 }, timestamp: "" },
    pushReport: {
      success: true,
      action: "push",
      message: "Push completed: 0 created, 0 updated, 0 deleted, 0 failed",
      stats: { created: 0, updated: 0, deleted: 0, failed: 0 },
      timestamp: "",
    },
    /** Library records by key: groups (root groups under "group_root_id_" + account type), snippets, files. */
    records: new Map(),
    opened: [],
    restarts: 0,
    /** The search window's calls, the fill-in requests and the toast of the small windows. */
    small: smallWindowState(),
    /** The rest of the library: sync log, applications, keyboard service, key counter and clock. */
    library: createLibraryState(options.library),
  };
  const rootKey = () => ROOT_PREFIX + state.config.accountType;
  const ensureRoot = () => {
    if (!state.records.has(rootKey())) {
      state.records.set(rootKey(), {
        key: rootKey(), superKey: "", title: "Snippets", isLeaf: false, children: [], description: "", prefix: "",
        expandIn: { type: "*", value: [] }, expandWhen: null, syncEnabled: true,
      });
    }
    return rootKey();
  };
  ensureRoot();
  seedSnippets(state.records, rootKey(), options.snippets ?? []);
  const small = smallWindowCommands(state);

  const windowOp = (command) => (args) => {
    if (!state.windows.includes(args.label)) throw `window not found: ${args.label}`;
    state.windowOps.push({ command, ...args });
    return null;
  };
  const has = (format) => () => state.clipboard[format] !== undefined;
  const read = (format) => () => {
    if (state.clipboard[format] === undefined) throw `clipboard holds no ${format}`;
    return state.clipboard[format];
  };

  const setMember = (member, arg) => (args) => {
    state.config[member] = args[arg];
    return null;
  };
  const setHotkey = (member) => ({ hotkey }) => {
    state.config[member] = hotkey;
    state.registrations.push({ member, hotkey });
    return null;
  };

  const table = {
    get_setup_status: () => ({ backendReady: ++state.statusCalls > state.readyAfter }),
    take_store_notice: () => {
      const notice = state.storeNotice;
      state.storeNotice = null;
      return notice;
    },
    health_check: () => {
      state.healthCalls++;
      if (state.healthFailures > 0) {
        state.healthFailures--;
        throw "state not managed";
      }
      return null;
    },
    get_current_version: () => "5.3.2",
    get_system_theme: () => state.systemTheme,
    get_config: () => structuredClone(state.config),
    set_config: ({ config }) => {
      state.config = structuredClone(config);
      return null;
    },
    write_frontend_error: ({ error }) => {
      state.frontendErrors.push(error);
      return null;
    },
    "plugin:log|log": ({ level, message }) => {
      state.log.push({ level, message });
      return null;
    },
    "plugin:window|get_all_windows": () => [...state.windows],
    "plugin:window|show": windowOp("show"),
    "plugin:window|hide": windowOp("hide"),
    "plugin:window|set_focus": windowOp("set_focus"),
    "plugin:window|set_theme": windowOp("set_theme"),
    "plugin:window|set_title": windowOp("set_title"),
    "plugin:window|set_size": windowOp("set_size"),
    "plugin:window|set_position": windowOp("set_position"),
    "plugin:window|close": windowOp("close"),
    "plugin:window|start_dragging": windowOp("start_dragging"),
    "plugin:clipboard-x|start_listening": () => null,
    "plugin:clipboard-x|has_own_mark": has("ownMark"),
    "plugin:clipboard-x|has_text": has("text"),
    "plugin:clipboard-x|read_text": read("text"),
    "plugin:clipboard-x|has_rtf": has("rtf"),
    "plugin:clipboard-x|read_rtf": read("rtf"),
    "plugin:clipboard-x|has_html": has("html"),
    "plugin:clipboard-x|read_html": read("html"),
    "plugin:clipboard-x|has_image": has("image"),
    "plugin:clipboard-x|read_image": read("image"),
    "plugin:clipboard-x|has_files": has("files"),
    "plugin:clipboard-x|read_files": read("files"),
    "plugin:opener|open_url": ({ url }) => {
      state.opened.push(url);
      return null;
    },
    "plugin:fs|exists": ({ path }) => state.files.has(path),
    "plugin:fs|read_file": ({ path }) => {
      if (!state.files.has(path)) throw `failed to open file at path: ${path}`;
      return state.files.get(path);
    },
  };

  Object.assign(table, {
    // Settings setters: each stores its member.
    set_language: setMember("language", "language"),
    set_minimize: setMember("minimize", "minimize"),
    set_autostart: setMember("autostart", "autostart"),
    set_enable_shortcut: setMember("enableShortcut", "enable"),
    set_enable_sound: setMember("enableSound", "enable"),
    set_enable_need_trigger_key: setMember("enableNeedTriggerKey", "enable"),
    set_trigger_keys: setMember("triggerKeys", "keys"),
    set_trigger_match_type: setMember("triggerMatchType", "matchType"),
    set_daily_goal: setMember("dailyGoal", "goal"),
    set_auto_sync: setMember("autoSync", "autoSync"),
    set_auto_sync_second: setMember("autoSyncSecond", "seconds"),
    set_github_token: setMember("githubToken", "token"),
    set_gitee_token: setMember("giteeToken", "token"),
    set_account_type: ({ accountType }) => {
      state.config.accountType = accountType;
      ensureRoot();
      return null;
    },
    set_webdav_config: ({ url, username, password, enabled, backupPath }) => {
      Object.assign(state.config, {
        webdavUrl: url, webdavUsername: username, webdavPassword: password, webdavEnabled: enabled, webdavBackupPath: backupPath,
      });
      return null;
    },
    set_toggle_main_window_hotkey: setHotkey("toggleMainWindowHotkey"),
    set_toggle_app_hotkey: setHotkey("toggleAppHotkey"),
    set_toggle_search_hotkey: setHotkey("toggleSearchHotkey"),
    set_toggle_clipboard_hotkey: setHotkey("toggleClipboardHotkey"),
    set_capture_hotkey: setHotkey("captureHotkey"),
    set_create_from_clipboard_hotkey: setHotkey("createFromClipboardHotkey"),
    set_create_snippet_hotkey: setHotkey("createSnippetHotkey"),
    set_edit_last_expanded_hotkey: setHotkey("editLastExpandedHotkey"),
    set_reexpand_last_hotkey: setHotkey("reexpandLastHotkey"),

    // Clipboard history settings and clean-up.
    get_clipboard_config: () => structuredClone(state.clipboardConfig),
    set_clipboard_config: ({ config }) => {
      state.clipboardConfig = structuredClone(config);
      return null;
    },
    cleanup_clipboard_history: () => 0,

    // Capture settings and text recognition.
    get_capture_config: () => structuredClone(state.captureConfig),
    set_capture_config: ({ config }) => {
      state.captureConfig = structuredClone(config);
      return null;
    },
    is_paddle_ocr_supported: () => state.paddleSupported,
    download_ocr_models: () => "Models downloaded successfully",
    open_ocr_models_dir: () => null,

    // Statistics.
    get_usage_stats: () => structuredClone(state.usageStats),
    reset_usage_stats: () => {
      state.usageStats = { ...sampleUsageStats(), total_expansions: 0, total_chars_saved: 0, today_expansions: 0,
        week_expansions: 0, month_expansions: 0, streak: 0, top_snippets: [], daily_trend: [] };
      return null;
    },

    // Script runtimes.
    get_preset_runtimes: () => presetRuntimes(),
    test_custom_runtime: ({ runtime }) => `Hello from ${runtime.name}`,
    check_executable: ({ path }) => `/usr/bin/${path}`,

    // Application, data and updates.
    get_local_dir: () => "/home/user/.local/share/com.mirabelquill",
    get_path_info: () => ({
      appDataDir: "/home/user/.local/share/com.mirabelquill",
      dbPath: "/home/user/.local/share/com.mirabelquill/db",
      logPath: "/home/user/.local/state/com.mirabelquill.pro/logs",
      systemDataDir: "/home/user/.local/share",
      systemLocalDataDir: "/home/user/.local/share",
      os: "linux",
    }),
    open_local_dir: () => null,
    save_file_dialog: (args) => {
      const answer = state.saveDialogAnswers.length ? state.saveDialogAnswers.shift() : true;
      if (answer instanceof Error) throw answer.message;
      if (answer) state.savedFiles.push(structuredClone(args));
      return answer;
    },
    delete_all_data: () => {
      for (const key of [...state.records.keys()]) state.records.delete(key);
      ensureRoot();
      return null;
    },
    reset_app: () => null,
    restart_app: () => {
      state.restarts++;
      return null;
    },
    check_for_update: () => [false, "", ""],
    download_and_install_update: () => null,

    // Sync and sign-in.
    test_webdav_connection: () => true,
    start_sync: () => structuredClone(state.webdavResult),
    resolve_webdav_conflict: () => structuredClone(state.webdavResult),
    get_cloud_user: () => ({ login: "octo" }),
    cloud_pull: () => structuredClone(state.pullReport),
    cloud_push: () => {
      if (state.config.accountType === "local") throw "Invalid account type: local account doesn't support cloud sync";
      return structuredClone(state.pushReport);
    },
    restart_auto_sync: () => null,
    open_github_oauth: () => null,
    open_gitee_oauth: () => null,
    exchange_github_code: ({ code }) => {
      state.config.githubToken = `token-for-${code}`;
      return state.config.githubToken;
    },
    exchange_gitee_code: ({ code }) => {
      state.config.giteeToken = `token-for-${code}`;
      return state.config.giteeToken;
    },
  });

  // The library's tree by the back end's rules (fake-library.mjs).
  Object.assign(table, libraryCommands(state));
  Object.assign(table, small.table);
  Object.assign(table, clipboardCommands(state));
  Object.assign(table, captureCommands(state));
  return { state, table, openFillIn: small.openFillIn };
}
