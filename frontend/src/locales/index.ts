// The translation catalogue: nine flat tables compiled into the front end (no
// table is ever fetched). Keys are whole texts: "." and ":" are not separators,
// so "capture.imageFit" and "capture.imageFit.cover" are two keys. Lookup:
// current language, then "zh_CN", then the given default text, then the key.

import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import de from "./de.json";
import en from "./en.json";
import fr from "./fr.json";
import ja from "./ja.json";
import ko from "./ko.json";
import ru from "./ru.json";
import zh_CN from "./zh_CN.json";
import zh_HK from "./zh_HK.json";
import zh_TW from "./zh_TW.json";

export const FALLBACK_LANGUAGE = "zh_CN";

export const catalogue: Record<string, Record<string, string>> = { en, zh_CN, zh_TW, zh_HK, fr, de, ja, ko, ru };

/** The languages offered to the user, in order ("zh_HK" is reached only through the system language). */
export const languageList: { label: string; value: string }[] = [
  { label: "English", value: "en" },
  { label: "简体中文", value: "zh_CN" },
  { label: "繁體中文", value: "zh_TW" },
  { label: "Français", value: "fr" },
  { label: "Deutsch", value: "de" },
  { label: "日本語", value: "ja" },
  { label: "한국어", value: "ko" },
  { label: "русский", value: "ru" },
];

/** A new translation instance over the catalogue, in `language`. */
export function createI18n(language: string = FALLBACK_LANGUAGE): i18n {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    resources: Object.fromEntries(Object.entries(catalogue).map(([code, table]) => [code, { translation: table }])),
    lng: language,
    fallbackLng: FALLBACK_LANGUAGE,
    // Codes such as "zh_HK" are whole names here, not language plus region.
    load: "currentOnly",
    keySeparator: false,
    nsSeparator: false,
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  });
  return instance;
}

/** The stored language as start-up applies it: quotes removed, "zh_CN" when absent. */
export function storedLanguage(): string {
  try {
    const raw = window.localStorage.getItem("mirabelquill-language");
    return raw ? raw.replaceAll('"', "") : FALLBACK_LANGUAGE;
  } catch {
    return FALLBACK_LANGUAGE;
  }
}
