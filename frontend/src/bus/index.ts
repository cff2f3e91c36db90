// The in-window message bus: components of one page tell one another to reload
// or act. Synchronous, in subscription order; it never leaves the page.

import { useEffect, useRef } from "react";

export interface Message {
  channel: string;
  type: string;
  payload?: unknown;
}

export type Matcher = string | string[] | RegExp | ((message: Message) => boolean);
export type Handler = (message: Message) => void;

const subscriptions: { matcher: Matcher; handler: Handler }[] = [];

export function matches(matcher: Matcher, message: Message): boolean {
  if (typeof matcher === "string") return message.type === matcher;
  if (Array.isArray(matcher)) return matcher.includes(message.type);
  if (matcher instanceof RegExp) {
    matcher.lastIndex = 0;
    return matcher.test(message.type);
  }
  return matcher(message);
}

/** Calls every subscribed handler that accepts the message; a plain text is the type. */
export function dispatch(message: Message | string): void {
  const m: Message = typeof message === "string" ? { channel: "", type: message } : message;
  for (const subscription of [...subscriptions]) {
    if (subscriptions.includes(subscription) && matches(subscription.matcher, m)) subscription.handler(m);
  }
}

export function subscribe(matcher: Matcher, handler: Handler): () => void {
  const subscription = { matcher, handler };
  subscriptions.push(subscription);
  return () => {
    const index = subscriptions.indexOf(subscription);
    if (index !== -1) subscriptions.splice(index, 1);
  };
}

/** Accepts messages with exactly this channel and type. */
export const isMatching =
  (channel: string, type: string) =>
  (message: Message): boolean =>
    message.channel === channel && message.type === type;

/** Subscribes while mounted, again when `deps` change; returns `dispatch`. */
export function useBus(matcher: Matcher, handler: Handler, deps: unknown[]): typeof dispatch {
  const latest = useRef({ matcher, handler });
  latest.current = { matcher, handler };
  useEffect(
    () => subscribe((m) => matches(latest.current.matcher, m), (m) => latest.current.handler(m)),
    // The caller's dependency list decides when to subscribe afresh.
    deps,
  );
  return dispatch;
}
