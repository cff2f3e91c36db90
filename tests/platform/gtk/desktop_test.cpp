// The GTK desktop services on a private X server: monitors and the cursor
// as xdotool moves it, the theme as GTK's settings change, and the save
// dialog driven by key presses.
#include "platform/gtk/desktop.hpp"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "support/x11_display.hpp"

namespace mq::platform::gtk {
namespace {

using mq::testing::X11Display;

class GtkDesktopTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    display_ = new X11Display(X11Display::Options{.window_manager = true});
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete display_; }
  static X11Display& display() { return *display_; }

  static X11Display* display_;
};
X11Display* GtkDesktopTest::display_ = nullptr;

TEST_F(GtkDesktopTest, MonitorsAndCursor) {
  GdkMonitors monitors;
  const auto all = monitors.all();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0], (Monitor{0, 0, 1280, 800, 1}));

  ASSERT_EQ(display().run({"xdotool", "mousemove", "100", "200"}), 0);
  EXPECT_EQ(monitors.cursor(), std::make_pair(100.0, 200.0));
  EXPECT_EQ(monitors.under_cursor(), (Monitor{0, 0, 1280, 800, 1}));

  // From another thread, the work is carried to this one's loop.
  auto elsewhere = std::async(std::launch::async, [&] { return monitors.under_cursor(); });
  while (elsewhere.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_EQ(elsewhere.get(), (Monitor{0, 0, 1280, 800, 1}));
}

TEST_F(GtkDesktopTest, ScaleWatchReportsTheWindowScaleAndItsChanges) {
  std::vector<int> reported;
  {
    GdkScaleWatch watch([&](int scale) { reported.push_back(scale); });
    ASSERT_EQ(reported, std::vector<int>{1});
    gdk_x11_display_set_window_scale(gdk_display_get_default(), 2);
    EXPECT_EQ(reported.back(), 2);
    gdk_x11_display_set_window_scale(gdk_display_get_default(), 1);
    EXPECT_EQ(reported.back(), 1);
  }
  const std::size_t seen = reported.size();
  gdk_x11_display_set_window_scale(gdk_display_get_default(), 1);
  EXPECT_EQ(reported.size(), seen) << "reported after the watch ended";
}

TEST_F(GtkDesktopTest, ThemeFollowsGtkSettings) {
  GtkSystemTheme theme;
  GtkSettings* settings = gtk_settings_get_default();
  struct Case {
    gboolean prefer_dark;
    const char* theme_name;
    bool light;
  };
  for (const Case c : {Case{FALSE, "Adwaita", true}, Case{TRUE, "Adwaita", false}, Case{FALSE, "Adwaita-dark", false},
                       Case{FALSE, "HighContrast", true}}) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", c.prefer_dark, "gtk-theme-name", c.theme_name,
                 nullptr);
    const auto light = theme.apps_use_light_theme();
    ASSERT_TRUE(light);
    EXPECT_EQ(*light, c.light) << c.theme_name << " " << c.prefer_dark;
  }
}

// Answers the dialog once it has the keyboard: types `keys` into it.
std::thread answer_dialog(std::vector<std::string> keys) {
  return std::thread([keys = std::move(keys)] {
    ASSERT_TRUE(X11Display::wait_until([] {
      return GtkDesktopTest::display().run({"xdotool", "search", "--onlyvisible", "--class", "platform_gtk_test"}) == 0;
    }));
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible", "--class", "platform_gtk_test",
                                     "windowactivate", "--sync"};
    GtkDesktopTest::display().run(argv);
    for (const auto& k : keys) {
      GtkDesktopTest::display().run(k.starts_with("type:")
                                        ? std::vector<std::string>{"xdotool", "type", "--delay", "5", k.substr(5)}
                                        : std::vector<std::string>{"xdotool", "key", k});
    }
  });
}

TEST_F(GtkDesktopTest, SaveDialogAnswersTheChosenPathOrNothing) {
  GtkSaveDialog dialog;
  const std::string target = ::testing::TempDir() + "mq-save-dialog-test.json";
  std::thread cancel = answer_dialog({"Escape"});
  EXPECT_EQ(dialog.ask("backup.json", {"JSON", {"json"}}), std::nullopt);
  cancel.join();

  std::thread choose = answer_dialog({"ctrl+a", "type:" + target, "Return"});
  EXPECT_EQ(dialog.ask("backup.json", {"JSON", {"json"}}), std::filesystem::path(target));
  choose.join();
}

TEST_F(GtkDesktopTest, FileManagerFailsWithoutXdgOpen) {
  XdgFileManager files;
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  const auto opened = files.open_folder("/tmp");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("xdg-open"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace mq::platform::gtk
