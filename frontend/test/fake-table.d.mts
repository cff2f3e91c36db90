// Types of the fake back end's table, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type { Config } from "../src/types/records";

export function defaultConfig(): Config;

export interface FakeState {
  readyAfter: number;
  healthFailures: number;
  statusCalls: number;
  healthCalls: number;
  systemTheme: string;
  config: Config;
  frontendErrors: string[];
  log: { level: number; message: string }[];
  windows: string[];
  windowOps: ({ command: string; label: string } & Record<string, unknown>)[];
  clipboard: Record<string, unknown>;
  files: Map<string, string>;
}

export function createFakeBackend(options?: {
  readyAfter?: number;
  healthFailures?: number;
  systemTheme?: string;
  config?: Partial<Config>;
  files?: Record<string, string>;
}): { state: FakeState; table: FakeTable };
