// A guard against a hotkey's event arriving twice: per name, a call less
// than 300 ms after the last accepted one is refused. It lasts for the page.

export const TRIGGER_GUARD_MS = 300;

const lastAccepted = new Map<string, number>();

export function shouldTrigger(name: string, now: number = Date.now()): boolean {
  const last = lastAccepted.get(name);
  if (last !== undefined && now - last < TRIGGER_GUARD_MS) return false;
  lastAccepted.set(name, now);
  return true;
}

/** For tests that start from a fresh page. */
export function resetTriggerGuard(): void {
  lastAccepted.clear();
}
