// The GTK desktop services on a private X server: monitors and the cursor
// as xdotool moves it, the theme as GTK's settings change, and the save and
// open dialogs driven by key presses, their filters read from the dialog
// while it shows.
#include "platform/gtk/desktop.hpp"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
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

// What the file chooser on the screen offers: its filters in order, each
// with the sample names it lets through, read from inside the dialog's loop
// as soon as the dialog exists. Then `seen` turns true.
class ChooserFilters {
 public:
  struct Listed {
    std::string name;
    std::vector<std::string> shows;
    friend bool operator==(const Listed&, const Listed&) = default;
  };

  ChooserFilters() { source_ = g_timeout_add(5, &ChooserFilters::look, this); }
  ~ChooserFilters() {
    if (!seen) g_source_remove(source_);
  }

  std::atomic<bool> seen{false};
  std::vector<Listed> listed;  // read once ask() has returned
  std::string current;         // the filter chosen when the dialog opened

 private:
  static gboolean look(gpointer data) {
    auto* self = static_cast<ChooserFilters*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* chooser = nullptr;
    for (GList* w = windows; w && !chooser; w = w->next) {
      if (GTK_IS_FILE_CHOOSER(w->data)) chooser = GTK_FILE_CHOOSER(w->data);
    }
    g_list_free(windows);
    if (!chooser) return G_SOURCE_CONTINUE;
    static const char* const kSamples[] = {"a.png", "B.PNG", "c.Jpg", "d.jpeg", "e.webp", "f.gif",
                                           "g.bmp", "h.SVG", "i.txt", "png",    "j.png.txt"};
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) {
      auto* filter = GTK_FILE_FILTER(f->data);
      Listed listed{gtk_file_filter_get_name(filter), {}};
      for (const char* sample : kSamples) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = sample;
        if (gtk_file_filter_filter(filter, &info)) listed.shows.emplace_back(sample);
      }
      self->listed.push_back(std::move(listed));
    }
    g_slist_free(filters);
    if (GtkFileFilter* current = gtk_file_chooser_get_filter(chooser)) self->current = gtk_file_filter_get_name(current);
    self->seen = true;
    return G_SOURCE_REMOVE;
  }

  guint source_ = 0;
};

bool dialog_shows() {
  return GtkDesktopTest::display().run({"xdotool", "search", "--onlyvisible", "--class", "platform_gtk_test"}) == 0;
}

// Answers the dialog once it has the keyboard and `filters` has read it:
// types `keys` into it, then presses `last` until the dialog closes (the
// location entry's completion can swallow a Return that comes while it
// looks the name up). A dialog still open after a few tries gets Escape, so
// the test fails instead of waiting for ever.
std::future<void> answer_dialog(const ChooserFilters& filters, std::vector<std::string> keys, std::string last) {
  return std::async(std::launch::async, [&filters, keys = std::move(keys), last = std::move(last)] {
    ASSERT_TRUE(X11Display::wait_until([&filters] { return filters.seen && dialog_shows(); }));
    GtkDesktopTest::display().run(
        {"xdotool", "search", "--onlyvisible", "--class", "platform_gtk_test", "windowactivate", "--sync"});
    for (const auto& k : keys) {
      GtkDesktopTest::display().run(k.starts_with("type:")
                                        ? std::vector<std::string>{"xdotool", "type", "--delay", "5", k.substr(5)}
                                        : std::vector<std::string>{"xdotool", "key", k});
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      GtkDesktopTest::display().run({"xdotool", "key", last});
      if (X11Display::wait_until([] { return !dialog_shows(); }, std::chrono::seconds(2))) return;
    }
    ADD_FAILURE() << "the dialog stayed open after " << last;
    GtkDesktopTest::display().run({"xdotool", "key", "Escape"});
  });
}

// Waits for the answer while GTK's loop runs: the closed dialog leaves the
// screen only once the loop has sent its unmapping.
void settle(std::future<void>& answer) {
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
  }
  answer.get();
}

using Listed = ChooserFilters::Listed;

TEST_F(GtkDesktopTest, SaveDialogAnswersTheChosenPathOrNothing) {
  GtkSaveDialog dialog;
  const std::string target = ::testing::TempDir() + "mq-save-dialog-test.json";
  {
    ChooserFilters filters;
    auto cancel = answer_dialog(filters, {}, "Escape");
    EXPECT_EQ(dialog.ask("backup.json", {"JSON", {"json"}}), std::nullopt);
    settle(cancel);
    EXPECT_EQ(filters.listed, (std::vector<Listed>{{"JSON", {}}}));
  }
  ChooserFilters filters;
  auto choose = answer_dialog(filters, {"ctrl+a", "type:" + target}, "Return");
  const std::vector<FileFilter> images = {{"PNG Image", {"png"}}, {"JPEG Image", {"jpg", "jpeg"}}};
  EXPECT_EQ(dialog.ask("backup.json", images), std::filesystem::path(target));
  settle(choose);
  EXPECT_EQ(filters.listed,
            (std::vector<Listed>{{"PNG Image", {"a.png", "B.PNG"}}, {"JPEG Image", {"c.Jpg", "d.jpeg"}}}));
  EXPECT_EQ(filters.current, "PNG Image");
}

TEST_F(GtkDesktopTest, OpenDialogAnswersTheChosenFileOrNothing) {
  GtkOpenDialog dialog;
  const std::vector<FileFilter> images = {{"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}}};
  {
    ChooserFilters filters;
    auto cancel = answer_dialog(filters, {}, "Escape");
    EXPECT_EQ(dialog.ask(images), std::nullopt);
    settle(cancel);
  }
  const std::string picture = ::testing::TempDir() + "mq-open-dialog-test.PNG";
  std::ofstream(picture) << "not read by the dialog";
  ChooserFilters filters;
  auto choose = answer_dialog(filters, {"ctrl+l", "type:" + picture}, "Return");
  EXPECT_EQ(dialog.ask(images), std::filesystem::path(picture));
  settle(choose);
  EXPECT_EQ(filters.listed, (std::vector<Listed>{{"Images",
                                                  {"a.png", "B.PNG", "c.Jpg", "d.jpeg", "e.webp", "f.gif", "g.bmp",
                                                   "h.SVG"}}}));
}

TEST(AnyCasePatternTest, LettersMatchInEitherCaseAndGlobCharactersOnlyThemselves) {
  EXPECT_EQ(any_case_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(any_case_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(any_case_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(any_case_pattern("*?["), "*.[*][?][[]");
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
