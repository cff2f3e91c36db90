// Types of the fake back end's table, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type {
  AppEntry,
  CaptureConfig,
  ClipboardConfig,
  ClipboardItem,
  CloudSyncReport,
  Config,
  CustomRuntime,
  StoreNotice,
  SyncLog,
  UsageStats,
  WebDavSyncResult,
} from "../src/types/records";
import type { CaptureState } from "./fake-capture.mjs";
import type { ClipboardHistoryState } from "./fake-clipboard.mjs";
import type { FakeSnippet, SmallWindowState } from "./fake-small-windows.mjs";

export function defaultConfig(): Config;
export function defaultClipboardConfig(): ClipboardConfig;
export function defaultCaptureConfig(): CaptureConfig;
export function sampleUsageStats(today?: Date): UsageStats;
export function presetRuntimes(): CustomRuntime[];

export interface FakeState {
  readyAfter: number;
  healthFailures: number;
  statusCalls: number;
  healthCalls: number;
  /** Handed out once by take_store_notice. */
  storeNotice: StoreNotice | null;
  systemTheme: string;
  config: Config;
  frontendErrors: string[];
  log: { level: number; message: string }[];
  windows: string[];
  windowOps: ({ command: string; label: string } & Record<string, unknown>)[];
  clipboard: Record<string, unknown>;
  files: Map<string, string>;
  clipboardConfig: ClipboardConfig;
  history: ClipboardHistoryState;
  capture: CaptureState;
  captureConfig: CaptureConfig;
  paddleSupported: boolean;
  usageStats: UsageStats | null;
  registrations: { member: string; hotkey: string }[];
  savedFiles: { defaultName: string; content: string; filterName: string; extensions: string[] }[];
  /** Answers of save_file_dialog, first to last (an Error fails the call with its message); true when empty. */
  saveDialogAnswers: (boolean | Error)[];
  webdavResult: WebDavSyncResult;
  pullReport: CloudSyncReport;
  pushReport: CloudSyncReport;
  records: Map<string, Record<string, unknown> & { key: string }>;
  opened: string[];
  restarts: number;
  small: SmallWindowState;
  library: LibraryState;
}

/** The library's own part of the state (fake-library.mjs); its records are `records`. */
export interface LibraryState {
  counter: number;
  clock: number;
  syncLogs: SyncLog[];
  apps: AppEntry[];
  keyboard: { access: boolean; running: boolean; retries: number; startOnRetry: number };
}

export interface LibraryOptions {
  syncLogs?: SyncLog[];
  apps?: AppEntry[];
  keyboard?: Partial<LibraryState["keyboard"]>;
}

export function createFakeBackend(options?: {
  readyAfter?: number;
  healthFailures?: number;
  storeNotice?: StoreNotice | null;
  systemTheme?: string;
  config?: Partial<Config>;
  files?: Record<string, string>;
  clipboardConfig?: Partial<ClipboardConfig>;
  /** Seeds the history with this many sample items (fake-clipboard.mjs). */
  clipboardCount?: number;
  clipboardItems?: ClipboardItem[];
  captureConfig?: CaptureConfig;
  paddleSupported?: boolean;
  usageStats?: UsageStats | null;
  snippets?: FakeSnippet[];
  library?: LibraryOptions;
}): {
  state: FakeState;
  table: FakeTable;
  /** Opens a fill-in form as the back end does; `emit` delivers the event (to "fillin"). */
  openFillIn(
    emit: (event: string, payload: unknown, target?: string) => void,
    content: string,
    env: string,
    copyOnly: boolean,
  ): FillInRequestPayload;
};

export interface FillInRequestPayload {
  requestId: string;
  content: string;
  env: string;
  variables: Record<string, unknown>[];
}
