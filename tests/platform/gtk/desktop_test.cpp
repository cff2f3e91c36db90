// The GTK desktop services on a private X server: monitors and the cursor
// as xdotool moves it, the theme as GTK's settings change, and the save and
// open dialogs driven by key presses, their filters read from the dialog
// while it shows.
#include "platform/gtk/desktop.hpp"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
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

// The file chooser a test opens, watched from inside the dialog's loop: as
// soon as a new one is on the screen, its filters in order (each with the
// sample names it lets through), the filter chosen first and its X window
// are read, and `seen` turns true; `active` follows whether it has the
// keyboard (a slow machine maps it well before). The test sets `closed` once
// ask() has returned; until then `give_up` makes the loop cancel the
// dialog, so a dialog that ignores its keys fails the test instead of
// holding it.
class ShownChooser {
 public:
  struct Listed {
    std::string name;
    std::vector<std::string> shows;
    friend bool operator==(const Listed&, const Listed&) = default;
  };

  // `select`: a file the dialog is pointed at once it shows, for the keys to
  // take (typing a path into a dialog that opens on recent files races the
  // folder's loading).
  explicit ShownChooser(std::optional<std::filesystem::path> select = std::nullopt) : select_(std::move(select)) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) before_.push_back(w->data);
    g_list_free(windows);
    source_ = g_timeout_add(5, &ShownChooser::look, this);
  }
  ~ShownChooser() {
    g_source_remove(source_);
    if (chooser_) g_object_unref(chooser_);
  }

  std::atomic<bool> seen{false};
  std::atomic<bool> active{false};
  std::atomic<unsigned long> window{0};  // the dialog's X window, once seen
  std::atomic<bool> closed{false};
  std::atomic<bool> give_up{false};
  std::vector<Listed> listed;  // read once ask() has returned
  std::string current;

  // The folder the dialog shows, once seen.
  std::string folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
  }

 private:
  static gboolean look(gpointer data) {
    auto* self = static_cast<ShownChooser*>(data);
    if (self->chooser_) {
      self->active = gtk_window_is_active(GTK_WINDOW(self->chooser_));
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(self->chooser_));
      {
        std::lock_guard lock(self->mutex_);
        self->folder_ = folder ? folder : "";
      }
      g_free(folder);
      if (self->give_up && !self->closed) gtk_dialog_response(GTK_DIALOG(self->chooser_), GTK_RESPONSE_CANCEL);
      return G_SOURCE_CONTINUE;
    }
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !self->chooser_; w = w->next) {
      const bool earlier = std::find(self->before_.begin(), self->before_.end(), w->data) != self->before_.end();
      if (!earlier && GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
        self->chooser_ = GTK_WIDGET(g_object_ref(w->data));
      }
    }
    g_list_free(windows);
    if (self->chooser_) self->read(GTK_FILE_CHOOSER(self->chooser_));
    return G_SOURCE_CONTINUE;
  }

  void read(GtkFileChooser* chooser) {
    static const char* const kSamples[] = {"a.png", "B.PNG", "c.Jpg", "d.jpeg", "e.webp", "f.gif",
                                           "g.bmp", "h.SVG", "i.txt", "png",    "j.png.txt"};
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) {
      auto* filter = GTK_FILE_FILTER(f->data);
      Listed entry{gtk_file_filter_get_name(filter), {}};
      for (const char* sample : kSamples) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = sample;
        if (gtk_file_filter_filter(filter, &info)) entry.shows.emplace_back(sample);
      }
      listed.push_back(std::move(entry));
    }
    g_slist_free(filters);
    if (GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser)) current = gtk_file_filter_get_name(chosen);
    window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(chooser)));
    if (select_) gtk_file_chooser_select_filename(chooser, select_->c_str());
    seen = true;
  }

  std::optional<std::filesystem::path> select_;
  std::vector<gpointer> before_;
  mutable std::mutex mutex_;
  std::string folder_;
  GtkWidget* chooser_ = nullptr;
  guint source_ = 0;
};

// Answers the dialog once `shown` has read it: gives it the keyboard, types
// `keys` ("type:<text>", "folder:<path>" to wait until the dialog shows that
// folder), then presses `last` until ask() has returned (the location entry's
// completion can swallow a Return that comes while it looks the name up).
// A dialog still open after a few tries is cancelled from its loop.
std::future<void> answer_dialog(ShownChooser& shown, std::vector<std::string> keys, std::string last) {
  return std::async(std::launch::async, [&shown, keys = std::move(keys), last = std::move(last)] {
    auto& display = GtkDesktopTest::display();
    if (!X11Display::wait_until([&shown] { return shown.seen.load(); })) {
      ADD_FAILURE() << "no dialog showed";
      shown.give_up = true;
      return;
    }
    display.run({"xdotool", "windowactivate", "--sync", std::to_string(shown.window.load())});
    if (!X11Display::wait_until([&shown] { return shown.active.load(); })) {
      ADD_FAILURE() << "the dialog never had the keyboard";
      shown.give_up = true;
      return;
    }
    for (const auto& k : keys) {
      if (k.starts_with("folder:")) {
        const std::string folder = k.substr(7);
        EXPECT_TRUE(X11Display::wait_until([&] { return shown.folder() == folder; })) << shown.folder();
        continue;
      }
      display.run(k.starts_with("type:") ? std::vector<std::string>{"xdotool", "type", "--delay", "5", k.substr(5)}
                                         : std::vector<std::string>{"xdotool", "key", k});
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      display.run({"xdotool", "key", last});
      if (X11Display::wait_until([&shown] { return shown.closed.load(); }, std::chrono::seconds(2))) return;
    }
    ADD_FAILURE() << "the dialog stayed open after " << last;
    shown.give_up = true;
  });
}

// Waits for the answer while GTK's loop runs.
void settle(std::future<void>& answer) {
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
  }
  answer.get();
}

// Shows the dialog through `ask` while `keys` and then `last` answer it.
template <typename Ask>
auto run_dialog(ShownChooser& shown, std::vector<std::string> keys, std::string last, Ask ask) {
  auto answer = answer_dialog(shown, std::move(keys), std::move(last));
  auto chosen = ask();
  shown.closed = true;
  settle(answer);
  return chosen;
}

using Listed = ShownChooser::Listed;

TEST_F(GtkDesktopTest, SaveDialogAnswersTheChosenPathOrNothing) {
  GtkSaveDialog dialog;
  const std::string target = ::testing::TempDir() + "mq-save-dialog-test.json";
  {
    ShownChooser shown;
    EXPECT_EQ(run_dialog(shown, {}, "Escape", [&] { return dialog.ask("backup.json", {"JSON", {"json"}}); }),
              std::nullopt);
    EXPECT_EQ(shown.listed, (std::vector<Listed>{{"JSON", {}}}));
  }
  ShownChooser shown;
  const std::vector<FileFilter> images = {{"PNG Image", {"png"}}, {"JPEG Image", {"jpg", "jpeg"}}};
  EXPECT_EQ(run_dialog(shown, {"ctrl+a", "type:" + target}, "Return", [&] { return dialog.ask("backup.json", images); }),
            std::filesystem::path(target));
  EXPECT_EQ(shown.listed,
            (std::vector<Listed>{{"PNG Image", {"a.png", "B.PNG"}}, {"JPEG Image", {"c.Jpg", "d.jpeg"}}}));
  EXPECT_EQ(shown.current, "PNG Image");
}

TEST_F(GtkDesktopTest, OpenDialogAnswersTheChosenFileOrNothing) {
  GtkOpenDialog dialog;
  const std::vector<FileFilter> images = {{"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}}};
  {
    ShownChooser shown;
    EXPECT_EQ(run_dialog(shown, {}, "Escape", [&] { return dialog.ask(images); }), std::nullopt);
  }
  const auto folder = std::filesystem::canonical(::testing::TempDir());
  const auto picture = folder / "mq-open-dialog-test.PNG";
  std::ofstream(picture) << "not read by the dialog";
  ShownChooser shown(picture);
  EXPECT_EQ(run_dialog(shown, {"folder:" + folder.string()}, "Return", [&] { return dialog.ask(images); }), picture);
  EXPECT_EQ(shown.listed, (std::vector<Listed>{{"Images",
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
