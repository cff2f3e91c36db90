// A stand-in for the web view's Worker in jsdom that runs a page's real
// inline worker script: the Blob handed to URL.createObjectURL is read back
// and evaluated with a `self` of its own. Messages are delivered one at a
// time in arrival order, copied as postMessage copies them (buffers in the
// transfer list are moved, leaving the sender's detached).
import { vi } from "vitest";

export interface ScriptWorkers {
  /** Workers created so far. */
  created: unknown[];
  /** Removes the stand-ins (call from afterEach). */
  restore: () => void;
}

export function installScriptWorker(): ScriptWorkers {
  const blobs = new Map<string, Blob>();
  let counter = 0;
  const created: unknown[] = [];
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:test/${++counter}`;
    blobs.set(url, blob);
    return url;
  };
  class ScriptWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    private ready: Promise<(data: unknown) => void>;
    private queue: Promise<void> = Promise.resolve();
    constructor(url: string) {
      created.push(this);
      this.ready = blobs.get(url)!.text().then((source) => {
        const self: {
          onmessage?: (event: { data: unknown }) => unknown;
          postMessage: (data: unknown, transfer?: Transferable[]) => void;
        } = {
          postMessage: (data, transfer: Transferable[] = []) =>
            this.onmessage?.({ data: structuredClone(data, { transfer }) }),
        };
        new Function("self", source)(self);
        return (data: unknown) => void self.onmessage!({ data });
      });
    }
    postMessage(data: unknown, transfer: Transferable[] = []) {
      const copy = structuredClone(data, { transfer });
      this.queue = this.queue.then(async () => (await this.ready)(copy));
    }
    terminate() {}
  }
  vi.stubGlobal("Worker", ScriptWorker);
  return {
    created,
    restore: () => {
      vi.unstubAllGlobals();
      delete (URL as { createObjectURL?: unknown }).createObjectURL;
    },
  };
}
