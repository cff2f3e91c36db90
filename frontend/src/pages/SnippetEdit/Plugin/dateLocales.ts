// The date locales the date dialog offers, as shown and as written.

export const DATE_LOCALES: readonly (readonly [label: string, code: string])[] = [
  ["Chinese (China)", "zh-cn"], ["Chinese (Hong Kong)", "zh-hk"], ["Chinese (Taiwan)", "zh-tw"],
  ["English (United States)", "en"], ["English (United Kingdom)", "en-gb"], ["English (Australia)", "en-au"],
  ["English (Canada)", "en-ca"], ["Japanese", "ja"], ["Korean", "ko"], ["French", "fr"], ["French (Canada)", "fr-ca"],
  ["German", "de"], ["German (Austria)", "de-at"], ["German (Switzerland)", "de-ch"], ["Spanish", "es"],
  ["Spanish (United States)", "es-us"], ["Italian", "it"], ["Portuguese", "pt"], ["Portuguese (Brazil)", "pt-br"],
  ["Russian", "ru"], ["Arabic", "ar"], ["Arabic (Saudi Arabia)", "ar-sa"], ["Dutch", "nl"], ["Polish", "pl"],
  ["Turkish", "tr"], ["Thai", "th"], ["Vietnamese", "vi"], ["Indonesian", "id"], ["Malay", "ms"], ["Hindi", "hi"],
  ["Bengali", "bn"], ["Swedish", "sv"], ["Norwegian Bokmål", "nb"], ["Danish", "da"], ["Finnish", "fi"],
  ["Greek", "el"], ["Czech", "cs"], ["Romanian", "ro"], ["Hungarian", "hu"], ["Ukrainian", "uk"], ["Hebrew", "he"],
  ["Croatian", "hr"], ["Slovak", "sk"], ["Slovenian", "sl"],
];

export const GENERAL_FORMATS = [
  "YYYY-MM-DD", "YY-M-D", "DD-MM-YYYY", "D-M-YY", "ddd, MMM D, YY", "dddd, MMMM DD, YYYY", "HH:mm:ss", "h:mm A",
  "YYYY-MM-DD HH:mm:ss", "YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY",
];

export const LOCALISED_FORMATS: readonly (readonly [format: string, description: string])[] = [
  ["LT", "Time"], ["LTS", "Time with seconds"], ["L", "Date (short)"], ["l", "Date (short, no padding)"],
  ["LL", "Date (medium)"], ["ll", "Date (medium, abbr)"], ["LLL", "Date & Time"], ["lll", "Date & Time (abbr)"],
  ["LLLL", "Date & Time (full)"], ["llll", "Date & Time (full, abbr)"],
];
