import { describe, expect, it } from "vitest";
import { matchesHotkey, parseHotkey } from "./hotkey";

describe("parseHotkey", () => {
  it.each([
    ["Ctrl+Shift+S", { ctrl: true, alt: false, shift: true, meta: false, key: "s" }],
    ["control + option + K", { ctrl: true, alt: true, shift: false, meta: false, key: "k" }],
    ["⌘+⇧+⌥+⌃+F1", { ctrl: true, alt: true, shift: true, meta: true, key: "f1" }],
    ["Cmd+Command+x", { ctrl: false, alt: false, shift: false, meta: true, key: "x" }],
    ["Alt+A+B", { ctrl: false, alt: true, shift: false, meta: false, key: "b" }],
    ["Ctrl+Shift", null],
    ["", null],
  ])("%j reads as %j", (text, expected) => {
    expect(parseHotkey(text)).toEqual(expected);
  });
});

describe("matchesHotkey", () => {
  const hotkey = parseHotkey("Ctrl+Shift+S")!;
  const press = (over: Partial<KeyboardEvent>) => ({
    ctrlKey: true, altKey: false, shiftKey: true, metaKey: false, key: "S", ...over,
  });

  it.each([
    ["exactly the hotkey", press({}), true],
    ["Alt held as well", press({ altKey: true }), false],
    ["Shift missing", press({ shiftKey: false }), false],
    ["another key", press({ key: "d" }), false],
    ["Meta held as well", press({ metaKey: true }), false],
  ])("%s: %s", (_name, event, expected) => {
    expect(matchesHotkey(hotkey, event)).toBe(expected);
  });
});
