// Types of the small windows' fake commands, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type { File } from "../src/types/records";

export interface FakeSnippet {
  key: string;
  description: string;
  /** A file with only a key does not exist; `valid` 0 is deleted. */
  files: ({ key: string } & Partial<File>)[];
}

export interface SmallWindowState {
  searchHeights: number[];
  searchRuns: { cmd: string; fileKey?: string }[];
  fillinPending: Map<string, { content: string; env: string; copyOnly: boolean }>;
  fillinAnswers: { cmd: string; requestId: string; variables?: Record<string, unknown>[] }[];
  nextFillIn: number;
  toast: { status: string; action: string } | null;
}

export function parseVariables(content: string): Record<string, unknown>[];
export function seedSnippets(records: Map<string, Record<string, unknown>>, rootKey: string, snippets: FakeSnippet[]): void;
export function smallWindowState(): SmallWindowState;
export function smallWindowCommands(state: { small: SmallWindowState; records: Map<string, Record<string, unknown>> }): {
  table: FakeTable;
  openFillIn(emit: (event: string, payload: unknown, target?: string) => void, content: string, env: string, copyOnly: boolean): unknown;
};
