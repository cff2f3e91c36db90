// One value kept as JSON under a local-storage key, shared by every window of
// the program (one origin) and kept in step through the storage event.

import { useCallback, useEffect, useState } from "react";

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

export function usePersistedState<T>(key: string, defaultValue: T): [T, Setter<T>, () => void, PersistedMeta] {
  const [state, setState] = useState<{ value: T; persisted: boolean }>(() => ({
    value: read(key, defaultValue),
    persisted: true,
  }));

  const set: Setter<T> = useCallback(
    (next) => {
      setState((previous) => {
        const value = typeof next === "function" ? (next as (p: T) => T)(previous.value) : next;
        try {
          window.localStorage.setItem(key, JSON.stringify(value));
          return { value, persisted: true };
        } catch {
          return { value, persisted: false };
        }
      });
    },
    [key],
  );

  const remove = useCallback(() => {
    try {
      window.localStorage.removeItem(key);
    } catch {
      // Nothing stored to remove.
    }
    setState({ value: defaultValue, persisted: true });
    // The default is a value, not a dependency: later renders may pass a new object.
  }, [key]);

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
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [key]);

  return [state.value, set, remove, { persisted: state.persisted }];
}
