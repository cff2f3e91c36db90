/*
 * Answers the desktop interfaces with GTK, GDK and GSettings calls, and starts xdg-open for
 * folders. The monitor queries go through on_gtk_thread, which serves other threads by handing the
 * work over and waiting; the theme and dialog code calls GTK directly and so has to be on the GTK
 * thread already. Both dialogs share run_file_chooser. GdkScaleWatch reports the window scale once
 * when built and again on monitor signals, until its destructor disconnects them.
 */
#include "platform/gtk/desktop.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace mq::platform::gtk {
namespace {

// Runs `work` on the GTK thread `gtk`: at once when that is the caller,
// else through the default main context, waiting for its loop to run it.
template <class T>
T on_gtk_thread(std::thread::id gtk, std::function<T()> work) {
  if (std::this_thread::get_id() == gtk) return work();
  struct Job {
    std::function<T()> work;
    std::promise<T> done;
  };
  // The job lives on the heap and the callback frees it. The future is taken before the hand-over
  // because the job may be gone by the time g_main_context_invoke returns; the promise's result
  // outlives it.
  auto* job = new Job{std::move(work), {}};
  auto future = job->done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        job->done.set_value(job->work());
        return G_SOURCE_REMOVE;
      },
      job);
  // The caller must not hold a lock that work on the GTK thread may need, or both threads wait
  // forever.
  return future.get();
}

// The "color-scheme" of GNOME's interface settings: true for light, false
// for dark, none when the desktop has no such setting or no preference.
std::optional<bool> gnome_color_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return std::nullopt;
  std::optional<bool> light;
  // Reading a key its schema lacks makes GLib abort the program, so the key is looked up first.
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    // Other values, such as "default", leave the result empty, which sends the caller on to the
    // GTK theme.
    if (g_strcmp0(scheme, "prefer-dark") == 0) light = false;
    if (g_strcmp0(scheme, "prefer-light") == 0) light = true;
    g_free(scheme);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return light;
}

// GDK gives areas in logical units: one at x = 1920, 1920 wide, at scale 2 becomes x = 3840, 3840
// wide.
Monitor physical(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale};
}

// A missing display, seat or pointer gives none, so callers may pass a null display. The position
// stays in GDK's logical units.
std::optional<std::pair<int, int>> pointer_position(GdkDisplay* display) {
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::make_pair(x, y);
}

// Adds `filters` to `dialog`, runs it modally and answers the chosen file;
// takes the dialog.
std::optional<std::filesystem::path> run_file_chooser(GtkFileChooserNative* dialog,
                                                      std::span<const FileFilter> filters) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  for (const FileFilter& filter : filters) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(file_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, file_filter);  // takes the filter
  }
  std::optional<std::filesystem::path> chosen;
  // Runs a nested main loop until the dialog closes, so timers, signals and jobs queued by
  // on_gtk_thread can still run meanwhile. A response other than accept leaves the result empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace

base::Result<bool, std::string> GtkSystemTheme::apps_use_light_theme() {
  // GNOME's explicit preference wins. Without one, the desktop counts as dark when GTK prefers
  // dark or the theme name ends in "-dark" in any letter case, as "Adwaita-dark" does.
  if (auto light = gnome_color_scheme()) return *light;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return base::unexpected(std::string("no GTK settings: the display is not open"));
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  gchar* lower = theme_name ? g_ascii_strdown(theme_name, -1) : nullptr;
  const bool dark_theme = lower && g_str_has_suffix(lower, "-dark");
  g_free(lower);
  g_free(theme_name);
  return !(prefer_dark || dark_theme);
}

std::optional<std::filesystem::path> GtkSaveDialog::ask(std::string_view suggested_name,
                                                        std::span<const FileFilter> filters) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // The view may lack a terminating NUL, hence the string copy.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::string(suggested_name).c_str());
  return run_file_chooser(dialog, filters);
}

std::optional<std::filesystem::path> GtkOpenDialog::ask(std::span<const FileFilter> filters) {
  return run_file_chooser(
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr), filters);
}

// The file patterns are case-sensitive globs, so each letter becomes a set of both cases: "mp3"
// gives "*.[mM][pP]3". Glob characters go into brackets to stand for themselves.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += {'[', g_ascii_tolower(c), g_ascii_toupper(c), ']'};
    } else if (c == '*' || c == '?' || c == '[') {
      pattern += {'[', c, ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

base::Result<void, std::string> XdgFileManager::open_folder(const std::filesystem::path& folder) {
  return xdg_open(folder.string());
}

// Runs xdg-open without a shell, so the target arrives as one argument and needs no quoting.
// Success means only that the process started: its exit status is not read, so a folder that does
// not exist is not reported here.
base::Result<void, std::string> xdg_open(const std::string& target) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* failure = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &failure)) return {};
  std::string text = failure->message;
  g_error_free(failure);
  return base::unexpected(std::move(text));
}

std::optional<Monitor> GdkMonitors::under_cursor() {
  return on_gtk_thread<std::optional<Monitor>>(gtk_thread_, []() -> std::optional<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    const auto at = pointer_position(display);
    if (!at) return std::nullopt;
    // GDK answers the nearest monitor for a point outside them all.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      // Right and bottom edges are excluded: with two 1920-wide monitors side by side, x = 1920
      // belongs to the second alone. The test uses GDK's units; only the result is scaled.
      if (at->first >= area.x && at->first < area.x + area.width && at->second >= area.y &&
          at->second < area.y + area.height) {
        return physical(monitor);
      }
    }
    return std::nullopt;
  });
}

base::Result<std::vector<Monitor>, std::string> GdkMonitors::all() {
  return on_gtk_thread<base::Result<std::vector<Monitor>, std::string>>(
      gtk_thread_, []() -> base::Result<std::vector<Monitor>, std::string> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return base::unexpected(std::string("the display is not open"));
        std::vector<Monitor> monitors;
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        // GDK may know no primary monitor; the list is then in GDK's own order. Otherwise the loop
        // skips the one added here.
        if (primary) monitors.push_back(physical(primary));
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
          GdkMonitor* monitor = gdk_display_get_monitor(display, i);
          if (monitor != primary) monitors.push_back(physical(monitor));
        }
        return monitors;
      });
}

std::optional<std::pair<double, double>> GdkMonitors::cursor() {
  return on_gtk_thread<std::optional<std::pair<double, double>>>(
      gtk_thread_, []() -> std::optional<std::pair<double, double>> {
        const auto at = pointer_position(gdk_display_get_default());
        if (!at) return std::nullopt;
        return std::make_pair(static_cast<double>(at->first), static_cast<double>(at->second));
      });
}

// The handlers get this as a raw pointer, so the object must stay at its address until destroyed.
// on_scale is called before the constructor returns and must be ready for that.
GdkScaleWatch::GdkScaleWatch(std::function<void(int)> on_scale) : on_scale_(std::move(on_scale)) {
  const auto changed = +[](gpointer, gpointer watch) { static_cast<GdkScaleWatch*>(watch)->report(); };
  const auto monitors_changed = +[](gpointer, gpointer, gpointer watch) {
    auto* self = static_cast<GdkScaleWatch*>(watch);
    self->watch_monitors();
    self->report();
  };
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
  }
  if (GdkDisplay* display = gdk_display_get_default()) {
    g_signal_connect(display, "monitor-added", G_CALLBACK(monitors_changed), this);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(monitors_changed), this);
  }
  watch_monitors();
  report();
}

// Disconnecting by data removes the handlers that carry this pointer; one left behind would call
// into a destroyed object.
GdkScaleWatch::~GdkScaleWatch() {
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
  if (GdkDisplay* display = gdk_display_get_default()) g_signal_handlers_disconnect_by_data(display, this);
  for (void* monitor : watched_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_object_unref(monitor);
  }
}

// Rebuilds the list from nothing, so a repeated call cannot connect a monitor twice.
void GdkScaleWatch::watch_monitors() {
  for (void* monitor : watched_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_object_unref(monitor);
  }
  // Cleared before the early return, or the destructor would release the same monitors again.
  watched_.clear();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  const auto changed = +[](gpointer, GParamSpec*, gpointer watch) { static_cast<GdkScaleWatch*>(watch)->report(); };
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(changed), this);
    // The reference keeps the monitor object valid after it is unplugged, until its handler is
    // disconnected.
    watched_.push_back(g_object_ref(monitor));
  }
}

// Calls on_scale_ each time, even when the scale has not changed.
void GdkScaleWatch::report() {
  // On X11 one scale holds for every window: the root window's.
  GdkWindow* root = gdk_get_default_root_window();
  on_scale_(root ? gdk_window_get_scale_factor(root) : 1);
}

}  // namespace mq::platform::gtk
