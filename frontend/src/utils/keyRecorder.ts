// Recording a hotkey by pressing it: the names of the keys held down, in the
// order they were pressed, joined by "+". Modifiers are recorded as symbols
// (⇧ Shift, ⌥ Alt, ⌃ Ctrl, ⌘ Windows/Command); other keys by the table below,
// or as the upper-case character of their key code. The back end maps the
// symbols and names to its own key names when it registers the hotkey.

export type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "keyCode">;

export const MODIFIER_SYMBOLS = ["⇧", "⌥", "⌃", "⌘"] as const;

const BY_CODE: Record<string, string> = {
  ShiftLeft: "⇧", ShiftRight: "⇧",
  AltLeft: "⌥", AltRight: "⌥",
  ControlLeft: "⌃", ControlRight: "⌃",
  MetaLeft: "⌘", MetaRight: "⌘", OSLeft: "⌘", OSRight: "⌘",
  Backspace: "backspace", Tab: "tab", NumpadClear: "clear", Enter: "enter", Escape: "esc", Space: "space",
  ArrowLeft: "left", ArrowUp: "up", ArrowRight: "right", ArrowDown: "down",
  Delete: "del", Insert: "ins", Home: "home", End: "end", PageUp: "pageup", PageDown: "pagedown",
  CapsLock: "capslock",
  NumpadMultiply: "num_multiply", NumpadAdd: "num_add", NumpadEnter: "num_enter",
  NumpadSubtract: "num_subtract", NumpadDecimal: "num_decimal", NumpadDivide: "num_divide",
  Comma: ",", Period: ".", Slash: "/", Backquote: "`", Minus: "-", Equal: "=", Semicolon: ";", Quote: "'",
  BracketLeft: "{", BracketRight: "}", Backslash: "\\",
};
for (let n = 0; n <= 9; n++) BY_CODE[`Numpad${n}`] = `num_${n}`;
for (let n = 1; n <= 19; n++) BY_CODE[`F${n}`] = `f${n}`;

// For events without a physical key code.
const BY_KEY: Record<string, string> = {
  Shift: "⇧", Alt: "⌥", Control: "⌃", Meta: "⌘", OS: "⌘", Clear: "clear",
  Backspace: "backspace", Tab: "tab", Enter: "enter", Escape: "esc", " ": "space",
  ArrowLeft: "left", ArrowUp: "up", ArrowRight: "right", ArrowDown: "down",
  Delete: "del", Insert: "ins", Home: "home", End: "end", PageUp: "pageup", PageDown: "pagedown", CapsLock: "capslock",
};

/** The recorded name of the key of a key event. */
export function keyName(event: KeyEventLike): string {
  const code = event.code ?? "";
  if (BY_CODE[code]) return BY_CODE[code];
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (BY_KEY[event.key]) return BY_KEY[event.key];
  const fromCode = event.keyCode ? String.fromCharCode(event.keyCode).toUpperCase() : "";
  if (/^[A-Z0-9]$/.test(fromCode)) return fromCode;
  return (event.key ?? "").toUpperCase();
}

export const isModifierName = (name: string): boolean => (MODIFIER_SYMBOLS as readonly string[]).includes(name);

/** The keys held down in one field, in press order. */
export class KeyRecorder {
  private held: string[] = [];

  /** Adds the pressed key (a repeat adds nothing) and gives the recorded text. */
  press(event: KeyEventLike): string {
    const name = keyName(event);
    if (name && !this.held.includes(name)) this.held.push(name);
    return this.text();
  }

  release(event: KeyEventLike): void {
    const name = keyName(event);
    this.held = this.held.filter((held) => held !== name);
  }

  reset(): void {
    this.held = [];
  }

  text(): string {
    return this.held.join("+");
  }

  /** The last key pressed is not a modifier: the chord is complete. */
  complete(): boolean {
    const last = this.held.at(-1);
    return last !== undefined && !isModifierName(last);
  }
}
