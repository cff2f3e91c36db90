// The program's tray, notifications, updates and installed-applications
// list: the real services behind setup's tray and application-list steps and
// behind the update and application-list commands.
//
// - ProgramHost: what the tray's actions and the restart reach of the
//   running program: the windows, the asynchronous runtime, xdg-open for
//   folders and addresses, quitting the event loop, and the restart (the
//   program started again by a detached shell once this process has ended,
//   then the loop quit, so the store closes first and the new process finds
//   it free).
// - ProgramTray: the tray icon (an AppIndicator) made by setup's tray step,
//   with the menu model read from the store and the pending update, and the
//   tray handler behind its clicks. Before that step, and where the icon
//   cannot be made, rebuilding the menu does nothing.
// - program_updater: the update address and key of the application
//   description, with the AppImage installer; installing ends this process:
//   the store closes and the process exits with code 0.
// - ProgramApplications: the installed-applications list, its disk copy
//   "app_cache.json" in the application data folder.
//
// The tray's sync items push and pull the gists of the signed-in account
// (sync/cloud.hpp). The tray's screenshot items start the interactive capture
// or capture the primary monitor and open it in the editor, through the
// program's capture service (tray::Capture).
//
// Thread-safety: ProgramHost may be used from any thread; ProgramTray on the
// main thread only (setup's step and the settings commands run there); the
// updater factory and ProgramApplications from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "applications/app_list.hpp"
#include "context/app_description.hpp"
#include "lib/app_handle.hpp"
#include "lib/state.hpp"
#include "platform/desktop.hpp"
#include "platform/libnotify/notifications.hpp"
#include "setup/services.hpp"
#include "shell/shell.hpp"
#include "tray/handler.hpp"
#include "tray/indicator.hpp"
#include "tray/update_tasks.hpp"
#include "updater/updater.hpp"
#include "window/last_window.hpp"

namespace mq::app {

class ProgramHost final : public tray::TrayHost {
 public:
  ProgramHost(shell::Shell& shell, lib::AppHandle& app, lib::SharedState& state, window::LastWindow& focus,
              platform::FileManager& files)
      : shell_(shell), app_(app), state_(state), focus_(focus), files_(files) {}

  void quit() override;
  void restart() override;
  void show_main_window() override;
  void show_settings_window() override;
  void show_clipboard_window() override;
  void open_folder(const std::filesystem::path& folder) override;
  void open_url(std::string_view url) override;
  void spawn(std::function<void()> task) override;
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // The restart: fails, and the program goes on, when the new process cannot
  // be started.
  base::Result<void, std::string> relaunch();

 private:
  shell::Shell& shell_;
  lib::AppHandle& app_;
  lib::SharedState& state_;
  window::LastWindow& focus_;  // remembered before the clipboard window takes the focus
  platform::FileManager& files_;
};

// Makes an updater from the description's settings; installing calls
// `end_process`.
updater::UpdaterFactory program_updater(const context::AppDescription& description,
                                        std::function<void()> end_process);

class ProgramTray final : public setup::Tray, public tray::TrayMenu {
 public:
  ProgramTray(std::string version, ProgramHost& host, lib::SharedState& state, shell::EventSink& events,
              updater::UpdaterFactory make_updater, tray::Capture& capture);
  ~ProgramTray() override;

  // Writes the icon beside the application data and makes the indicator.
  base::Result<void, std::string> create_tray() override;
  base::Result<void, std::string> rebuild_tray_menu() override;

 private:
  tray::MenuInputs inputs() const;

  std::string version_;
  lib::SharedState& state_;
  platform::libnotify::LibnotifyNotifications notifications_;
  struct GistSync;
  std::unique_ptr<GistSync> gist_sync_;
  tray::UpdateTasks updates_;
  tray::TrayHandler handler_;
  std::unique_ptr<tray::IndicatorTray> indicator_;
};

class ProgramApplications final : public setup::ApplicationList {
 public:
  ProgramApplications();
  void init_app_cache() override;
  applications::AppList& list() { return *list_; }

 private:
  std::shared_ptr<applications::AppList> list_;
};

}  // namespace mq::app
