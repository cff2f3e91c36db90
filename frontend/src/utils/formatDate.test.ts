import { describe, expect, it } from "vitest";
import { DATE_LOCALE_CODES, defaultDateLocale, formatDate, resolveDateLocale } from "./formatDate";

// Tuesday 5 March 2024, 14:07:09.045 local time.
const now = new Date(2024, 2, 5, 14, 7, 9, 45);
const FORMATS = ["YYYY-MM-DD", "dddd, MMMM DD, YYYY", "ddd, MMM D, YY", "h:mm A", "LT", "L", "LL", "LLLL", "llll"];

describe("formatDate", () => {
  it.each([
    ["en", ["2024-03-05", "Tuesday, March 05, 2024", "Tue, Mar 5, 24", "2:07 PM", "2:07 PM", "03/05/2024", "March 5, 2024", "Tuesday, March 5, 2024 2:07 PM", "Tue, Mar 5, 2024 2:07 PM"]],
    ["zh-cn", ["2024-03-05", "星期二, 三月 05, 2024", "周二, 3月 5, 24", "2:07 下午", "14:07", "2024/03/05", "2024年3月5日", "2024年3月5日星期二下午2点07分", "2024年3月5日星期二 14:07"]],
    ["zh-hk", ["2024-03-05", "星期二, 三月 05, 2024", "週二, 3月 5, 24", "2:07 下午", "14:07", "2024/03/05", "2024年3月5日", "2024年3月5日星期二 14:07", "2024年3月5日星期二 14:07"]],
    ["fr-ca", ["2024-03-05", "mardi, mars 05, 2024", "mar., mars 5, 24", "2:07 PM", "14:07", "2024-03-05", "5 mars 2024", "mardi 5 mars 2024 14:07", "mar. 5 mars 2024 14:07"]],
    ["de-ch", ["2024-03-05", "Dienstag, März 05, 2024", "Di, März 5, 24", "2:07 PM", "14:07", "05.03.2024", "5. März 2024", "Dienstag, 5. März 2024 14:07", "Di, 5. März 2024 14:07"]],
    ["EN-GB", ["2024-03-05", "Tuesday, March 05, 2024", "Tue, Mar 5, 24", "2:07 PM", "14:07", "05/03/2024", "5 March 2024", "Tuesday, 5 March 2024 14:07", "Tue, 5 Mar 2024 14:07"]],
    ["xx-yy", ["2024-03-05", "Tuesday, March 05, 2024", "Tue, Mar 5, 24", "2:07 PM", "2:07 PM", "03/05/2024", "March 5, 2024", "Tuesday, March 5, 2024 2:07 PM", "Tue, Mar 5, 2024 2:07 PM"]],
  ])("formats in %s", (lang, expected) => {
    expect(FORMATS.map((format) => formatDate(format, lang, null, now))).toEqual(expected);
  });

  it("takes the defaults for null and empty arguments, and moves by the day offset", () => {
    expect(formatDate(null, null, null, now)).toBe("2024-03-05");
    expect(formatDate("", "", 0, now)).toBe("2024-03-05");
    expect(formatDate(undefined, undefined, -1, now)).toBe("2024-03-04");
    expect(formatDate("YYYY-MM-DD", "en", 30, now)).toBe("2024-04-04");
  });

  it("gives Unix seconds and milliseconds for X and x outside brackets only", () => {
    const ms = now.getTime();
    expect(formatDate("X", "en", null, now)).toBe(String(Math.floor(ms / 1000)));
    expect(formatDate("x", "en", null, now)).toBe(String(ms));
    expect(formatDate("[x] [X] [] x", "en", null, now)).toBe(`x X [] ${ms}`);
    expect(formatDate("x", "en", -1, now)).toBe(String(ms - 86_400_000));
    // No other token gains a meaning.
    expect(formatDate("Q Do k w", "en", null, now)).toBe("Q 5o k w");
  });

  it("has every locale the designer offers, either itself or its base language", () => {
    expect(DATE_LOCALE_CODES).toHaveLength(44);
    for (const code of DATE_LOCALE_CODES) expect(resolveDateLocale(code)).toBe(code);
    expect(resolveDateLocale("es-mx")).toBe("es");
    expect(resolveDateLocale("tlh")).toBe("en");
  });
});

describe("defaultDateLocale", () => {
  it.each([
    ["zh_CN", "zh-cn"],
    ["zh_TW", "zh-tw"],
    ["zh_HK", "zh-hk"],
    ["en", "en"],
    ["ja", "ja"],
    ["de", "de"],
  ])("%s gives %s", (language, locale) => {
    expect(defaultDateLocale(language)).toBe(locale);
  });

  it("follows the stored interface language", () => {
    window.localStorage.setItem("mirabelquill-language", '"zh_HK"');
    expect(defaultDateLocale()).toBe("zh-hk");
  });
});
