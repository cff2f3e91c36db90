// Hotkey texts such as "Ctrl+Shift+S", read for matching key presses in a page.

export interface ParsedHotkey {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  /** Lower-case key name. */
  key: string;
}

/** The hotkey a text names, or null when it names no key (modifiers only, or empty). */
export function parseHotkey(text: string): ParsedHotkey | null {
  const parsed: ParsedHotkey = { ctrl: false, alt: false, shift: false, meta: false, key: "" };
  for (const raw of text.toLowerCase().split("+")) {
    const token = raw.trim();
    if (token === "command" || token === "cmd" || token === "⌘") parsed.meta = true;
    else if (token === "control" || token === "ctrl" || token === "⌃") parsed.ctrl = true;
    else if (token === "option" || token === "alt" || token === "⌥") parsed.alt = true;
    else if (token === "shift" || token === "⇧") parsed.shift = true;
    else parsed.key = token;
  }
  return parsed.key ? parsed : null;
}

/** A key press matches when every modifier state is exactly the hotkey's and the key is its key. */
export function matchesHotkey(
  hotkey: ParsedHotkey,
  event: Pick<KeyboardEvent, "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "key">,
): boolean {
  return (
    event.ctrlKey === hotkey.ctrl &&
    event.altKey === hotkey.alt &&
    event.shiftKey === hotkey.shift &&
    event.metaKey === hotkey.meta &&
    event.key.toLowerCase() === hotkey.key
  );
}

const LABELS_ELSEWHERE: Record<string, string> = {
  command: "Win", cmd: "Win", meta: "Win",
  alt: "Alt", option: "Alt",
  shift: "Shift",
  ctrl: "Ctrl", control: "Ctrl",
  ",": "Comma", ".": "Period",
};
const LABELS_ON_MAC: Record<string, string> = {
  command: "⌘", cmd: "⌘", meta: "⌘",
  alt: "⌥", option: "⌥",
  shift: "⇧",
  ctrl: "⌃", control: "⌃",
  ",": ",", ".": ".",
};

/**
 * The text a hotkey field shows for a stored hotkey text: modifier words as
 * the platform names them, "," and "." spelt out off a Mac, every other part
 * upper-cased. Recorded symbols (⌃ ⌥ ⇧ ⌘) are not words and stay as they are.
 */
export function formatHotkeyLabel(text: string, isMac: boolean): string {
  if (!text) return "";
  const labels = isMac ? LABELS_ON_MAC : LABELS_ELSEWHERE;
  return text
    .toLowerCase()
    .split("+")
    .map((part) => {
      const token = part.trim();
      return Object.prototype.hasOwnProperty.call(labels, token) ? labels[token] : token.toUpperCase();
    })
    .join("+");
}
