// The UI library's own texts (dialog buttons, pickers, empty lists) in the
// interface language.

import de from "@douyinfe/semi-ui/lib/es/locale/source/de";
import en_US from "@douyinfe/semi-ui/lib/es/locale/source/en_US";
import fr from "@douyinfe/semi-ui/lib/es/locale/source/fr";
import ja_JP from "@douyinfe/semi-ui/lib/es/locale/source/ja_JP";
import ko_KR from "@douyinfe/semi-ui/lib/es/locale/source/ko_KR";
import ru_RU from "@douyinfe/semi-ui/lib/es/locale/source/ru_RU";
import zh_CN from "@douyinfe/semi-ui/lib/es/locale/source/zh_CN";
import zh_TW from "@douyinfe/semi-ui/lib/es/locale/source/zh_TW";

const LOCALES = { en: en_US, zh_CN, zh_TW, zh_HK: zh_TW, fr, de, ja: ja_JP, ko: ko_KR, ru: ru_RU };

export type UiLocale = (typeof LOCALES)[keyof typeof LOCALES];

export function uiLocale(language: string): UiLocale {
  return LOCALES[language as keyof typeof LOCALES] ?? en_US;
}
