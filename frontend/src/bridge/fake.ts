// The fake transport: an in-process command table for unit tests. Several
// fake windows share one FakeHub, which carries events between them like the
// shell does (asynchronously, to all windows or to one label).

import { Listeners } from "./listeners";
import type { Transport, Unlisten } from "./transport";

export interface FakeContext {
  /** Label of the calling window. */
  label: string;
  /** Sends an event as the back end would: to every window, or to `target` only. */
  emit(event: string, payload?: unknown, target?: string): void;
}

/** A command handler: returns the result or throws the error text. */
export type FakeHandler = (args: Record<string, unknown>, ctx: FakeContext) => unknown;
export type FakeTable = Record<string, FakeHandler>;

export class FakeHub {
  private readonly windows = new Map<string, Set<Listeners>>();

  attach(label: string, listeners: Listeners): void {
    let set = this.windows.get(label);
    if (!set) this.windows.set(label, (set = new Set()));
    set.add(listeners);
  }

  deliver(event: string, payload: unknown, target?: string): void {
    for (const [label, set] of this.windows) {
      if (target !== undefined && label !== target) continue;
      for (const listeners of set) queueMicrotask(() => listeners.deliver(event, payload));
    }
  }
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  label: string;
}

export interface FakeTransport extends Transport {
  /** Every call made through this transport, in order. */
  readonly calls: FakeCall[];
}

export function createFakeTransport(options: {
  table: FakeTable;
  label?: string;
  hub?: FakeHub;
}): FakeTransport {
  const label = options.label ?? "main";
  const hub = options.hub ?? new FakeHub();
  const listeners = new Listeners();
  hub.attach(label, listeners);
  const ctx: FakeContext = { label, emit: (event, payload, target) => hub.deliver(event, payload ?? null, target) };
  const calls: FakeCall[] = [];
  return {
    label,
    calls,
    invoke(cmd, args) {
      calls.push({ cmd, args, label });
      const handler = options.table[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      return Promise.resolve().then(() => handler(args, ctx) ?? null);
    },
    async listen(event, handler): Promise<Unlisten> {
      return listeners.add(event, handler);
    },
    async emit(event, payload) {
      hub.deliver(event, payload ?? null);
    },
    async emitTo(target, event, payload) {
      hub.deliver(event, payload ?? null, target);
    },
    assetUrl: (path) => `fake-asset://${encodeURIComponent(path)}`,
  };
}
