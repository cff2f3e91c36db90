// The native transport: the global that the shell's initialisation script
// puts into every page of the program's own windows (BRIDGE.md, "Native").

import { Listeners } from "./listeners";
import type { Transport, Unlisten } from "./transport";

/** What the shell injects as `window.__MQ_NATIVE__`. */
export interface NativeBridge {
  /** The label of the web view's window, set by the shell (never by the page). */
  readonly label: string;
  /** One call: resolves with the JSON result, rejects with the error text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Receives every event the shell delivers to this web view. */
  subscribe(handler: (event: string, payload: unknown) => void): () => void;
  /** Tells the shell the page listens to `event`: events kept for the page until then follow. */
  listen(event: string): void;
}

declare global {
  interface Window {
    __MQ_NATIVE__?: NativeBridge;
  }
}

/** Address of a local file under the shell's asset protocol. */
export function nativeAssetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

export function createNativeTransport(bridge: NativeBridge): Transport {
  const listeners = new Listeners();
  let unsubscribe: (() => void) | null = null;
  const ensureSubscribed = () => {
    unsubscribe ??= bridge.subscribe((event, payload) => listeners.deliver(event, payload));
  };
  return {
    label: bridge.label,
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    listen: async (event, handler): Promise<Unlisten> => {
      ensureSubscribed();
      const unlisten = listeners.add(event, handler);
      // After the handler is in place: the shell delivers what it kept at once.
      bridge.listen(event);
      return unlisten;
    },
    emit: async (event, payload) => {
      await bridge.invoke("plugin:event|emit", { event, payload });
    },
    emitTo: async (target, event, payload) => {
      await bridge.invoke("plugin:event|emit_to", { target, event, payload });
    },
    assetUrl: nativeAssetUrl,
  };
}
