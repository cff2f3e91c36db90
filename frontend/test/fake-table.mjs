// The fake back end's command table, shared by the unit tests (through the fake
// transport) and by fake-backend.mjs (through the loopback endpoints). Plain
// JavaScript so that Node runs it as it is. Handlers return the result or
// throw the error text, as the back end's commands do.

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

/**
 * A fresh fake back end.
 * options.readyAfter: how many `get_setup_status` answers say not ready first
 * (Infinity: never ready). options.healthFailures: how many `health_check`
 * calls fail first.
 */
export function createFakeBackend(options = {}) {
  const state = {
    readyAfter: options.readyAfter ?? 0,
    healthFailures: options.healthFailures ?? 0,
    statusCalls: 0,
    healthCalls: 0,
    systemTheme: options.systemTheme ?? "light",
    config: { ...defaultConfig(), ...(options.config ?? {}) },
    frontendErrors: [],
    log: [],
    windows: ["main", "settings", "search", "fillin", "clipboard"],
    windowOps: [],
    clipboard: {},
    /** path -> base64 bytes */
    files: new Map(Object.entries(options.files ?? {})),
  };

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

  const table = {
    get_setup_status: () => ({ backendReady: ++state.statusCalls > state.readyAfter }),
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
    "plugin:window|close": windowOp("close"),
    "plugin:window|start_dragging": windowOp("start_dragging"),
    "plugin:clipboard-x|start_listening": () => null,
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
    "plugin:fs|exists": ({ path }) => state.files.has(path),
    "plugin:fs|read_file": ({ path }) => {
      if (!state.files.has(path)) throw `failed to open file at path: ${path}`;
      return state.files.get(path);
    },
  };

  return { state, table };
}
