/*
 * Builds the tray menu as a list of MenuEntry values and translates hotkey texts in two stages.
 * build_menu picks a label table by language, reads texts from it by index and fills in states
 * from the settings, the clipboard settings and the pending update. convert_hotkey turns stored
 * hotkeys into the accelerator texts kept in the entries; parse_accelerator later reads such a
 * text into modifier flags and a key for the code that draws the menu. Nothing is kept between
 * calls.
 */
#include "tray/menu.hpp"

#include <utility>

#include "base/log.hpp"
#include "hotkey/tokens.hpp"
#include "platform/global_shortcuts.hpp"

namespace mq::tray {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::tray::menu";

// Position is meaning here: build_menu uses fixed indexes, so the five tables must keep the same
// order. A text inserted in the middle shifts all later labels, and one left out still compiles,
// leaving an empty label at the end.
constexpr MenuLabels kEnglish = {
    "Enable MirabelQuill",
    "Start Minimized",
    "Clipboard History",
    "Show History Window",
    "Clear History",
    "Pause Listening",
    "Screenshot",
    "Fullscreen Capture",
    "Region Capture",
    "Delayed Capture (3s)",
    "Developer Tools",
    "Open Log Directory",
    "Open Data Directory",
    "Export Diagnostic Logs",
    "Cloud Sync",
    "Upload to Cloud (Push)",
    "Download from Cloud (Pull)",
    "Full Sync (Push + Pull)",
    "Check for Updates...",
    "Install Update v{}",
    "Feedback...",
    "Official Website",
    "Preferences...",
    "Show Main Window",
    "Restart App",
    "Quit",
};

constexpr MenuLabels kSimplifiedChinese = {
    "启用MirabelQuill",
    "启动时最小化",
    "剪贴板",
    "显示历史窗口",
    "清空历史",
    "暂停监听",
    "截图",
    "全屏截图",
    "区域截图",
    "延迟截图 (3秒)",
    "开发工具",
    "打开日志目录",
    "打开数据目录",
    "导出排查日志",
    "云同步",
    "上传到云端 (Push)",
    "从云端下载 (Pull)",
    "完整同步 (Push + Pull)",
    "检查更新...",
    "立即更新 v{}",
    "反馈问题...",
    "官方网站",
    "偏好设置...",
    "显示主界面",
    "重启应用",
    "退出",
};

constexpr MenuLabels kTraditionalChinese = {
    "啟用MirabelQuill",
    "啟動時最小化",
    "剪貼板歷史",
    "顯示歷史視窗",
    "清空歷史",
    "暫停監聽",
    "截圖",
    "全螢幕截圖",
    "區域截圖",
    "延遲截圖 (3秒)",
    "開發工具",
    "打開日誌目錄",
    "打開數據目錄",
    "匯出排查日誌",
    "雲同步",
    "上傳到雲端 (Push)",
    "從雲端下載 (Pull)",
    "完整同步 (Push + Pull)",
    "檢查更新...",
    "立即更新 v{}",
    "反饋問題...",
    "官方網站",
    "偏好設定...",
    "顯示主界面",
    "重啟應用",
    "退出",
};

constexpr MenuLabels kJapanese = {
    "MirabelQuillを有効にする",
    "起動時に最小化",
    "クリップボード履歴",
    "履歴ウィンドウを表示",
    "履歴をクリア",
    "監視を一時停止",
    "スクリーンショット",
    "全画面キャプチャ",
    "範囲キャプチャ",
    "遅延キャプチャ (3秒)",
    "開発ツール",
    "ログディレクトリを開く",
    "データディレクトリを開く",
    "診断ログをエクスポート",
    "クラウド同期",
    "クラウドにアップロード (Push)",
    "クラウドからダウンロード (Pull)",
    "完全同期 (Push + Pull)",
    "アップデートを確認...",
    "今すぐ更新 v{}",
    "フィードバック...",
    "公式サイト",
    "環境設定...",
    "メインウィンドウを表示",
    "アプリを再起動",
    "終了",
};

constexpr MenuLabels kKorean = {
    "MirabelQuill 활성화",
    "시작 시 최소화",
    "클립보드 기록",
    "기록 창 표시",
    "기록 지우기",
    "모니터링 일시중지",
    "스크린샷",
    "전체 화면 캡처",
    "영역 캡처",
    "지연 캡처 (3초)",
    "개발 도구",
    "로그 디렉토리 열기",
    "데이터 디렉토리 열기",
    "진단 로그 내보내기",
    "클라우드 동기화",
    "클라우드에 업로드 (Push)",
    "클라우드에서 다운로드 (Pull)",
    "전체 동기화 (Push + Pull)",
    "업데이트 확인...",
    "지금 업데이트 v{}",
    "피드백...",
    "공식 웹사이트",
    "환경설정...",
    "메인 창 표시",
    "앱 재시작",
    "종료",
};

// Replaces each "{}" with the version. In "Install Update v{}" the mark is found at 16, the text
// before it and "5.3.2" are appended, and the search resumes at 18. Inserted text is not searched
// again, so a version containing "{}" cannot loop.
std::string fill_version(std::string_view text, std::string_view version) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("{}", start)) != std::string_view::npos; start = at + 2) {
    out.append(text.substr(start, at - start));
    out.append(version);
  }
  out.append(text.substr(start));
  return out;
}

// The braces fill MenuEntry by position: kind, id, text, enabled, checked, accelerator, children.
// Reordering the struct's fields means changing this helper and the three below. Entries start
// enabled; build_menu disables one afterwards.
MenuEntry item(std::string id, std::string_view text, std::optional<std::string> accelerator = std::nullopt) {
  return {MenuEntry::Kind::Item, std::move(id), std::string(text), true, false, std::move(accelerator), {}};
}

MenuEntry check(std::string id, std::string_view text, bool checked,
                std::optional<std::string> accelerator = std::nullopt) {
  return {MenuEntry::Kind::Check, std::move(id), std::string(text), true, checked, std::move(accelerator), {}};
}

MenuEntry submenu(std::string id, std::string_view text, std::vector<MenuEntry> children) {
  return {MenuEntry::Kind::Submenu, std::move(id), std::string(text), true, false, std::nullopt, std::move(children)};
}

MenuEntry separator() { return {MenuEntry::Kind::Separator, {}, {}, true, false, std::nullopt, {}}; }

}  // namespace

// The match is exact and case-sensitive, so "zh-CN" with a hyphen falls through to English.
Language language_of(std::string_view code) {
  if (code == "zh_CN" || code == "zh") return Language::SimplifiedChinese;
  if (code == "zh_TW" || code == "zh_HK") return Language::TraditionalChinese;
  if (code == "ja") return Language::Japanese;
  if (code == "ko") return Language::Korean;
  return Language::English;
}

// The reference is to a constant table of static storage, so callers may hold it for as long as
// they like.
const MenuLabels& menu_labels(std::string_view language) {
  switch (language_of(language)) {
    case Language::SimplifiedChinese: return kSimplifiedChinese;
    case Language::TraditionalChinese: return kTraditionalChinese;
    case Language::Japanese: return kJapanese;
    case Language::Korean: return kKorean;
    case Language::English: break;
  }
  return kEnglish;
}

// Tokens are mapped one by one and rejoined with "+". For "Alt+T" the first "+" is at 3, so "Alt"
// is mapped, start moves to 4, and "T" is mapped as the last token. Empty tokens, as between two
// adjacent "+", are passed to the mapping too.
std::optional<std::string> convert_hotkey(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    out += hotkey::hotkey_token_to_accelerator(
        text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (plus == std::string_view::npos) break;
    out += '+';
    start = plus + 1;
  }
  MQ_INFO(kTarget, "convert_hotkey: {} -> {}", text, out);
  return out;
}

// Works in two passes: the key alone, then the whole text with its modifier names adjusted.
// "CmdOrCtrl+Q" splits at 9 into "CmdOrCtrl" and "Q"; the head is rewritten to "Control+", and
// "Control+Q" is parsed for the result.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  const std::size_t last_plus = text.rfind('+');
  const std::string_view key = last_plus == std::string_view::npos ? text : text.substr(last_plus + 1);
  auto parsed_key = platform::parse_shortcut(key);
  // The last part must be a key by itself; a part that yields modifier flags is refused before the
  // rest is looked at.
  if (!parsed_key || parsed_key->modifiers != 0) return std::nullopt;
  Accelerator accelerator{0, parsed_key->key};
  if (last_plus == std::string_view::npos) return accelerator;
  // The modifiers: "CmdOrCtrl" is Control here, every other name as a
  // shortcut text reads it.
  std::string modifiers;
  std::size_t start = 0;
  const std::string_view head = text.substr(0, last_plus);
  for (;;) {
    const std::size_t plus = head.find('+', start);
    const std::string_view name = head.substr(start, plus == std::string_view::npos ? head.npos : plus - start);
    // Only the full name "CmdOrCtrl" is replaced. Each name gets a trailing "+", so the key can be
    // appended directly afterwards.
    modifiers += name == "CmdOrCtrl" ? std::string_view("Control") : name;
    modifiers += '+';
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  auto parsed = platform::parse_shortcut(modifiers + std::string(key));
  if (!parsed) return std::nullopt;
  return Accelerator{parsed->modifiers, parsed->key};
}

std::vector<MenuEntry> build_menu(const MenuInputs& inputs) {
  const records::Config& config = inputs.config;
  const MenuLabels& label = menu_labels(config.language);

  MenuEntry version = item("version", "MirabelQuill v" + inputs.version);
  // The version line only informs, so it is shown but cannot be clicked.
  version.enabled = false;

  MenuEntry update = item("check_update", label[18]);
  // A pending update changes the text at once but the id only when downloaded. With version 5.4.0
  // not yet downloaded, the entry reads "Install Update v5.4.0" and a click still reports
  // "check_update".
  if (inputs.update) {
    update.text = fill_version(label[19], inputs.update->version);
    if (inputs.update->downloaded) update.id = "install_update";
  }
  // Clipboard settings that could not be read count as listening, which leaves the pause entry
  // unchecked.
  const bool listening = !inputs.clipboard || inputs.clipboard->enabled;

  // The order here is the order on screen and need not follow the label indexes: region capture
  // (8) stands before fullscreen (7). The ids of items and checks are what the click callback
  // receives, so renaming one changes what its handler must match. Quit has a fixed accelerator
  // already in accelerator form, so it skips convert_hotkey.
  return {
      std::move(version),
      separator(),
      check("enable_shortcut", label[0], config.enable_shortcut, convert_hotkey(config.toggle_app_hotkey)),
      check("start_minimize", label[1], config.minimize),
      separator(),
      submenu("screenshot", label[6],
              {item("screenshot_region", label[8], convert_hotkey(config.capture_hotkey)),
               item("screenshot_fullscreen", label[7]), separator(), item("screenshot_delay", label[9])}),
      submenu("clipboard", label[2],
              {item("show_clipboard", label[3], convert_hotkey(config.toggle_clipboard_hotkey)),
               item("clear_clipboard", label[4]), separator(), check("pause_clipboard", label[5], !listening)}),
      submenu("dev_tools", label[10],
              {item("open_log_dir", label[11]), item("open_data_dir", label[12]), separator(),
               item("export_logs", label[13])}),
      separator(),
      submenu("sync", label[14],
              {item("sync_push", label[15]), item("sync_pull", label[16]), separator(), item("sync_full", label[17])}),
      separator(),
      std::move(update),
      item("feedback", label[20]),
      item("website", label[21]),
      separator(),
      item("preferences", label[22], convert_hotkey(config.toggle_settings_hotkey)),
      item("show_main", label[23], convert_hotkey(config.toggle_main_window_hotkey)),
      item("restart", label[24]),
      item("quit", label[25], std::string("CmdOrCtrl+Q")),
  };
}

}  // namespace mq::tray
