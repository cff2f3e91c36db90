// The settings window in the running program, under Xvfb with a home of its
// own, driven through WebKit's WebDriver and real key presses (xdotool):
// a hotkey recorded by pressing it, switches (one writing the autostart
// entry), the chosen panel kept across hiding the window, and screenshots of
// three panels.
//
// One program runs for the suite; the tests run in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/program.hpp"

namespace mq::app {
namespace {

using records::Value;
using testing::Program;
using testing::X11Display;

class SettingsUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP, .name = "mq-settings-ui"});
    program_->in_window("settings");
    // Settings seeded through the commands, as the tray or another window
    // would leave them: WebDAV set up.
    const Value webdav{{"url", "https://dav.example.com/dav"},
                       {"username", "writer"},
                       {"password", "not-shown"},
                       {"enabled", true},
                       {"backupPath", "mirabelquill"}};
    ASSERT_EQ(call("set_webdav_config", webdav), Program::ok(nullptr));
    show_settings();
    // The page renders once the back end is ready.
    ASSERT_TRUE(
        X11Display::wait_until([] { return js("document.querySelector('[data-tab=general]') !== null") == "true"; }));
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  static Value call(const std::string& command, Value args = Value::object()) {
    program_->in_window("settings");
    return program_->call(command, std::move(args));
  }
  static Value config(const std::string& member) { return call("get_config").at("value").at(member); }
  static void show_settings() {
    ASSERT_EQ(call("plugin:window|show", {{"label", "settings"}}), Program::ok(nullptr));
    ASSERT_EQ(call("plugin:window|set_focus", {{"label", "settings"}}), Program::ok(nullptr));
    ASSERT_TRUE(X11Display::wait_until([] {
      return call("plugin:window|is_visible", {{"label", "settings"}}).at("value") == true;
    }));
  }
  static std::string js(const std::string& expression) {
    program_->in_window("settings");
    const Value value = program_->driver().execute("return String(" + expression + ")");
    return value.get<std::string>();
  }
  // Clicks the element `css` selects once the page shows it (panels fill in
  // when the settings record has been read).
  static void click(const std::string& css) {
    program_->in_window("settings");
    auto& driver = program_->driver();
    std::string why;
    const bool clicked = X11Display::wait_until([&] {
      try {
        driver.click(driver.find_element(css));
        return true;
      } catch (const std::runtime_error& e) {
        why = e.what();
        return false;
      }
    });
    ASSERT_TRUE(clicked) << css << ": " << why;
  }
  static void open_tab(const std::string& key) {
    click("[data-tab=\"" + key + "\"]");
    ASSERT_TRUE(X11Display::wait_until([&] { return selected_tab() == key; })) << selected_tab();
  }
  static std::string selected_tab() {
    return js("document.querySelector('[role=tab][aria-selected=true] [data-tab]')?.dataset.tab");
  }
  static int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  // Saves the window once the page has painted its last change: WebKit paints
  // a changed page some frames later, so the window must look the same for a
  // fifth of a second (and show more than a blank page). A focused field's
  // caret blinks, so the field is left first: on a busy machine one shot
  // takes longer than a blink.
  static std::string screenshot(const std::string& name) {
    program_->in_window("settings");
    js("document.activeElement?.blur()");
    auto& driver = program_->driver();
    std::string last = driver.screenshot_png();
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(X11Display::wait_until([&] {
      std::string now = driver.screenshot_png();
      if (now != last) {
        last = std::move(now);
        since = std::chrono::steady_clock::now();
        return false;
      }
      return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(200);
    })) << name;
    const std::string shot = program_->screenshot(MQ_TEST_OUTPUT_DIR, name);
    EXPECT_GT(Program::colour_count(shot), 3u) << shot;
    return shot;
  }

  static inline Program* program_ = nullptr;
};

TEST_F(SettingsUi, TheGeneralPanelOpensFirstAndItsSwitchesSave) {
  EXPECT_EQ(selected_tab(), "general");
  // The window carries the panel's title, in the interface language.
  EXPECT_TRUE(X11Display::wait_until([] {
    try {
      return !program_->display().output_of({"xdotool", "search", "--name", "^Settings$"}).empty();
    } catch (const std::exception&) {
      return false;
    }
  }));
  ASSERT_EQ(config("enableSound"), true);
  click("input[aria-label=\"enableSound\"]");
  EXPECT_TRUE(X11Display::wait_until([] { return config("enableSound") == false; }));

  // "Launch at Startup" shows the desktop's autostart entry: none on a first
  // start, whatever the stored default; turning it on writes the entry.
  const auto entry = program_->home() / ".config" / "autostart" / "com.mirabelquill.pro.desktop";
  const std::string autostart = "document.querySelector('input[aria-label=autostart]')?.checked";
  EXPECT_EQ(js(autostart), "false");
  EXPECT_EQ(config("autostart"), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  click("input[aria-label=\"autostart\"]");
  EXPECT_TRUE(X11Display::wait_until([&] { return std::filesystem::exists(entry); })) << entry;
  EXPECT_EQ(config("autostart"), true);
  EXPECT_EQ(js(autostart), "true");
  screenshot("settings_general");
}

TEST_F(SettingsUi, AHotkeyIsRecordedByPressingItAndSavedOnce) {
  open_tab("keyboard");
  const std::string before = program_->log();
  click("[data-testid=\"hotkey-toggleSearchHotkey\"] input");
  ASSERT_EQ(js("document.activeElement?.closest('[data-testid]')?.dataset.testid"), "hotkey-toggleSearchHotkey");
  ASSERT_EQ(program_->display().run({"xdotool", "key", "ctrl+shift+k"}), 0);
  ASSERT_TRUE(X11Display::wait_until([] { return config("toggleSearchHotkey") == "⌃+⇧+K"; }))
      << config("toggleSearchHotkey");
  EXPECT_EQ(js("document.querySelector('[data-testid=hotkey-toggleSearchHotkey] input').value"), "⌃+⇧+K");

  // One registration, of the whole chord: none of a modifier alone.
  ASSERT_TRUE(X11Display::wait_until([&] {
    return program_->log().find("[Hotkey] Registering search hotkey: ⌃+⇧+K", before.size()) != std::string::npos;
  }));
  const std::string added = program_->log().substr(before.size());
  EXPECT_EQ(count(added, "[Hotkey] Registering search hotkey: "), 1) << added;
  EXPECT_EQ(count(added, "[Hotkey] Registering search hotkey: ⌃+⇧+K -> "), 1) << added;
  screenshot("settings_hotkeys");

  // The same keys now open the search window from anywhere.
  ASSERT_EQ(program_->display().run({"xdotool", "key", "ctrl+shift+k"}), 0);
  EXPECT_TRUE(X11Display::wait_until([] {
    return call("plugin:window|is_visible", {{"label", "search"}}).at("value") == true;
  }));
  ASSERT_EQ(call("toggle_search_window"), Program::ok(nullptr));
  show_settings();
}

TEST_F(SettingsUi, TheAccountPanelShowsTheStoredWebdavSettings) {
  open_tab("account");
  ASSERT_TRUE(X11Display::wait_until([] {
    return js("document.querySelector('input[aria-label=webdavUrl]')?.value") == "https://dav.example.com/dav";
  }));
  EXPECT_EQ(js("document.querySelector('input[aria-label=webdavPassword]').type"), "password");
  screenshot("settings_account");
}

TEST_F(SettingsUi, TheChosenPanelStaysAcrossHidingTheWindow) {
  open_tab("statistics");
  ASSERT_EQ(call("plugin:window|hide", {{"label", "settings"}}), Program::ok(nullptr));
  show_settings();
  EXPECT_EQ(selected_tab(), "statistics");
  EXPECT_EQ(js("localStorage.getItem('mirabelquill-settings-type')"), "\"statistics\"");
}

TEST_F(SettingsUi, TheClipboardWindowCanOpenWhereItWasLeft) {
  Value clipboard = call("get_clipboard_config").at("value");
  clipboard["position"] = "remember";
  ASSERT_EQ(call("set_clipboard_config", {{"config", clipboard}}), Program::ok(nullptr));
  EXPECT_EQ(call("get_clipboard_config").at("value").at("position"), "remember");
}

}  // namespace
}  // namespace mq::app
