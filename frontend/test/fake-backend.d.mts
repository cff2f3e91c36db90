// Types of the fake back end server, for the TypeScript tests.
import type { createFakeBackend } from "./fake-table.mjs";

export function assetKey(pathname: string): string;

export function startFakeBackend(options?: {
  port?: number;
  dist?: string;
  backend?: ReturnType<typeof createFakeBackend>;
}): Promise<{
  url: string;
  token: string;
  backend: ReturnType<typeof createFakeBackend>;
  deliver(event: string, payload?: unknown, target?: string): void;
  close(): Promise<void>;
}>;
