// The services that setup starts, one interface per subsystem.
//
// Thread-safety: setup calls them on the main thread, except
// ClipboardMaintenance and ApplicationList, which run on the start-up
// maintenance thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/state.hpp"
#include "platform/notifications.hpp"
#include "records/settings.hpp"

namespace mq::setup {

// The expansion engine's keyboard side.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Gives the executor the application handle and the trigger check the store.
  virtual void attach(lib::AppHandle& app, lib::DbState& store) = 0;
  // Whether the desktop lets the program read and send input; none when the
  // program has no keyboard side at all.
  virtual std::optional<bool> is_trusted() = 0;
  virtual void start_listener() = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual base::Result<void, std::string> create_tray() = 0;
};

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  // Registers the nine hotkeys of the settings, logging each failure.
  virtual void init_global_hotkeys(const records::Config& config) = 0;
};

class Statistics {
 public:
  virtual ~Statistics() = default;
  virtual void start_worker(lib::DbState& store) = 0;
};

class ApplicationList {
 public:
  virtual ~ApplicationList() = default;
  // Loads the cached list of installed applications and refreshes it in the
  // background.
  virtual void init_app_cache() = 0;
};

// The clipboard history's start-up work, on the maintenance thread.
class ClipboardMaintenance {
 public:
  virtual ~ClipboardMaintenance() = default;
  // Deletes expired items (as the clipboard settings say) and builds the
  // search index, each with its log lines.
  virtual void run(db::Database& store) = 0;
};

class AutoSync {
 public:
  virtual ~AutoSync() = default;
  virtual void start(lib::AppHandle& app, lib::DbState& store, lib::AutoSyncState& state) = 0;
};

class CapturePreheat {
 public:
  virtual ~CapturePreheat() = default;
  // Starts the thread that makes the hidden capture window and fills the
  // monitor cache.
  virtual void spawn(lib::AppHandle& app) = 0;
};

struct Services {
  Keyboard& keyboard;
  Tray& tray;
  GlobalHotkeys& hotkeys;
  Statistics& statistics;
  ApplicationList& applications;
  ClipboardMaintenance& clipboard;
  AutoSync& auto_sync;
  CapturePreheat& capture;
  // Desktop notifications, for a notice no window has shown; none in tests
  // that do not look at them.
  platform::Notifications* notifications = nullptr;
  // How long a salvage notice waits for the main window's page to take it
  // before it goes out as a desktop notification.
  std::chrono::milliseconds notice_wait{15000};
};

// The program's services: the ones given, the clipboard history's start-up
// work and the automatic sync of the gist account.
Services program_services(Keyboard& keyboard, Statistics& statistics, Tray& tray, GlobalHotkeys& hotkeys,
                          ApplicationList& applications, CapturePreheat& capture);

}  // namespace mq::setup
