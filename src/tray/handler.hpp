// What the tray menu's items do: the one handler of every menu click, by the
// clicked item's id.
//
// Quick actions (windows, settings switches, the clipboard's listening, the
// folders, the log export) run on the calling thread, the main one; anything
// that waits on the network, a timer or a capture runs as a task on the
// asynchronous runtime and reports only through the log, events and
// notifications.
//
// The three sync items run one at a time: while a tray sync runs, another
// click logs "[Tray] Sync already running" and starts nothing (two pushes at
// once would both upload a snippet pending creation and make two gists).
//
// Thread-safety: `on_menu_event` may be called from any thread; the tasks it
// starts share only the store handle (safe for concurrent use) and the
// sync-running flag.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/database.hpp"
#include "platform/notifications.hpp"
#include "records/errors.hpp"
#include "records/sync.hpp"
#include "shell/bridge.hpp"

namespace mq::tray {

// What the actions reach of the running application.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Ends the event loop; the process exits with code 0.
  virtual void quit() = 0;
  // Ends this process and starts the program again.
  virtual void restart() = 0;
  // Shows window "main" and gives it the focus, when it exists.
  virtual void show_main_window() = 0;
  virtual void show_settings_window() = 0;
  virtual void show_clipboard_window() = 0;
  // The user's file manager on `folder`; the browser on `url`. Failures are
  // the host's to drop.
  virtual void open_folder(const std::filesystem::path& folder) = 0;
  virtual void open_url(std::string_view url) = 0;
  // Runs `task` on the asynchronous runtime, at once or after `delay`.
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The cloud operations behind the sync items.
class CloudSync {
 public:
  virtual ~CloudSync() = default;
  virtual base::Result<records::CloudSyncReport, records::SyncError> push(db::Database& store) = 0;
  virtual base::Result<records::CloudSyncReport, records::SyncError> pull(db::Database& store) = 0;
};

// Screen capture, as the screenshot items start it.
class Capture {
 public:
  struct Picture {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  virtual ~Capture() = default;
  // The interactive capture of a region.
  virtual base::Result<void, std::string> start_capture() = 0;
  // The primary monitor into a file.
  virtual base::Result<Picture, std::string> capture_fullscreen() = 0;
  virtual base::Result<void, std::string> open_editor(const Picture& picture, int x, int y) = 0;
};

// The update flow's two tasks, each given the settings' language.
class UpdateFlow {
 public:
  virtual ~UpdateFlow() = default;
  virtual void check_update_task(std::string language) = 0;
  virtual void install_update_task(std::string language) = 0;
};

struct TrayFolders {
  base::Result<std::filesystem::path, std::string> logs;  // the log folder, or why there is none
  std::optional<std::filesystem::path> data;              // the local data folder
  std::filesystem::path panic;                            // where "panic.log" is written
};

struct TrayDeps {
  TrayHost& host;
  std::function<std::shared_ptr<db::Database>()> store;  // null while no store is open
  shell::EventSink& events;
  platform::Notifications& notifications;
  CloudSync& sync;
  Capture& capture;
  UpdateFlow& updates;
  std::function<TrayFolders()> folders;
  std::function<std::chrono::system_clock::time_point()> now;
};

inline constexpr std::string_view kFeedbackUrl = "https://mirabelquill.app/feedback";
inline constexpr std::string_view kWebsiteUrl = "https://mirabelquill.app";

// A desktop notification titled "MirabelQuill"; a failure is dropped.
void show_notification(platform::Notifications& notifications, std::string_view body);

class TrayHandler {
 public:
  explicit TrayHandler(TrayDeps deps);

  // The item `id` was clicked. Ids not listed (the version line, submenu
  // titles) do nothing.
  void on_menu_event(std::string_view id);

 private:
  void flip_setting(bool records::Config::*member);
  void toggle_clipboard_listening();
  void open_folder(std::string_view what, const std::optional<std::filesystem::path>& folder);
  void export_logs();
  void start_sync(std::string_view kind);
  void start_update(bool install);

  TrayDeps deps_;
  std::shared_ptr<std::atomic<bool>> sync_running_;
};

// The full sync: settings read, the local account refused, push, then pull,
// the two reports combined (action "sync"). `now` stamps the report.
base::Result<records::CloudSyncReport, records::SyncError> full_sync(db::Database& store, CloudSync& sync,
                                                                     std::chrono::system_clock::time_point now);

}  // namespace mq::tray
