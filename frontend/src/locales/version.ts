// The version record the version panel shows: this release and its notes,
// newest first, each note in the nine languages of the catalogue.

export type LanguageTexts = Record<"en" | "zh_CN" | "zh_TW" | "zh_HK" | "fr" | "de" | "ja" | "ko" | "ru", string>;

export interface ReleaseNote {
  /** "v" + version + "(" + date as eight digits + ")". */
  type: string;
  /** Changes separated by " | ". */
  description: LanguageTexts;
}

export interface VersionRecord {
  version: string;
  date: string;
  changes: ReleaseNote[];
}

const MAINTENANCE: LanguageTexts = {
  en: "Stability improvements | Bug fixes",
  zh_CN: "稳定性改进 | 问题修复",
  zh_TW: "穩定性改進 | 問題修復",
  zh_HK: "穩定性改進 | 問題修復",
  fr: "Améliorations de la stabilité | Corrections de bugs",
  de: "Stabilitätsverbesserungen | Fehlerbehebungen",
  ja: "安定性の向上 | 不具合の修正",
  ko: "안정성 개선 | 버그 수정",
  ru: "Повышение стабильности | Исправления ошибок",
};

const NOTES: [string, LanguageTexts][] = [
  [
    "v5.3.2(20260129)",
    {
      en: "OCR textarea Cmd+A/C/V | Mosaic effect | Watermark | Copy machine ID | Windows OCR support",
      zh_CN: "OCR 文本框支持 Cmd+A/C/V | 马赛克效果 | 水印 | 复制机器 ID | 支持 Windows OCR",
      zh_TW: "OCR 文字框支援 Cmd+A/C/V | 馬賽克效果 | 浮水印 | 複製機器 ID | 支援 Windows OCR",
      zh_HK: "OCR 文字框支援 Cmd+A/C/V | 馬賽克效果 | 水印 | 複製機器 ID | 支援 Windows OCR",
      fr: "Zone de texte OCR Cmd+A/C/V | Effet mosaïque | Filigrane | Copier l'ID de la machine | Prise en charge de l'OCR Windows",
      de: "OCR-Textfeld Cmd+A/C/V | Mosaikeffekt | Wasserzeichen | Geräte-ID kopieren | Windows-OCR-Unterstützung",
      ja: "OCR テキスト欄で Cmd+A/C/V | モザイク効果 | 透かし | マシン ID のコピー | Windows OCR に対応",
      ko: "OCR 텍스트 영역 Cmd+A/C/V | 모자이크 효과 | 워터마크 | 기기 ID 복사 | Windows OCR 지원",
      ru: "Cmd+A/C/V в поле OCR | Эффект мозаики | Водяной знак | Копирование ID устройства | Поддержка Windows OCR",
    },
  ],
  [
    "v5.3.1(20260128)",
    {
      en: "🧰 Screenshot annotation toolbar: auto left/right alignment to stay visible | Minor UX polish",
      zh_CN: "🧰 截图标注工具栏：自动左右对齐，始终可见 | 细节体验优化",
      zh_TW: "🧰 截圖標註工具列：自動左右對齊，始終可見 | 細節體驗優化",
      zh_HK: "🧰 截圖標註工具列：自動左右對齊，始終可見 | 細節體驗優化",
      fr: "🧰 Barre d'annotation des captures : alignement automatique à gauche ou à droite pour rester visible | Petites améliorations",
      de: "🧰 Anmerkungsleiste für Screenshots: automatische Links-/Rechtsausrichtung, damit sie sichtbar bleibt | Kleine Verbesserungen",
      ja: "🧰 スクリーンショット注釈ツールバー：見えるよう左右に自動配置 | 細かな使い勝手の改善",
      ko: "🧰 스크린샷 주석 도구 모음: 항상 보이도록 좌우 자동 정렬 | 사용성 소폭 개선",
      ru: "🧰 Панель аннотаций скриншота: автовыравнивание влево/вправо, чтобы оставаться видимой | Мелкие улучшения",
    },
  ],
];

const OLDER = [
  "v5.3.0(20260128)", "v5.2.9(20260127)", "v5.2.8(20260126)", "v5.2.7(20260125)", "v5.2.6(20260125)",
  "v5.2.5(20260125)", "v5.2.4(20260124)", "v5.2.3(20260124)", "v5.2.2(20260124)", "v5.2.1(20260123)",
  "v5.2.0(20260122)", "v5.1.9(20260121)", "v5.1.8(20260120)", "v5.1.7(20260119)", "v5.1.6(20260118)",
  "v5.1.5(20260118)", "v5.1.4(20260118)", "v5.1.3(20260117)", "v5.1.2(20260117)", "v5.1.1(20260116)",
  "v5.1.0(20260116)", "v5.0.9(20260115)", "v5.0.8(20260115)", "v5.0.7(20260114)", "v5.0.6(20260114)",
  "v5.0.5(20260114)", "v5.0.4(20260114)", "v5.0.2(20260113)", "v5.0.1(20260112)", "v5.0.0(20260103)",
  "v4.5.0(20251128)", "v4.4.0(20251015)", "v4.3.0(20250903)", "v4.2.0(20250812)", "v4.1.0(20250719)",
  "v4.0.5(20250624)", "v4.0.4(20250531)", "v4.0.3(20250508)", "v4.0.2(20250417)", "v4.0.1(20250322)",
  "v4.0.0(20250214)",
];

export const versionRecord: VersionRecord = {
  version: "5.3.2",
  date: "2026-01-29",
  changes: [
    ...NOTES.map(([type, description]) => ({ type, description })),
    ...OLDER.map((type) => ({ type, description: MAINTENANCE })),
  ],
};
