import { describe, expect, it } from "vitest";
import { getDefaultLang, getOcrLanguages } from "./lang";

describe("getDefaultLang", () => {
  it.each([
    ["zh-CN", "zh_CN"],
    ["zh-Hans", "zh_CN"],
    ["zh-HK", "zh_HK"],
    ["zh-TW", "zh_TW"],
    ["zh-Hant", "zh_TW"],
    // Only the first "-" is replaced, so this is neither zh_hant nor zh_tw.
    ["zh-Hant-TW", "zh_CN"],
    ["zh", "zh_CN"],
    ["ja-JP", "ja"],
    ["ko", "ko"],
    ["fr-CA", "fr"],
    ["de-DE", "de"],
    ["ru", "ru"],
    ["pt-BR", "en"],
    ["en-US", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("browser language %j gives %j", (browser, expected) => {
    expect(getDefaultLang(browser ?? "")).toBe(expected);
  });
});

describe("getOcrLanguages", () => {
  it.each([
    ["en", ["zh", "en"]],
    ["zh_CN", ["zh", "en"]],
    ["zh_TW", ["zh", "en"]],
    ["zh_HK", ["zh", "en"]],
    ["ja", ["zh", "en", "ja"]],
    ["ru", ["zh", "en", "ru"]],
    ["vi", ["zh", "en", "vi"]],
    ["pt_BR", ["zh", "en", "pt"]],
    ["", ["zh", "en"]],
  ])("interface language %j reads %j", (lang, expected) => {
    expect(getOcrLanguages(lang)).toEqual(expected);
  });
});
