// Debouncing: only the last call of a burst runs, `ms` after it.

export interface Debounced<A extends unknown[]> {
  (...args: A): Promise<void>;
  /** Runs a pending call now. */
  flush(): Promise<void>;
  cancel(): void;
  pending(): boolean;
}

/**
 * `fn` runs once, with the last arguments, `ms` after the last call; every
 * call's promise settles when that run does.
 */
export function debounce<A extends unknown[]>(fn: (...args: A) => Promise<void> | void, ms: number): Debounced<A> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastArgs: A | undefined;
  let waiters: { resolve: () => void; reject: (error: unknown) => void }[] = [];

  const run = async () => {
    timer = undefined;
    const args = lastArgs as A;
    const settled = waiters;
    lastArgs = undefined;
    waiters = [];
    try {
      await fn(...args);
      for (const w of settled) w.resolve();
    } catch (error) {
      for (const w of settled) w.reject(error);
    }
  };

  const debounced = ((...args: A) =>
    new Promise<void>((resolve, reject) => {
      lastArgs = args;
      waiters.push({ resolve, reject });
      clearTimeout(timer);
      timer = setTimeout(() => void run(), ms);
    })) as Debounced<A>;
  debounced.flush = () => {
    if (timer === undefined) return Promise.resolve();
    clearTimeout(timer);
    return run();
  };
  debounced.cancel = () => {
    clearTimeout(timer);
    timer = undefined;
    for (const w of waiters) w.resolve();
    waiters = [];
  };
  debounced.pending = () => timer !== undefined;
  return debounced;
}
