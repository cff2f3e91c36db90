// Events between the back end and the windows, and between windows.

import { useEffect, useRef } from "react";
import { transport, type Unlisten } from "./transport";

export const Events = {
  /** Listens in this window; resolves to the function that stops listening. */
  on<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    try {
      return transport().listen(event, handler as (payload: unknown) => void);
    } catch (error) {
      return Promise.reject(error);
    }
  },
  /** Sends to every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void> {
    try {
      return transport().emit(event, payload ?? null);
    } catch (error) {
      return Promise.reject(error);
    }
  },
};

/**
 * Listens for an event while the component is mounted. The latest handler is
 * called, so it need not be memoised; unmounting stops listening, also when
 * the listen is still pending at that moment.
 */
export function useEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stopped = false;
    let unlisten: Unlisten | null = null;
    Events.on<T>(event, (payload) => {
      if (!stopped) latest.current(payload);
    }).then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error) => console.error(`[Bridge] Failed to listen for "${event}":`, error),
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [event]);
}
