/*
 * Carries out what the tray, the restart and the updates ask of the running program. A menu click
 * goes from the indicator to the tray handler, which acts through ProgramHost and the services
 * listed in TrayDeps. The menu's contents are gathered anew by `inputs` whenever the indicator
 * asks for them. `create_tray` has to succeed before `rebuild_tray_menu` has an indicator to work
 * on.
 */
#include "app/tray_services.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "db/config.hpp"
#include "paths/paths.hpp"
#include "platform/gtk/desktop.hpp"
#include "setup/setup.hpp"
#include "sync/cloud.hpp"
#include "tray/pending_update.hpp"
#include "updater/install.hpp"
#include "window/show.hpp"

namespace mq::app {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::tray::handler";

// The application data folder, or the store's fallback beside the current
// folder.
std::filesystem::path app_data_dir() { return paths::get_app_data_dir().value_or("mirabelquill"); }

// `bytes` in `file`, rewritten only when it holds something else.
base::Result<void, std::string> write_if_changed(const std::filesystem::path& file,
                                                 std::span<const unsigned char> bytes) {
  {
    // The enclosing block closes this stream before the same file is opened for writing. A file
    // that cannot be opened leaves the stream failed, and the code goes on to write it.
    std::ifstream in(file, std::ios::binary);
    const std::string held{std::istreambuf_iterator<char>(in), {}};
    if (in && std::equal(held.begin(), held.end(), bytes.begin(), bytes.end())) return {};
  }
  std::error_code error;
  // A folder that already exists is no error, and other failures arrive in `error` instead of
  // being thrown.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return base::unexpected(error.message());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test below also catches a late failure such as
  // a full disk, besides a failed open or write.
  out.close();
  if (!out) return base::unexpected("cannot write " + file.string());
  return {};
}

}  // namespace

void ProgramHost::quit() { shell_.quit(0); }

// The tray's interface has no result here, so a failed restart is only logged; `relaunch` gives
// the reason to callers that can use it.
void ProgramHost::restart() {
  if (auto restarted = relaunch(); !restarted) MQ_ERROR(kTarget, "[Tray] Failed to restart: {}", restarted.error());
}

base::Result<void, std::string> ProgramHost::relaunch() {
  // Started before the loop is told to quit, with this process's id to wait for. If that fails,
  // the early return leaves the program running.
  if (auto started = updater::start_after_exit(::getpid(), updater::relaunch_program()); !started) return started;
  shell_.quit(0);
  return {};
}

void ProgramHost::show_main_window() {
  // Without a main window there is nothing to do. Showing comes before focusing, since a hidden
  // window cannot take the focus.
  if (!app_.windows.exists("main")) return;
  (void)app_.windows.show("main");
  (void)app_.windows.focus("main");
}

// Both wait for the main thread, which runs the tray's clicks: off it.
void ProgramHost::show_settings_window() {
  // The task refers to the application handle, not to this host, so the handle must outlive it.
  spawn([&app = app_] { window::show_settings_window(app); });
}

void ProgramHost::show_clipboard_window() {
  // Must come before the window is shown: afterwards the clipboard window itself could be in
  // front, and the program to return to would be lost.
  focus_.save_last_window_pid();
  std::optional<std::string> position;
  if (auto store = state_.db.get()) {
    if (auto config = store->get_clipboard_config()) position = config->position;
  }
  spawn([&app = app_, position = std::move(position)] { window::show_clipboard_window(app, position); });
}

void ProgramHost::open_folder(const std::filesystem::path& folder) {
  if (auto opened = files_.open_folder(folder); !opened) {
    MQ_WARN(kTarget, "[Tray] Failed to open {}: {}", folder.string(), opened.error());
  }
}

void ProgramHost::open_url(std::string_view url) {
  if (auto opened = platform::gtk::xdg_open(std::string(url)); !opened) {
    MQ_WARN(kTarget, "[Tray] Failed to open {}: {}", url, opened.error());
  }
}

void ProgramHost::spawn(std::function<void()> task) { app_.runtime.spawn(std::move(task)); }

void ProgramHost::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  app_.runtime.after(delay, std::move(task));
}

// The factory keeps its own copies of the settings and the version, so the description need not
// outlive it. Settings are read on each call, and a failure there is the factory's answer. One
// installer, made here, is shared by all the updaters it makes.
updater::UpdaterFactory program_updater(const context::AppDescription& description,
                                        std::function<void()> end_process) {
  const auto plugin = description.plugins.find("updater");
  // A description without an "updater" entry gives an empty object, which `read_updater_settings`
  // judges when the factory is called.
  records::Value settings = plugin != description.plugins.end() ? plugin->second : records::Value::object();
  auto installer = std::make_shared<updater::AppImageInstaller>(updater::running_appimage(), ::getpid(),
                                                                std::move(end_process));
  return [settings = std::move(settings), version = description.identity.version,
          installer]() -> base::Result<std::unique_ptr<updater::Updater>, std::string> {
    auto read = updater::read_updater_settings(settings, version);
    if (!read) return base::unexpected(std::move(read).error());
    return std::unique_ptr<updater::Updater>(std::make_unique<updater::HttpUpdater>(std::move(*read), installer));
  };
}

// The tray's sync items: the gist push and pull at the services the program
// was built for.
struct ProgramTray::GistSync final : tray::CloudSync {
  base::Result<records::CloudSyncReport, records::SyncError> push(db::Database& store) override {
    return sync::push_to_cloud(store, endpoints);
  }
  base::Result<records::CloudSyncReport, records::SyncError> pull(db::Database& store) override {
    return sync::pull_from_cloud(store, endpoints);
  }
  // Fixed when the tray is built, so push and pull use the same services.
  sync::Endpoints endpoints = sync::default_endpoints();
};

// The update tasks and the handler receive references to `notifications_` and `*gist_sync_`, so
// the header must go on declaring those two first. The store, the folders and the time are passed
// as functions and looked up when called, not now.
ProgramTray::ProgramTray(std::string version, ProgramHost& host, lib::SharedState& state, shell::EventSink& events,
                         updater::UpdaterFactory make_updater, tray::Capture& capture)
    : version_(std::move(version)),
      state_(state),
      notifications_("MirabelQuill"),
      gist_sync_(std::make_unique<GistSync>()),
      updates_(std::move(make_updater), [this](std::string_view body) { tray::show_notification(notifications_, body); }),
      handler_(tray::TrayDeps{
          .host = host,
          .store = [&state] { return state.db.get(); },
          .events = events,
          .notifications = notifications_,
          .sync = *gist_sync_,
          .capture = capture,
          .updates = updates_,
          .folders = [] {
            // The log folder is given twice, so `logs` and `panic` lead to the same place.
            return tray::TrayFolders{
                .logs = paths::get_logs_dir(), .data = paths::get_app_data_dir(), .panic = paths::get_logs_dir()};
          },
          .now = [] { return std::chrono::system_clock::now(); },
      }) {}

// Defined here because destroying `gist_sync_` needs the full GistSync type, which the header only
// declares.
ProgramTray::~ProgramTray() = default;

base::Result<void, std::string> ProgramTray::create_tray() {
  const std::filesystem::path icon = app_data_dir() / "icons" / "mirabelquill-tray.png";
  if (auto written = write_if_changed(icon, setup::main_window_icon()); !written) {
    return base::unexpected("Failed to write the tray icon: " + written.error());
  }
  // Reached only once the icon is written, so an earlier failure leaves `indicator_` null. Both
  // callbacks use this object; `indicator_` is its last member and is therefore destroyed before
  // the handler they call.
  indicator_ = std::make_unique<tray::IndicatorTray>(
      icon, [this] { return inputs(); }, [this](std::string_view id) { handler_.on_menu_event(id); });
  return {};
}

base::Result<void, std::string> ProgramTray::rebuild_tray_menu() {
  // A missing indicator counts as success, so a settings change does not fail for want of a tray.
  if (!indicator_) return {};
  return indicator_->rebuild_tray_menu();
}

tray::MenuInputs ProgramTray::inputs() const {
  tray::MenuInputs inputs{.version = version_, .config = {}, .clipboard = std::nullopt,
                          .update = tray::get_pending_update()};
  std::optional<records::Config> config;
  if (const auto store = state_.db.get()) {
    if (auto stored = store->get_config()) config = *std::move(stored);
    if (auto clipboard = store->get_clipboard_config()) inputs.clipboard = *std::move(clipboard);
  }
  // The menu needs some configuration, so a closed store or an unreadable one gives the defaults;
  // the clipboard settings simply stay absent.
  inputs.config = config ? *std::move(config) : db::default_config();
  return inputs;
}

// With no application data folder the cache path becomes the relative
// "mirabelquill/app_cache.json", under the current folder.
ProgramApplications::ProgramApplications()
    : list_(applications::AppList::create(std::make_unique<applications::XdgListing>(),
                                          app_data_dir() / "app_cache.json")) {}

void ProgramApplications::init_app_cache() { list_->init(); }

}  // namespace mq::app
