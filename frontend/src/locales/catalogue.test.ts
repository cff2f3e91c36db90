import { describe, expect, it } from "vitest";
import { catalogue, createI18n, languageList } from ".";
import baseKeys from "../../test/catalogue-keys.json";
// Keys added since the first catalogue of 1,082, in the order they came.
import addedKeys from "../../test/catalogue-keys-added.json";

const keyList = [...baseKeys, ...addedKeys];

// A key with plural forms holds, beside its own text, one text per plural
// category of each language ("key_one", "key_other"...), which i18next picks
// by the count.
const PLURAL_FORM = /_(zero|one|two|few|many|other)$/;
const pluralBases = [...new Set(Object.keys(catalogue.en).filter((k) => PLURAL_FORM.test(k)).map((k) => k.replace(PLURAL_FORM, "")))];
const categories = (code: string) => new Intl.PluralRules(code.replace("_", "-")).resolvedOptions().pluralCategories;

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("catalogue", () => {
  it("has the nine languages and the list of eight offered to the user", () => {
    expect(Object.keys(catalogue).sort()).toEqual(["de", "en", "fr", "ja", "ko", "ru", "zh_CN", "zh_HK", "zh_TW"]);
    expect(languageList.map((l) => l.value)).toEqual(["en", "zh_CN", "zh_TW", "fr", "de", "ja", "ko", "ru"]);
    expect(baseKeys).toHaveLength(1082);
    expect(new Set(keyList).size).toBe(keyList.length);
  });

  describe.each(Object.keys(catalogue))("%s", (code) => {
    const table = catalogue[code];

    it("holds exactly the catalogue's keys", () => {
      expect(Object.keys(table).filter((k) => !PLURAL_FORM.test(k)).sort()).toEqual([...keyList].sort());
    });

    it("has every plural form of its language for each key with plural forms, and no other", () => {
      const forms = Object.keys(table).filter((k) => PLURAL_FORM.test(k));
      const wanted = pluralBases.flatMap((base) => categories(code).map((c) => `${base}_${c}`));
      expect(forms.sort()).toEqual(wanted.sort());
      expect(forms.filter((k) => JSON.stringify(placeholders(table[k])) !== JSON.stringify(placeholders(table[k.replace(PLURAL_FORM, "")])))).toEqual([]);
    });

    it("has no empty text", () => {
      expect(Object.entries(table).filter(([, text]) => typeof text !== "string" || text.trim() === "")).toEqual([]);
    });

    it("uses the same placeholders as English", () => {
      const differing = keyList.filter(
        (key) => JSON.stringify(placeholders(table[key])) !== JSON.stringify(placeholders(catalogue.en[key])),
      );
      expect(differing).toEqual([]);
    });
  });
});

describe("lookup", () => {
  it("finds texts in the current language, with placeholders filled in unescaped", () => {
    const i18n = createI18n("ja");
    expect(i18n.t("SnippetsSelected", { n: 3, s: "<1>" })).toBe(catalogue.ja.SnippetsSelected.replace("{{n}}", "3").replace("{{s}}", "<1>"));
    expect(catalogue.ja.SnippetsSelected).not.toBe(catalogue.en.SnippetsSelected);
  });

  it.each([
    ["en", "NO_UPDATE_AVAILABLE", "No update available"],
    ["zh_CN", "NO_UPDATE_AVAILABLE", "没有可用的更新"],
    ["en", "title", "MirabelQuill"],
    ["en", "capture.watermarkDefaultText", "Made with MirabelQuill"],
    ["en", "SetupGuide", "Complete the following setup to start using MirabelQuill"],
    ["en", "capture.imageFit", "Image Fit"],
    ["en", "capture.imageFit.cover", "Cover - Cover (maintain aspect ratio, may crop)"],
    ["en", "capture.tool.clear", "Clear All"],
    ["en", "确认删除选中的N个片段吗", "Are you sure you want to delete the selected 4 snippets?"],
  ])("%s: %j gives %j", (lang, key, text) => {
    expect(createI18n(lang).t(key, { count: 4 })).toBe(text);
  });

  it.each([
    ["en", 1, "1 item"],
    ["en", 2, "2 items"],
    ["de", 1, "1 Eintrag"],
    ["fr", 1, "1 élément"],
    ["fr", 0, "0 élément"],
    ["fr", 3, "3 éléments"],
    ["ru", 21, "Записей: 21"],
    ["ja", 1, "1 件"],
  ])("%s: a count of %d gives %j", (lang, count, text) => {
    expect(createI18n(lang).t("clipboard.totalItems", { count })).toBe(text);
  });

  it("reads the zh_HK table for zh_HK", () => {
    expect(createI18n("zh_HK").t("确认")).toBe(catalogue.zh_HK["确认"]);
  });

  it("falls back to zh_CN, then to the default text, then to the key", () => {
    const i18n = createI18n("fr");
    i18n.addResource("zh_CN", "translation", "only.in.chinese", "仅中文");
    expect(i18n.t("only.in.chinese")).toBe("仅中文");
    expect(i18n.t("achievement.unknown_id", { defaultValue: "From the back end" })).toBe("From the back end");
    expect(i18n.t("没有这个键")).toBe("没有这个键");
  });

  it("writes every value placeholder in double braces", () => {
    // The script runtimes' own "{code}" and "{file}" are literal text, not lookup values.
    const literal = new Set(["settings.customRuntimes.argsHint", "settings.editor.monarchPlaceholder", "settings.editor.configPlaceholder"]);
    for (const [code, table] of Object.entries(catalogue)) {
      const single = Object.entries(table).filter(([key, text]) => !literal.has(key) && /(?<!\{)\{\w+\}(?!\})/.test(text));
      expect(single, code).toEqual([]);
    }
    expect(createI18n("en").t("settings.editor.invalidExtension", { id: "x", ext: ".y" })).toBe("Invalid extension (x): .y");
  });

  it("names the product correctly everywhere", () => {
    for (const [code, table] of Object.entries(catalogue)) {
      const garbled = Object.entries(table).filter(([, text]) => /radi dizedir/i.test(text));
      expect(garbled, code).toEqual([]);
    }
  });
});
