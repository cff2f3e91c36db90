// The loopback transport: a page served by the development server or the test
// back end talks to the back end over same-origin HTTP and one WebSocket
// (BRIDGE.md, "Loopback"). The per-run token comes with the host page; the
// program's embedded pages never carry one, so they never pick this transport.

import { Listeners } from "./listeners";
import type { Transport, Unlisten } from "./transport";

export interface LoopbackOptions {
  label: string;
  token: string;
  /** Origin-relative base ("" for the page's own origin). */
  base?: string;
  fetch?: typeof fetch;
  WebSocket?: typeof WebSocket;
  /** The page's location, for the WebSocket address. */
  location?: Pick<Location, "protocol" | "host">;
}

type Reply = { ok: true; value?: unknown } | { ok: false; error: unknown };

export function createLoopbackTransport(options: LoopbackOptions): Transport {
  const { label, token, base = "" } = options;
  const doFetch = options.fetch ?? fetch.bind(globalThis);
  const Socket = options.WebSocket ?? WebSocket;
  const where = options.location ?? window.location;
  const listeners = new Listeners();

  let socket: WebSocket | null = null;
  let opened: Promise<WebSocket> | null = null;

  // One socket per page, opened on first use and again after it closes.
  const connect = (): Promise<WebSocket> => {
    if (opened) return opened;
    const scheme = where.protocol === "https:" ? "wss:" : "ws:";
    const query = `token=${encodeURIComponent(token)}&window=${encodeURIComponent(label)}`;
    const ws = new Socket(`${scheme}//${where.host}${base}/__mq/events?${query}`);
    socket = ws;
    opened = new Promise<WebSocket>((resolve, reject) => {
      ws.addEventListener("open", () => resolve(ws));
      ws.addEventListener("error", () => reject(new Error("Event channel to the back end failed")));
    });
    ws.addEventListener("message", (message) => {
      let data: { event?: unknown; payload?: unknown };
      try {
        data = JSON.parse(String(message.data));
      } catch {
        return;
      }
      if (typeof data.event === "string") listeners.deliver(data.event, data.payload);
    });
    ws.addEventListener("close", () => {
      if (socket === ws) {
        socket = null;
        opened = null;
      }
    });
    opened.catch(() => {
      if (socket === ws) opened = null;
    });
    return opened;
  };

  const send = async (message: Record<string, unknown>) => {
    const ws = await connect();
    ws.send(JSON.stringify(message));
  };

  return {
    label,
    async invoke(cmd, args) {
      const response = await doFetch(`${base}/__mq/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-MQ-Token": token },
        body: JSON.stringify({ window: label, cmd, args }),
      });
      let reply: Reply;
      try {
        reply = (await response.json()) as Reply;
      } catch {
        throw `Bridge error: HTTP ${response.status}`;
      }
      if (reply.ok) return reply.value ?? null;
      throw reply.error;
    },
    async listen(event, handler): Promise<Unlisten> {
      const unlisten = listeners.add(event, handler);
      await connect();
      return unlisten;
    },
    emit: (event, payload) => send({ type: "emit", event, payload }),
    emitTo: (target, event, payload) => send({ type: "emit_to", target, event, payload }),
    assetUrl: (path) =>
      `${base}/__mq/asset?path=${encodeURIComponent(path)}&token=${encodeURIComponent(token)}`,
  };
}
