// Chooses the page's transport at start-up: the shell's injected global in the
// program's windows, else the loopback endpoints when the host page carries a
// loopback token (development server, test back end), else none.

import { createLoopbackTransport } from "./loopback";
import { createNativeTransport } from "./native";
import type { Transport } from "./transport";

/** The window label a route is shown in, for pages outside the native shell. */
export function labelForRoute(hash: string): string {
  const [path, query = ""] = hash.replace(/^#/, "").split("?");
  const id = new URLSearchParams(query).get("id") ?? "1";
  switch (path) {
    case "":
    case "/":
      return "main";
    case "/editor":
      return `editor_${id}`;
    case "/pin":
      return `pin_${id}`;
    default:
      return path.replace(/^\//, "");
  }
}

export function detectTransport(win: Window = window): Transport | null {
  if (win.__MQ_NATIVE__) return createNativeTransport(win.__MQ_NATIVE__);
  const token = win.document
    .querySelector<HTMLMetaElement>('meta[name="mq-loopback-token"]')
    ?.getAttribute("content");
  if (token) {
    const label =
      new URLSearchParams(win.location.search).get("window") ?? labelForRoute(win.location.hash);
    return createLoopbackTransport({ label, token: decodeURIComponent(token) });
  }
  return null;
}
