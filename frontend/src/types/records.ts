// The back end's records as the front end sees them (camelCase JSON unless the
// record is a sync, statistics or OCR one). Members a page does not use may be
// absent here; records written back whole keep every member they were read with.

export type AccountType = "local" | "github" | "gitee";

export interface OcrModelConfig {
  modelsDir: string;
  autoDownload: boolean;
  paddleModelVersion: "server" | "mobile";
  [member: string]: unknown;
}

export interface CustomRuntime {
  id: string;
  name: string;
  executable: string;
  /** May hold the placeholders "{code}" and "{file}". */
  args: string[];
  fileExtension?: string;
  executeMode: "inline" | "file";
  wrapperTemplate?: string;
  enabled: boolean;
}

/** The settings record. Members this front end does not know travel back unchanged. */
export interface Config {
  language: string;
  enableShortcut: boolean;
  enableSound: boolean;
  enableNeedTriggerKey: boolean;
  triggerKeys: string[];
  triggerMatchType: "left" | "right";
  autostart: boolean;
  minimize: boolean;
  accountType: AccountType;
  githubToken: string;
  giteeToken: string;
  autoSync: boolean;
  autoSyncSecond: number;
  webdavEnabled: boolean;
  webdavUrl: string;
  webdavUsername: string;
  webdavPassword: string;
  webdavBackupPath: string;
  dailyGoal: number;
  customRuntimes: CustomRuntime[];
  ocrModelConfig: OcrModelConfig;
  toggleMainWindowHotkey: string;
  toggleAppHotkey: string;
  toggleSearchHotkey: string;
  toggleClipboardHotkey: string;
  captureHotkey: string;
  createFromClipboardHotkey: string;
  createSnippetHotkey: string;
  editLastExpandedHotkey: string;
  reexpandLastHotkey: string;
  /** Opens the settings window from any window; unset means no such hotkey. */
  toggleSettingsHotkey?: string;
  [member: string]: unknown;
}

export type ColorFormat = "hex" | "rgb" | "hsl" | "oklch";
export type OcrProvider = "auto" | "macOS" | "windows" | "tesseract" | "paddle";

export interface CaptureConfig {
  colorPicker: { defaultFormat: ColorFormat };
  pin: { alwaysOnTop: boolean; showToolbarOnHover: boolean };
  ocrProvider: OcrProvider;
  [member: string]: unknown;
}

export interface ClipboardConfig {
  enabled: boolean;
  autoPaste: "single" | "double";
  copyPlain: boolean;
  pastePlain: boolean;
  autoSort: boolean;
  maxCount: number;
  /** Days. */
  duration: number;
  /** "cursor", "center", or "remember" (where it was). */
  position: "cursor" | "center" | "remember";
  /** In units of 1,048,576 bytes. */
  maxSize: number;
  [member: string]: unknown;
}

export type ClipboardItemType = "text" | "html" | "rtf" | "image" | "files";
export type ClipboardGroup = "text" | "image" | "files";
export type ClipboardSubtype = "url" | "email" | "color" | "path";

export interface ClipboardItem {
  id: string;
  type: ClipboardItemType;
  /** Text, HTML, RTF, an image source, or a JSON list of paths. */
  value: string;
  search: string;
  group: ClipboardGroup;
  favorite: boolean;
  /** RFC 3339. */
  createTime: string;
  hash: string;
  subtype?: ClipboardSubtype;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  note?: string;
  path?: string;
}

export interface ExpandIn {
  type: string;
  value: string[];
}

export interface Group {
  key: string;
  /** Empty for a root group. */
  superKey: string;
  title: string;
  isLeaf: boolean;
  children: string[];
  description: string;
  prefix: string;
  expandIn: ExpandIn;
  expandWhen: string;
  syncEnabled: boolean;
}

export interface Snippet {
  key: string;
  gid?: string;
  superKey: string;
  description: string;
  files: string[];
  createdat: string;
  updatedat: string;
  public: boolean;
  /** 0 synced, 1 new, 2 modified, 3 deleted. */
  flag: number;
  rawurl?: string;
}

/** One file of a snippet (the record the back end calls `File`). */
export interface File {
  key: string;
  superKey: string;
  filename: string;
  type?: string;
  language?: string;
  size?: string;
  content: string;
  env: string;
  abbr: string;
  abbrMatch?: string;
  /** 1 live, 0 deleted locally and waiting for the push. */
  valid: number;
}

/** What `create_file` takes for a new file. */
export interface NewFile {
  filename: string;
  content: string;
  env: string;
  abbr: string;
}

export interface SearchFilter {
  scope: string[];
  includeFiles: string;
  excludeFiles: string;
  ignoreCase: boolean;
}

export interface SyncStats {
  created: number;
  updated: number;
  deleted: number;
  failed: number;
}

export interface CloudSyncReport {
  success: boolean;
  action: string;
  message: string;
  stats: SyncStats;
  timestamp: string;
}

export interface ConflictInfo {
  localTimestamp: number;
  remoteTimestamp: number;
  localMachineId: string;
  remoteMachineId: string;
  localChecksum: string;
  remoteChecksum: string;
}

export interface WebDavSyncResult {
  success: boolean;
  action: string;
  message: string;
  timestamp: string;
  localTime: number | null;
  remoteTime: number | null;
  conflict?: ConflictInfo;
}

export type ConflictResolution = "keepLocal" | "keepRemote" | "merge";

export interface SyncLog {
  id: string;
  /** Unix milliseconds. */
  timestamp: number;
  action: string;
  status: string;
  message: string;
  details: SyncStats & { conflicts: unknown[] };
}

export interface CloudUser {
  login: string;
  email?: string | null;
  avatar_url?: string | null;
}
export type GitHubUser = CloudUser;
export type GiteeUser = CloudUser;

export interface Achievement {
  id: string;
  name: string;
  description: string;
  unlocked: boolean;
  unlocked_at: string | null;
  icon: string;
}

export interface UsageStats {
  total_expansions: number;
  total_chars_saved: number;
  today_expansions: number;
  week_expansions: number;
  month_expansions: number;
  streak: number;
  last_used?: string | null;
  top_snippets: { abbr: string; count: number }[];
  daily_trend: { date: string; count: number; chars_saved: number }[];
  achievements: Achievement[];
}

export interface AppEntry {
  name: string;
  path: string;
  icon?: { image_data: string } | null;
}

export interface PathInfo {
  appDataDir: string;
  dbPath: string;
  logPath: string;
  systemDataDir: string;
  systemLocalDataDir: string;
  os: string;
}

export interface SetupStatus {
  backendReady: boolean;
}

/**
 * Damage in the store, told once: "salvaged" by a start-up that set the damaged folder aside and salvaged it;
 * "repair-at-next-start" when an operation met damage that the next start repairs; "damaged" when that repair
 * could not be prepared (the summary says why).
 */
export interface StoreNotice {
  kind: "salvaged" | "repair-at-next-start" | "damaged";
  damagedPath: string;
  keysKept: number;
  /** Nothing was left out. */
  lossless: boolean;
  summary: string;
}

/** [available, new version, release notes]. */
export type UpdateCheck = [boolean, string, string];

export interface FillInVariable {
  varType: string;
  raw: string;
  start: number;
  end: number;
  row: number;
  colStart: number;
  colEnd: number;
  name: string;
  default: string | null;
  width: number | null;
  rows: number | null;
  isCheck: boolean | null;
  options: string[] | null;
  info: string | null;
  format: string | null;
  lang: string | null;
  calc: number | null;
  key: string | null;
  modifiers: string[] | null;
  value: string | null;
}

export interface FillInRequest {
  requestId: string;
  content: string;
  env: string;
  variables: FillInVariable[];
}

export interface ToastState {
  status: string;
  action: string;
}
