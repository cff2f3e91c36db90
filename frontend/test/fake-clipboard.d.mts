// Types of the fake clipboard history, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type { ClipboardItem } from "../src/types/records";

export interface ClipboardHistoryState {
  /** Newest first. */
  items: ClipboardItem[];
  writes: ({ format: string } & Record<string, unknown>)[];
  windowCalls: ({ command: string } & Record<string, unknown>)[];
  alwaysOnTop: boolean;
  insertSeq: number;
}

export function sampleClipboardItems(count: number, start?: number): ClipboardItem[];
export function clipboardState(options?: { clipboardItems?: ClipboardItem[]; clipboardCount?: number }): ClipboardHistoryState;
export function clipboardCommands(state: unknown): FakeTable;
