// The smaller shell facilities: files in the asset scope, the URL opener and
// file-manager reveal, the application log, and asset addresses.

import { invoke, transport } from "./transport";

/** Levels of the application log, as the shell numbers them. */
export const LogLevel = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevelName = keyof typeof LogLevel;

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

export const Fs = {
  exists: (path: string) => invoke<boolean>("plugin:fs|exists", { path }),
  /** The file's bytes (the shell sends them as base64). */
  readFile: async (path: string) => base64ToBytes(await invoke<string>("plugin:fs|read_file", { path })),
};

export const Opener = {
  openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }),
  revealItemInDir: (paths: string | string[]) =>
    invoke<void>("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(paths) ? paths : [paths] }),
};

export const AppLog = {
  log: (level: LogLevelName, message: string) =>
    invoke<void>("plugin:log|log", { level: LogLevel[level], message }),
};

/** An address the web view can load for a local file inside the asset scope. */
export const convertFileSrc = (path: string): string => transport().assetUrl(path);
