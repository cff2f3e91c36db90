// Key labels: a shortcut such as "meta+shift+enter" in the notation of the
// user's system ("⌘⇧↵" on a Mac, "Ctrl+Shift+Enter" elsewhere). "meta" is the
// application modifier, shown as Ctrl outside the Mac: shortcuts written with
// it are the Ctrl shortcuts there.

import type { CSSProperties, ReactNode } from "react";
import { isMacPlatform } from "../../hooks/usePlatformKeys";
import "./index.css";

// Key name (trimmed, lower-cased) to its label on a Mac and elsewhere.
const KEY_LABELS: Record<string, [mac: string, other: string]> = {};
for (const [names, mac, other] of [
  [["meta", "command", "cmd"], "⌘", "Ctrl"],
  [["ctrl", "control"], "⌃", "Ctrl"],
  [["alt", "option"], "⌥", "Alt"],
  [["shift"], "⇧", "Shift"],
  [["enter", "return"], "↵", "Enter"],
  [["backspace"], "⌫", "Backspace"],
  [["delete"], "⌦", "Delete"],
  [["escape", "esc"], "Esc", "Esc"],
  [["tab"], "⇥", "Tab"],
  [["up"], "↑", "↑"],
  [["down"], "↓", "↓"],
  [["left"], "←", "←"],
  [["right"], "→", "→"],
  [["space"], "␣", "Space"],
] as [string[], string, string][]) {
  for (const name of names) KEY_LABELS[name] = [mac, other];
}

export interface FormatOptions {
  /** Defaults to the page's platform. */
  isMac?: boolean;
  /** Text between keys; by default none on a Mac and "+" elsewhere. */
  separator?: string;
}

/** One key's label; a key the table does not know is shown in upper case. */
export function formatKey(key: string, isMac: boolean = isMacPlatform()): string {
  const labels = KEY_LABELS[key.trim().toLowerCase()];
  return labels ? labels[isMac ? 0 : 1] : key.trim().toUpperCase();
}

/** A shortcut ("meta+enter") or a list of keys in the platform's notation; "" for an empty shortcut. */
export function formatShortcut(shortcut: string | readonly string[], options: FormatOptions = {}): string {
  const isMac = options.isMac ?? isMacPlatform();
  const keys = typeof shortcut === "string" ? (shortcut === "" ? [] : shortcut.split("+")) : shortcut;
  return keys.map((key) => formatKey(key, isMac)).join(options.separator ?? (isMac ? "" : "+"));
}

export interface KbdProps {
  /** Keys joined by "+", such as "meta+shift+enter". */
  shortcut?: string;
  /** The keys as a list; wins over `shortcut`. */
  keys?: readonly string[];
  /** A key cap rather than plain text. */
  styled?: boolean;
  className?: string;
  style?: CSSProperties;
  separator?: string;
  /** Shown instead of the formatted keys. */
  children?: ReactNode;
}

export function Kbd({ shortcut, keys, styled = false, className, style, separator, children }: KbdProps) {
  const text = children ?? formatShortcut(keys ?? shortcut ?? "", { separator });
  const classes = [styled ? "mq-kbd mq-kbd-styled" : "mq-kbd", className].filter(Boolean).join(" ");
  return styled ? (
    <kbd className={classes} style={style}>
      {text}
    </kbd>
  ) : (
    <span className={classes} style={style}>
      {text}
    </span>
  );
}

export default Kbd;
