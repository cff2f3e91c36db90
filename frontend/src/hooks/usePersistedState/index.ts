// One value kept as JSON under a local-storage key, shared by every window of
// the program (one origin) and kept in step through the storage event. The
// browser sends that event only to the other windows, so holders of the same
// key within one page are told by an event of the page's own.

import { useCallback, useEffect, useId, useRef, useState } from "react";

const SAME_PAGE_EVENT = "mq:persisted-state";

interface SamePageChange {
  key: string;
  value: unknown;
  persisted: boolean;
  source: string;
}

export type Setter<T> = (value: T | ((previous: T) => T)) => void;

export interface PersistedMeta {
  /** False when the storage refused the last write: the value lives in this page only. */
  persisted: boolean;
}

function read<T>(key: string, fallback: T): T {
  try {
    const raw = window.localStorage.getItem(key);
    if (raw === null) {
      window.localStorage.setItem(key, JSON.stringify(fallback));
      return fallback;
    }
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

/** Stores the value; false when the storage refused it. */
function write(key: string, value: unknown): boolean {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** Tells the page's other holders of the key. */
function tell(change: SamePageChange): void {
  window.dispatchEvent(new CustomEvent(SAME_PAGE_EVENT, { detail: change }));
}

/**
 * Only the setter of a shared value, for a holder that never shows it: it is
 * not rendered again when another holder changes the value.
 */
export function usePersistedSetter<T>(key: string): (value: T) => void {
  const self = useId();
  return useCallback((value: T) => tell({ key, value, persisted: write(key, value), source: self }), [key, self]);
}

export function usePersistedState<T>(key: string, defaultValue: T): [T, Setter<T>, () => void, PersistedMeta] {
  const [state, setState] = useState<{ value: T; persisted: boolean }>(() => ({
    value: read(key, defaultValue),
    persisted: true,
  }));
  const self = useId();
  // The value as last set, so that setters called in a row build on each other.
  const latest = useRef(state.value);
  latest.current = state.value;

  const set: Setter<T> = useCallback(
    (next) => {
      const value = typeof next === "function" ? (next as (p: T) => T)(latest.current) : next;
      latest.current = value;
      const persisted = write(key, value);
      setState({ value, persisted });
      tell({ key, value, persisted, source: self });
    },
    [key, self],
  );

  const remove = useCallback(() => {
    try {
      window.localStorage.removeItem(key);
    } catch {
      // Nothing stored to remove.
    }
    latest.current = defaultValue;
    setState({ value: defaultValue, persisted: true });
    const change: SamePageChange = { key, value: defaultValue, persisted: true, source: self };
    window.dispatchEvent(new CustomEvent(SAME_PAGE_EVENT, { detail: change }));
    // The default is a value, not a dependency: later renders may pass a new object.
  }, [key, self]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== key || event.storageArea !== window.localStorage) return;
      if (event.newValue === null) return;
      try {
        setState({ value: JSON.parse(event.newValue) as T, persisted: true });
      } catch {
        // Another writer stored something that is not JSON: keep ours.
      }
    };
    const onSamePage = (event: Event) => {
      const change = (event as CustomEvent<SamePageChange>).detail;
      if (change.key !== key || change.source === self) return;
      // Ahead of the render, so that this holder's next setter builds on it.
      latest.current = change.value as T;
      setState({ value: change.value as T, persisted: change.persisted });
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener(SAME_PAGE_EVENT, onSamePage);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(SAME_PAGE_EVENT, onSamePage);
    };
  }, [key, self]);

  return [state.value, set, remove, { persisted: state.persisted }];
}
