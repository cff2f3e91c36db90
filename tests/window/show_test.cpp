/*
 * Checks how the settings and clipboard windows are shown, through an app handle built on fakes. A
 * missing window must lead to a warning and nothing else. For the clipboard window the list of
 * calls matters, because placing it has to come before showing and focusing it.
 */
#include "window/show.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/windows.hpp"

namespace mq::window {
namespace {

// `app` is built from the other members, so it has to be declared last.
struct Fixture {
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  lib::Runtime runtime{2};
  fakes::FakeMonitors monitors;
  lib::AppHandle app{windows, events, runtime, monitors};
};

TEST(ShowWindowTest, SettingsWindow) {
  Fixture f;
  base::log::ScopedCapture capture;
  show_settings_window(f.app);
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Warn, "[Window] Settings window not found"));
  f.windows.add("settings", false);
  show_settings_window(f.app);
  EXPECT_TRUE(f.windows.window("settings")->visible);
  EXPECT_TRUE(f.windows.window("settings")->focused);
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[Window] Showing settings window"));
}

TEST(ShowWindowTest, ClipboardWindowIsPlacedAsTheSettingsSay) {
  struct Case {
    std::optional<std::string> position;
    std::optional<std::pair<double, double>> cursor;
    std::vector<std::string> calls;
  };
  // Just the exact words place the window: "Center" with a capital counts as unknown and leaves it
  // where it was, as does "cursor" when no cursor position is known. The cursor case uses -50,
  // since coordinates can be negative with several monitors, and expects it unchanged.
  const Case cases[] = {
      {"center", std::nullopt, {"center clipboard", "show clipboard", "focus clipboard"}},
      {"cursor", std::make_pair(-50.0, 4000.0), {"move clipboard", "show clipboard", "focus clipboard"}},
      {"cursor", std::nullopt, {"show clipboard", "focus clipboard"}},
      {"Center", std::nullopt, {"show clipboard", "focus clipboard"}},
      {std::nullopt, std::nullopt, {"show clipboard", "focus clipboard"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so that the recorded calls start empty.
    Fixture f;
    f.windows.add("clipboard", false);
    f.monitors.cursor_position = c.cursor;
    show_clipboard_window(f.app, c.position);
    EXPECT_EQ(f.windows.calls(), c.calls) << c.position.value_or("none");
    const auto w = f.windows.window("clipboard");
    EXPECT_TRUE(w->visible);
    if (c.calls[0] == "move clipboard") {
      EXPECT_EQ(w->position, (context::LogicalPosition{-50, 4000}));
    }
  }
  Fixture none;
  base::log::ScopedCapture capture;
  show_clipboard_window(none.app, "center");
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Warn, "[Clipboard] Clipboard window not found"));
}

}  // namespace
}  // namespace mq::window
