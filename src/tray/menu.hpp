// The tray menu as a plain model: which entries, in which order, with which
// ids, texts, check marks and accelerators, worked out from the settings,
// the clipboard settings, the language and the pending update. An adapter
// (tray/indicator.hpp) turns a model into the desktop's menu; nothing here
// touches the desktop, so a model can be built, compared and tested freely.
//
// Texts come in five languages, chosen by the language code exactly as
// stored: "zh_CN" or "zh" simplified Chinese, "zh_TW" or "zh_HK" traditional
// Chinese, "ja" Japanese, "ko" Korean, anything else English.
//
// Thread-safety: pure functions over values (convert_hotkey also logs).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/clipboard.hpp"
#include "records/settings.hpp"

namespace mq::tray {

enum class Language { English, SimplifiedChinese, TraditionalChinese, Japanese, Korean };

Language language_of(std::string_view code);

// The 26 texts of one language, by index; text 19 holds "{}" for a version.
using MenuLabels = std::array<std::string_view, 26>;

const MenuLabels& menu_labels(std::string_view language);

// An update found and not yet installed.
struct PendingUpdate {
  std::string version;
  bool downloaded = false;
  friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

struct MenuEntry {
  enum class Kind { Item, Check, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // "Alt+Shift+T", "CmdOrCtrl+Q"
  std::vector<MenuEntry> children;         // a submenu's

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// What a menu is built from.
struct MenuInputs {
  std::string version;                              // the build's, "5.3.2"
  records::Config config;                           // the defaults when the stored ones cannot be read
  std::optional<records::ClipboardConfig> clipboard;  // none when it cannot be read
  std::optional<PendingUpdate> update;

  friend bool operator==(const MenuInputs&, const MenuInputs&) = default;
};

// The menu's entries, top level first.
std::vector<MenuEntry> build_menu(const MenuInputs& inputs);

// A stored hotkey text as an accelerator: every "+"-separated token mapped
// to the accelerator form; none for an empty text. Logs the conversion.
std::optional<std::string> convert_hotkey(std::string_view text);

// An accelerator text read as modifier flags (platform::ShortcutModifier;
// "CmdOrCtrl" is Control) and a keysym; none for a text the menu cannot
// show ("Ctrl++", an unknown key), which leaves the item without one.
struct Accelerator {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace mq::tray
