// Crash reports of the front end: the report text, and sending it to the back
// end's crash log ("panic.log"). Reports leave the page, so values under
// secret-looking names are redacted, cycles are cut, the text is bounded, and
// nothing here ever throws.

import { WriteFrontendError } from "../services/appService";

/** Longest report text; longer ones are cut and marked. */
export const MAX_REPORT_LENGTH = 16 * 1024;
const TRUNCATED = "\n…[report truncated]";

const SECRET_NAME = /token|password|passwd|secret|authori[sz]ation|cookie|credential|api[-_]?key|private[-_]?key/i;

/** JSON of a value, two-space indent, secret-named members redacted, cycles marked. */
function safeJson(value: unknown): string {
  const seen = new WeakSet<object>();
  const text = JSON.stringify(
    value,
    function (key, member: unknown) {
      if (key !== "" && SECRET_NAME.test(key)) return "[redacted]";
      if (typeof member === "bigint") return `${member}n`;
      if (member !== null && typeof member === "object") {
        if (seen.has(member)) return "[Circular]";
        seen.add(member);
      }
      return member;
    },
    2,
  );
  return text ?? String(text);
}

function attempt<T>(work: () => T, fallback: T): T {
  try {
    return work();
  } catch {
    return fallback;
  }
}

function describeError(error: Error): string[] {
  const lines = [`Type: ${attempt(() => error.name, "Error")}`, `Message: ${attempt(() => error.message, "")}`];
  const stack = attempt(() => error.stack, undefined);
  if (stack) lines.push(`Stack:\n${stack}`);
  return lines;
}

function describeObject(value: object): string[] {
  return [
    "Type: object",
    `Keys: ${attempt(() => Object.keys(value).join(", "), "")}`,
    `JSON: ${attempt(() => safeJson(value), "[unserialisable]")}`,
  ];
}

/** The report text for a thrown or rejected value, with an optional context line. */
export function formatErrorReport(value: unknown, context?: string): string {
  const lines: string[] = [];
  if (context) lines.push(`Context: ${context}`);
  if (value instanceof Error) lines.push(...describeError(value));
  else if (value !== null && typeof value === "object") lines.push(...describeObject(value));
  else lines.push(`Value: ${attempt(() => String(value), "[unprintable]")}`);
  const text = lines.join("\n");
  return text.length > MAX_REPORT_LENGTH ? text.slice(0, MAX_REPORT_LENGTH - TRUNCATED.length) + TRUNCATED : text;
}

/** Appends a report to the crash log; a failure is only written to the console. */
export async function reportFrontendError(report: string): Promise<void> {
  try {
    await WriteFrontendError(report);
  } catch (error) {
    console.error("Failed to write frontend error to panic.log:", error);
  }
}

/**
 * Installs the global error handler (keeping any earlier one, called after
 * ours) and the unhandled-rejection handler.
 */
export function installErrorCapture(win: Window = window): void {
  const previous = win.onerror;
  win.onerror = (message, source, line, column, error) => {
    if (typeof message === "string" && message.includes("ResizeObserver loop")) return true;
    const context = `Global Error at ${[source, line, column].join(":")}`;
    void reportFrontendError(formatErrorReport(error ?? message, context));
    return previous ? previous.call(win, message, source, line, column, error) : false;
  };
  win.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason as { type?: unknown } | null | undefined;
    if (reason && typeof reason === "object" && reason.type === "cancelation") {
      event.preventDefault();
      return;
    }
    const report = formatErrorReport(event.reason, "Unhandled Promise Rejection");
    void reportFrontendError(report);
    console.error("🔴 Unhandled Promise Rejection:", report);
  });
}
