// The one seam between a page and the program around it. Every command call,
// event, window, clipboard, file, opener and log operation of the front end
// goes through a Transport; three implementations exist (see BRIDGE.md):
//   native   - the shell's injected global, in the program's own windows;
//   loopback - same-origin HTTP and a WebSocket to a development or test back end;
//   fake     - an in-process command table, for unit tests.
// Window, clipboard, file, opener and log operations are shell commands named
// "plugin:<family>|<command>" and travel through `invoke` like the program's own.

/** Stops a listener; calling it twice does nothing. */
export type Unlisten = () => void;

export interface Transport {
  /** Label of the window this page runs in ("main", "settings", "editor_3", ...). */
  readonly label: string;
  /**
   * Calls a command with one object of arguments (keys with undefined values
   * already dropped). Resolves with the JSON result, rejects with the error
   * text unchanged.
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Listens for a named event sent to all windows or to this window. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** Sends an event to every window, this one included. */
  emit(event: string, payload: unknown): Promise<void>;
  /** Sends an event to the window with the given label only. */
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  /** An address the web view can load for a local file (served within the asset scope). */
  assetUrl(path: string): string;
}

let current: Transport | null = null;

/** Installs the transport for this page (start-up, or a test). */
export function setTransport(transport: Transport | null): void {
  current = transport;
}

/** The page's transport; throws when none is installed, which is a start-up fault. */
export function transport(): Transport {
  if (!current) throw new Error("No bridge to the back end: this page runs outside the program");
  return current;
}

/** Drops keys whose value is undefined: the back end reads a missing key as absent. */
export function definedArgs(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!args) return out;
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

/** Calls a command; the single entry every service wrapper uses. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return transport().invoke(cmd, definedArgs(args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}
