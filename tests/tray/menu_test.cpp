/*
 * Tests the tray menu as plain data, without a toolkit: build_menu turns settings, clipboard state
 * and a pending update into a list of entries, which the tests compare by id, text, check mark and
 * accelerator. The last tests cover the way of a hotkey, which convert_hotkey first rewrites as
 * accelerator text and parse_accelerator then splits into a modifier mask and one key, or refuses.
 */
#include "tray/menu.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/global_shortcuts.hpp"

namespace mq::tray {
namespace {

// A fixed version and device name make the result the same on each machine. The clipboard settings
// are present and no update is pending; tests change single fields from there.
MenuInputs defaults() {
  return {"5.3.2", records::Config::make_default([] { return std::string("device"); }), records::ClipboardConfig{},
          std::nullopt};
}

// Looks at the top level and one level of children, which is as deep as this menu goes. A missing
// id throws, so there is no invalid reference to return. The result points into the vector, which
// must outlive it.
const MenuEntry& find(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const MenuEntry& entry : entries) {
    if (entry.id == id) return entry;
    for (const MenuEntry& child : entry.children) {
      if (child.id == id) return child;
    }
  }
  throw std::runtime_error("no entry " + std::string(id));
}

// "id" for items, "[id]" for check items, "id{...}" for submenus, "-" for separators.
std::string outline(const std::vector<MenuEntry>& entries) {
  std::string out;
  for (const MenuEntry& entry : entries) {
    if (!out.empty()) out += ' ';
    switch (entry.kind) {
      case MenuEntry::Kind::Item: out += entry.id; break;
      case MenuEntry::Kind::Check: out += "[" + entry.id + "]"; break;
      case MenuEntry::Kind::Submenu: out += entry.id + "{" + outline(entry.children) + "}"; break;
      case MenuEntry::Kind::Separator: out += "-"; break;
    }
  }
  return out;
}

TEST(TrayMenuTest, EntriesInOrderWithTheDefaultSettings) {
  const auto menu = build_menu(defaults());
  EXPECT_EQ(outline(menu),
            "version - [enable_shortcut] [start_minimize] - "
            "screenshot{screenshot_region screenshot_fullscreen - screenshot_delay} "
            "clipboard{show_clipboard clear_clipboard - [pause_clipboard]} "
            "dev_tools{open_log_dir open_data_dir - export_logs} - "
            "sync{sync_push sync_pull - sync_full} - "
            "check_update feedback website - preferences show_main restart quit");

  const MenuEntry& version = menu.front();
  EXPECT_EQ(version.text, "MirabelQuill v5.3.2");
  EXPECT_FALSE(version.enabled);
  EXPECT_TRUE(find(menu, "enable_shortcut").checked);
  EXPECT_FALSE(find(menu, "start_minimize").checked);
  EXPECT_FALSE(find(menu, "pause_clipboard").checked);

  struct Accelerator {
    std::string_view id;
    std::optional<std::string> accelerator;
  };
  // Accelerators are listed in their converted form, with the comma as a word; nullopt means that
  // the item has none.
  const Accelerator accelerators[] = {
      {"enable_shortcut", "Alt+Shift+T"}, {"start_minimize", std::nullopt}, {"screenshot_region", "Alt+Shift+S"},
      {"screenshot_fullscreen", std::nullopt}, {"show_clipboard", "Alt+Shift+C"}, {"preferences", "Ctrl+Comma"},
      {"show_main", "Alt+Shift+H"}, {"restart", std::nullopt}, {"quit", "CmdOrCtrl+Q"},
  };
  for (const auto& [id, accelerator] : accelerators) EXPECT_EQ(find(menu, id).accelerator, accelerator) << id;
}

TEST(TrayMenuTest, FiveLanguagesByExactCode) {
  struct Case {
    std::string_view code, enable, update;
  };
  const Case cases[] = {
      {"en", "Enable MirabelQuill", "Install Update v5.4.0"},
      {"zh", "启用MirabelQuill", "立即更新 v5.4.0"},
      {"zh_CN", "启用MirabelQuill", "立即更新 v5.4.0"},
      {"zh_TW", "啟用MirabelQuill", "立即更新 v5.4.0"},
      {"zh_HK", "啟用MirabelQuill", "立即更新 v5.4.0"},
      {"ja", "MirabelQuillを有効にする", "今すぐ更新 v5.4.0"},
      {"ko", "MirabelQuill 활성화", "지금 업데이트 v5.4.0"},
      {"zh-CN", "Enable MirabelQuill", "Install Update v5.4.0"},
      {"ZH", "Enable MirabelQuill", "Install Update v5.4.0"},
      {"zh_SG", "Enable MirabelQuill", "Install Update v5.4.0"},
      {"ja_JP", "Enable MirabelQuill", "Install Update v5.4.0"},
      {"", "Enable MirabelQuill", "Install Update v5.4.0"},
  };
  // Codes match exactly: "zh_CN" shares the texts of "zh", and "zh_HK" those of "zh_TW". Another
  // separator, case or region, as in "zh-CN", "ZH" or "ja_JP", falls back to English.
  for (const Case& c : cases) {
    MenuInputs inputs = defaults();
    inputs.config.language = std::string(c.code);
    // The update is marked as ready because only then does an entry with the id install_update
    // exist; otherwise find would throw.
    inputs.update = PendingUpdate{"5.4.0", true};
    const auto menu = build_menu(inputs);
    EXPECT_EQ(find(menu, "enable_shortcut").text, c.enable) << c.code;
    EXPECT_EQ(find(menu, "install_update").text, c.update) << c.code;
  }
  // Every language has its own 26 texts, none empty.
  for (std::string_view code : {"en", "zh", "zh_TW", "ja", "ko"}) {
    for (std::string_view text : menu_labels(code)) EXPECT_FALSE(text.empty()) << code;
  }
  // Index 25 is the last of the 26 texts, so this also catches a table that has shifted.
  EXPECT_EQ(menu_labels("ko")[25], "종료");
  EXPECT_EQ(menu_labels("zh_TW")[9], "延遲截圖 (3秒)");
}

TEST(TrayMenuTest, UpdateItemByPendingUpdate) {
  struct Case {
    std::optional<PendingUpdate> update;
    std::string_view id, text;
  };
  // The flag decides the id and the version decides the text. With a known version but a false
  // flag, the item already reads "Install Update" while a click still means check_update.
  const Case cases[] = {
      {std::nullopt, "check_update", "Check for Updates..."},
      {PendingUpdate{"5.4.0", false}, "check_update", "Install Update v5.4.0"},
      {PendingUpdate{"5.4.0", true}, "install_update", "Install Update v5.4.0"},
  };
  for (const Case& c : cases) {
    MenuInputs inputs = defaults();
    inputs.update = c.update;
    const auto menu = build_menu(inputs);
    // Taken by position because the id is what varies. Separators count too: the version line is
    // 0, sync is 9, its separator 10 and the update item 11.
    const MenuEntry& entry = menu[11];
    EXPECT_EQ(entry.id, c.id);
    EXPECT_EQ(entry.text, c.text);
  }
}

TEST(TrayMenuTest, SwitchesAndAcceleratorsFollowTheSettings) {
  MenuInputs inputs = defaults();
  inputs.config.enable_shortcut = false;
  inputs.config.minimize = true;
  inputs.config.capture_hotkey = "";
  // The Mac symbols for Command and Shift are turned into CmdOrCtrl and Shift.
  inputs.config.toggle_main_window_hotkey = "\u2318+\u21e7+M";
  // The menu item says pause, so its check mark is the opposite of the enabled setting.
  inputs.clipboard->enabled = false;
  auto menu = build_menu(inputs);
  EXPECT_FALSE(find(menu, "enable_shortcut").checked);
  EXPECT_TRUE(find(menu, "start_minimize").checked);
  EXPECT_TRUE(find(menu, "pause_clipboard").checked);
  EXPECT_EQ(find(menu, "screenshot_region").accelerator, std::nullopt);
  EXPECT_EQ(find(menu, "show_main").accelerator, "CmdOrCtrl+Shift+M");

  // Unreadable clipboard settings: not paused.
  inputs.clipboard.reset();
  // The temporary menu lives until the end of the full expression, so the reference from find is
  // still valid when checked is read.
  EXPECT_FALSE(find(build_menu(inputs), "pause_clipboard").checked);
}

TEST(ConvertHotkeyTest, MapsEachTokenAndLogs) {
  // Must exist before the conversions, or their log lines would not be captured.
  base::log::ScopedCapture capture;
  EXPECT_EQ(convert_hotkey(""), std::nullopt);
  EXPECT_EQ(convert_hotkey("Ctrl+,"), "Ctrl+Comma");
  EXPECT_EQ(convert_hotkey("Command+Q"), "CmdOrCtrl+Q");
  // Matching is case-sensitive and unknown tokens pass through unchanged. This text and "Ctrl++"
  // below come out as they went in, and parse_accelerator is the one to refuse them.
  EXPECT_EQ(convert_hotkey("cmd+Q"), "cmd+Q");
  EXPECT_EQ(convert_hotkey("Ctrl++"), "Ctrl++");
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "convert_hotkey: Ctrl+, -> Ctrl+Comma"));
}

TEST(ParseAcceleratorTest, ModifiersAndOneKeyOrNothing) {
  using platform::kModAlt, platform::kModControl, platform::kModShift;
  // A letter key comes back in lower case, and Shift shows only in the mask.
  EXPECT_EQ(parse_accelerator("Alt+Shift+T"), (Accelerator{kModAlt | kModShift, 't'}));
  EXPECT_EQ(parse_accelerator("CmdOrCtrl+Q"), (Accelerator{kModControl, 'q'}));
  EXPECT_EQ(parse_accelerator("Ctrl+Comma"), (Accelerator{kModControl, ','}));
  // A key alone is enough and leaves the mask at zero; function keys are given as X11 keysyms.
  EXPECT_EQ(parse_accelerator("F5"), (Accelerator{0, 0xffc2}));
  // Refused as a whole, with no partial result: "Alt+Shift" has no key, "Ctrl+A+B" has two, and
  // "cmd" and "WIN" are not known names.
  for (std::string_view bad : {"Ctrl++", "cmd+Q", "Alt+WIN", "Alt+Shift", "Ctrl+A+B", ""}) {
    EXPECT_EQ(parse_accelerator(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace mq::tray
