import { describe, expect, it } from "vitest";
import { commandFor } from "./lateKeys";

describe("a late key's editing command", () => {
  const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey", boolean>> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [key("a"), true, ["insertText", "a"]],
    [key("{"), false, ["insertText", "{"]],
    [key("é"), false, ["insertText", "é"]],
    [key("😀"), false, ["insertText", "😀"]],
    [key("Backspace"), false, ["delete"]],
    [key("Delete"), true, ["forwardDelete"]],
    [key("Enter"), true, ["insertParagraph"]],
    [key("Enter"), false, null],
    [key("ArrowLeft"), true, null],
    [key("Tab"), true, null],
    [key("a", { ctrlKey: true }), true, null],
    [key("v", { metaKey: true }), true, null],
  ])("%j in a field that is multi-line: %s gives %j", (event, multiline, command) => {
    expect(commandFor(event, multiline)).toEqual(command);
  });
});
