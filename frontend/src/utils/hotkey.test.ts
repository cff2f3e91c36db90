import { describe, expect, it } from "vitest";
import { formatHotkeyLabel, matchesHotkey, parseHotkey } from "./hotkey";
import { KeyRecorder, keyName } from "./keyRecorder";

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

describe("formatHotkeyLabel", () => {
  it.each([
    ["Alt+Shift+H", false, "Alt+Shift+H"],
    ["alt+shift+h", false, "Alt+Shift+H"],
    ["Cmd + Option + Control + .", false, "Win+Alt+Ctrl+Period"],
    ["meta+,", false, "Win+Comma"],
    ["Alt+Shift+H", true, "⌥+⇧+H"],
    ["command+ctrl+,", true, "⌘+⌃+,"],
    // Recorded symbols are not words: they pass unchanged, other parts are upper-cased.
    ["⌥+⇧+h", false, "⌥+⇧+H"],
    ["⌃+pageup", true, "⌃+PAGEUP"],
    ["", false, ""],
  ])("%j (mac %s) shows %j", (text, mac, label) => {
    expect(formatHotkeyLabel(text, mac)).toBe(label);
  });
});

describe("key recorder", () => {
  const key = (code: string, key = "", keyCode = 0) => ({ code, key, keyCode });

  it.each([
    [key("ControlLeft", "Control"), "⌃"],
    [key("AltRight", "Alt"), "⌥"],
    [key("ShiftLeft", "Shift"), "⇧"],
    [key("MetaLeft", "Meta"), "⌘"],
    [key("KeyK", "k"), "K"],
    [key("Digit7", "&"), "7"],
    [key("Numpad7", "7"), "num_7"],
    [key("NumpadEnter", "Enter"), "num_enter"],
    [key("F19", "F19"), "f19"],
    [key("BracketLeft", "["), "{"],
    [key("BracketRight", "]"), "}"],
    [key("Backslash", "\\"), "\\"],
    [key("Escape", "Escape"), "esc"],
    [key("PageDown", "PageDown"), "pagedown"],
    // Without a physical code: the key's name, else the key code's character.
    [key("", "Shift"), "⇧"],
    [key("", "x", 88), "X"],
  ])("records %j as %j", (event, name) => {
    expect(keyName(event)).toBe(name);
  });

  it("joins the held keys in press order and knows when the chord is complete", () => {
    const recorder = new KeyRecorder();
    expect(recorder.press(key("ControlLeft", "Control"))).toBe("⌃");
    expect(recorder.complete()).toBe(false);
    expect(recorder.press(key("ShiftLeft", "Shift"))).toBe("⌃+⇧");
    expect(recorder.press(key("ShiftLeft", "Shift"))).toBe("⌃+⇧");
    expect(recorder.press(key("KeyK", "K"))).toBe("⌃+⇧+K");
    expect(recorder.complete()).toBe(true);
    recorder.release(key("KeyK", "K"));
    recorder.release(key("ControlLeft", "Control"));
    expect(recorder.text()).toBe("⇧");
  });
});
