// Today's date as a date marker asks for it: a format, a locale and an offset
// in days. Formats use the date library's tokens (YYYY, MM, DD, HH, mm, ss,
// dddd, ...) and its localised forms (LT, LTS, L, l, LL, ll, LLL, lll, LLLL,
// llll); text in square brackets is literal. X and x, outside brackets, give
// Unix seconds and milliseconds: the date templates "%date&format=X%" and
// "%date&format=x%" are timestamps. No other token is added.
//
// Every locale the field designer offers is compiled in. A code matches in
// lower case; a code with a region that has no locale of its own takes its
// base language ("fr-ca" has one, "es-mx" takes "es"); anything else is "en".

import dayjs, { type Dayjs } from "dayjs";
import localizedFormat from "dayjs/plugin/localizedFormat";
import "dayjs/locale/ar";
import "dayjs/locale/ar-sa";
import "dayjs/locale/bn";
import "dayjs/locale/cs";
import "dayjs/locale/da";
import "dayjs/locale/de";
import "dayjs/locale/de-at";
import "dayjs/locale/de-ch";
import "dayjs/locale/el";
import "dayjs/locale/en-au";
import "dayjs/locale/en-ca";
import "dayjs/locale/en-gb";
import "dayjs/locale/es";
import "dayjs/locale/es-us";
import "dayjs/locale/fi";
import "dayjs/locale/fr";
import "dayjs/locale/fr-ca";
import "dayjs/locale/he";
import "dayjs/locale/hi";
import "dayjs/locale/hr";
import "dayjs/locale/hu";
import "dayjs/locale/id";
import "dayjs/locale/it";
import "dayjs/locale/ja";
import "dayjs/locale/ko";
import "dayjs/locale/ms";
import "dayjs/locale/nb";
import "dayjs/locale/nl";
import "dayjs/locale/pl";
import "dayjs/locale/pt";
import "dayjs/locale/pt-br";
import "dayjs/locale/ro";
import "dayjs/locale/ru";
import "dayjs/locale/sk";
import "dayjs/locale/sl";
import "dayjs/locale/sv";
import "dayjs/locale/th";
import "dayjs/locale/tr";
import "dayjs/locale/uk";
import "dayjs/locale/vi";
import "dayjs/locale/zh-cn";
import "dayjs/locale/zh-hk";
import "dayjs/locale/zh-tw";
import { storedLanguage } from "../locales";

dayjs.extend(localizedFormat);
// The imports above set the library's global locale as they load; every call
// here names its locale, but other users of the library expect English.
dayjs.locale("en");

export const DEFAULT_DATE_FORMAT = "YYYY-MM-DD";
export const DEFAULT_DATE_LOCALE = "en";

/** The date locales the field designer offers, as written into markers. */
export const DATE_LOCALE_CODES = [
  "zh-cn", "zh-hk", "zh-tw", "en", "en-gb", "en-au", "en-ca", "ja", "ko", "fr", "fr-ca", "de", "de-at", "de-ch",
  "es", "es-us", "it", "pt", "pt-br", "ru", "ar", "ar-sa", "nl", "pl", "tr", "th", "vi", "id", "ms", "hi", "bn",
  "sv", "nb", "da", "fi", "el", "cs", "ro", "hu", "uk", "he", "hr", "sk", "sl",
] as const;

/** The compiled locale a code formats in. */
export function resolveDateLocale(code: string | null | undefined): string {
  if (!code) return DEFAULT_DATE_LOCALE;
  const lower = code.toLowerCase();
  if (dayjs.Ls[lower]) return lower;
  const base = lower.split("-")[0];
  return dayjs.Ls[base] ? base : DEFAULT_DATE_LOCALE;
}

// X and x outside brackets become the timestamp as literal text; brackets
// are read as the library reads them: "[" and at least one character up to
// the next "]".
function withTimestamps(format: string, date: Dayjs): string {
  let out = "";
  for (let i = 0; i < format.length; i++) {
    const ch = format[i];
    if (ch === "[") {
      const close = format.indexOf("]", i + 1);
      if (close > i + 1) {
        out += format.slice(i, close + 1);
        i = close;
        continue;
      }
    }
    if (ch === "X") out += `[${date.unix()}]`;
    else if (ch === "x") out += `[${date.valueOf()}]`;
    else out += ch;
  }
  return out;
}

/**
 * The current local date and time, moved by `calc` days (when set and not 0),
 * in `format` and `lang`. Null or empty arguments take the defaults
 * ("YYYY-MM-DD", "en"); a failure formats in the default locale.
 */
export function formatDate(
  format?: string | null,
  lang?: string | null,
  calc?: number | null,
  now: Date = new Date(),
): string {
  const pattern = format || DEFAULT_DATE_FORMAT;
  let date = dayjs(now);
  if (calc) date = date.add(calc, "day");
  try {
    const local = date.locale(resolveDateLocale(lang));
    return local.format(withTimestamps(pattern, local));
  } catch {
    const fallback = date.locale(DEFAULT_DATE_LOCALE);
    return fallback.format(withTimestamps(pattern, fallback));
  }
}

/** The date locale for new date fields: the interface language's ("zh_CN" gives "zh-cn"). */
export function defaultDateLocale(language: string = storedLanguage()): string {
  switch (language) {
    case "zh_CN":
      return "zh-cn";
    case "zh_TW":
      return "zh-tw";
    case "zh_HK":
      return "zh-hk";
    default:
      return language;
  }
}
