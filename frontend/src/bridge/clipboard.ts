// The shell's clipboard facility ("plugin:clipboard-x|" commands) and its
// change notification. Formats the service reads and writes; see BRIDGE.md.

import { invoke, transport, type Unlisten } from "./transport";

/** What the facility answers for an image: the file it wrote, and its size. */
export interface ClipboardImage {
  path: string;
  size: number;
  width?: number;
  height?: number;
  [member: string]: unknown;
}

/** What the facility answers for a file list. */
export interface ClipboardFiles {
  paths: string[];
  size: number;
}

const call = <T = void>(command: string, args?: Record<string, unknown>) =>
  invoke<T>(`plugin:clipboard-x|${command}`, args);

export const ClipboardFacility = {
  startListening: () => call("start_listening"),
  /** Whether the clipboard holds a write of this program that no history is to record (see BRIDGE.md). */
  hasOwnMark: () => call<boolean>("has_own_mark"),
  hasText: () => call<boolean>("has_text"),
  readText: () => call<string>("read_text"),
  hasRtf: () => call<boolean>("has_rtf"),
  readRtf: () => call<string>("read_rtf"),
  hasHtml: () => call<boolean>("has_html"),
  readHtml: () => call<string>("read_html"),
  hasImage: () => call<boolean>("has_image"),
  readImage: () => call<ClipboardImage>("read_image"),
  hasFiles: () => call<boolean>("has_files"),
  readFiles: () => call<ClipboardFiles>("read_files"),
  writeText: (text: string) => call("write_text", { text }),
  writeRtf: (rtf: string, text: string) => call("write_rtf", { rtf, text }),
  writeHtml: (html: string, text: string) => call("write_html", { html, text }),
  /** One of the two: a file path, or base64 image data. */
  writeImage: (image: { path: string } | { base64: string }) => call("write_image", image),
  writeFiles: (paths: string[]) => call("write_files", { paths }),
  /** The clipboard changed; the event carries no payload. */
  onChange: (handler: () => void): Promise<Unlisten> =>
    transport().listen("clipboard://changed", () => handler()),
};
