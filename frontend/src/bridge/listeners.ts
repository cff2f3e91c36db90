// Event listeners of one page, by event name. Transports deliver into it; a
// handler that throws is logged and does not stop the others.

import type { Unlisten } from "./transport";

export type EventHandler = (payload: unknown) => void;

export class Listeners {
  private readonly byEvent = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): Unlisten {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    // A wrapper per registration, so the same function may listen twice.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
      if (set.size === 0 && this.byEvent.get(event) === set) this.byEvent.delete(event);
    };
  }

  has(event: string): boolean {
    return this.byEvent.has(event);
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byEvent.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[Bridge] Listener of "${event}" failed:`, error);
      }
    }
  }
}
