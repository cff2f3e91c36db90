// Shows the application log's records in this window's console.

import { AppLog } from "../bridge/shell";
import { Events } from "../bridge/events";

// Terminal colour and style sequences (ESC [ ... m).
const ANSI = /\u001b\[[0-9;]*m/g;

const CONSOLE_BY_LEVEL: Record<number, (...args: unknown[]) => void> = {
  1: (...a) => console.log(...a),
  2: (...a) => console.debug(...a),
  3: (...a) => console.info(...a),
  4: (...a) => console.warn(...a),
  5: (...a) => console.error(...a),
};

export const stripAnsi = (text: string): string => text.replace(ANSI, "");

/** Subscribes to "log://log"; a failure is written to the console and start-up goes on. */
export async function attachLogConsole(): Promise<void> {
  try {
    await Events.on<{ level?: number; message?: string }>("log://log", (record) => {
      const write = CONSOLE_BY_LEVEL[record?.level ?? 3] ?? CONSOLE_BY_LEVEL[3];
      write(stripAnsi(String(record?.message ?? "")));
    });
    await AppLog.log("info", "[Logger] Console attached for log viewing").catch(() => undefined);
  } catch (error) {
    console.error("[Logger] Failed to attach console:", error);
  }
  await AppLog.log("info", "[Main] Logger initialized; back-end log records will appear in the console").catch(
    () => undefined,
  );
}
