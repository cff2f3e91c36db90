// Languages: the interface language from the browser's, and the languages the
// text recognition is asked to read for an interface language.

/** The interface language for the browser's language (only the first "-" counts). */
export function getDefaultLang(browserLanguage: string | undefined = navigator.language): string {
  const lang = (browserLanguage || "en").toLowerCase().replace("-", "_");
  if (lang === "zh_cn" || lang === "zh_hans") return "zh_CN";
  if (lang === "zh_hk") return "zh_HK";
  if (lang === "zh_tw" || lang === "zh_hant") return "zh_TW";
  if (lang.startsWith("zh")) return "zh_CN";
  const base = lang.split("_")[0];
  return ["ja", "ko", "fr", "de", "ru"].includes(base) ? base : "en";
}

const OCR_OWN_CODES = new Set(["ja", "ko", "de", "fr", "ru", "es", "pt", "it", "nl", "pl", "tr", "ar", "th", "vi", "id"]);

/** Recognition languages: "zh", "en", then the interface language's own, without repeats. */
export function getOcrLanguages(interfaceLanguage: string): string[] {
  let mapped: string;
  if (interfaceLanguage === "en") mapped = "en";
  else if (["zh_CN", "zh_TW", "zh_HK"].includes(interfaceLanguage)) mapped = "zh";
  else if (OCR_OWN_CODES.has(interfaceLanguage)) mapped = interfaceLanguage;
  else mapped = interfaceLanguage.split("_")[0];
  return [...new Set(["zh", "en", mapped])].filter((code) => code !== "");
}
