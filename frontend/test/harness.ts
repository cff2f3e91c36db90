// Test helpers: a page wired to the fake back end through the fake transport.

import { createFakeTransport, FakeHub, type FakeTable, type FakeTransport } from "../src/bridge/fake";
import { setTransport } from "../src/bridge/transport";
import { resetShellWait } from "../src/services/appService";
import { createFakeBackend } from "./fake-table.mjs";

export type FakeBackend = ReturnType<typeof createFakeBackend>;

export interface Harness {
  backend: FakeBackend;
  transport: FakeTransport;
  hub: FakeHub;
}

/** Installs a fresh fake back end as this page's transport; `extra` adds or replaces commands. */
export function installFakeBackend(
  options: Parameters<typeof createFakeBackend>[0] = {},
  extra: FakeTable = {},
  label = "main",
): Harness {
  resetShellWait();
  const backend = createFakeBackend(options);
  const hub = new FakeHub();
  const transport = createFakeTransport({ table: { ...(backend.table as FakeTable), ...extra }, label, hub });
  setTransport(transport);
  return { backend, transport, hub };
}

/** A transport whose every command answers `answer` and records the call. */
export function installRecorder(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const table = new Proxy({} as FakeTable, {
    get: (_target, cmd) =>
      typeof cmd === "string"
        ? (args: Record<string, unknown>) => {
            calls.push({ cmd, args });
            return answer(cmd, args);
          }
        : undefined,
  });
  setTransport(createFakeTransport({ table }));
  return calls;
}
