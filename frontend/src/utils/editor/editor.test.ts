import { describe, expect, it } from "vitest";
import { BUILTIN_LANGUAGE_IDS, getLanguageFromFilename } from "./languages";
import {
  isBuiltinLanguageId,
  isValidColor,
  isValidColorKey,
  isValidExtension,
  isValidJSON,
  isValidLanguageConfig,
  isValidLanguageId,
  isValidMonarchSyntax,
} from "./validators";

describe("editor languages", () => {
  it("lists the 41 built-in ids in order", () => {
    expect(BUILTIN_LANGUAGE_IDS).toHaveLength(41);
    expect([BUILTIN_LANGUAGE_IDS[0], BUILTIN_LANGUAGE_IDS[13], BUILTIN_LANGUAGE_IDS.at(-1)]).toEqual(["plaintext", "java", "razor"]);
  });

  it.each([
    ["main.DART", { dart: "java" }, "java"],
    ["main.dart", undefined, "plaintext"],
    ["notes", undefined, "plaintext"],
    ["notes", { notes: "markdown" }, "markdown"],
    ["archive.tar.GZ", undefined, "plaintext"],
    ["README.md", undefined, "markdown"],
    ["script.SH", undefined, "shell"],
    // A custom mapping wins over the built-in one; names of object members are no extensions.
    ["app.js", { js: "typescript" }, "typescript"],
    ["x.constructor", {}, "plaintext"],
    ["x.toString", undefined, "plaintext"],
  ])("%j with %j opens as %j", (name, custom, language) => {
    expect(getLanguageFromFilename(name, custom)).toBe(language);
  });
});

describe("editor validators", () => {
  it.each([
    [isValidExtension, ["dart", " md ", "a_b-1", "x".repeat(20)], ["", "d.art", ".x", "x".repeat(21), "a b", 7]],
    [isValidLanguageId, ["my-lang", "a_1", "x".repeat(50)], ["", "MyLang", "my lang", "x".repeat(51), null]],
    [isBuiltinLanguageId, ["javascript", "objective-c"], ["Javascript", "dart", ""]],
    [isValidColorKey, ["editor.background", "editorLineNumber.activeForeground", "a1"], ["", "1editor", "editor.", "editor..x", "editor.1x"]],
    [isValidColor, ["#fff", "#FFFFFF", "#ffffff80", " #abc ", "rgba(255,255,255,1)", "hsl(1,2%,3%)", "red"], ["", "#ffff", "12px", "#ggg", "red2"]],
  ] as [(v: unknown) => boolean, unknown[], unknown[]][])("%o accepts and refuses", (check, good, bad) => {
    expect(good.filter((v) => !check(v))).toEqual([]);
    expect(bad.filter((v) => check(v))).toEqual([]);
  });

  it("parses JSON or says why not", () => {
    expect(isValidJSON('{"a":1}')).toEqual({ valid: true, data: { a: 1 } });
    expect(isValidJSON("")).toEqual({ valid: false, key: "validation.jsonStringEmpty" });
    const broken = isValidJSON("{");
    expect(broken).toMatchObject({ valid: false, key: "validation.invalidJsonFormat" });
    expect(broken.valid === false && broken.detail).toBeTruthy();
  });

  it.each([
    [{ tokenizer: { root: [] } }, undefined],
    [[], "validation.monarchMustBeObject"],
    [null, "validation.monarchMustBeObject"],
    [{}, "validation.monarchMustHaveTokenizer"],
    [{ tokenizer: [] }, "validation.monarchMustHaveTokenizer"],
    [{ tokenizer: { root: {} } }, "validation.monarchMustHaveRoot"],
  ])("Monarch definition %j: %s", (value, key) => {
    expect(isValidMonarchSyntax(value)).toEqual(key ? { valid: false, key } : { valid: true, data: value });
  });

  it.each([
    [{}, undefined],
    [{ comments: { lineComment: "//" }, brackets: [["{", "}"]] }, undefined],
    ["x", "validation.languageConfigMustBeObject"],
    [{ comments: "//" }, "validation.commentsMustBeObject"],
    [{ brackets: {} }, "validation.bracketsMustBeArray"],
  ])("language configuration %j: %s", (value, key) => {
    expect(isValidLanguageConfig(value)).toEqual(key ? { valid: false, key } : { valid: true, data: value });
  });
});
