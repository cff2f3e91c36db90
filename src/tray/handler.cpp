/*
 * Turns a clicked menu id into work on the host, the store, the capture, the cloud sync or the
 * update flow. Short work runs at once on the calling thread; longer work goes to the host as a
 * task. The task lambdas capture the collaborators they use, not the handler, so those held by
 * reference must outlive the tasks. Sync clicks also pass through an atomic flag, which a shared
 * slot clears once the starter and the task have both let go.
 */
#include "tray/handler.hpp"

#include <atomic>

#include <fmt/format.h>

#include "base/log.hpp"
#include "records/json_writer.hpp"
#include "records/kit.hpp"
#include "tray/log_archive.hpp"
#include "tray/menu.hpp"

namespace mq::tray {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::tray::handler";
constexpr std::string_view kSyncTarget = "mirabelquill_lib::sync";

std::string json_string(std::string_view text) {
  std::string out;
  records::append_json_string(out, text);
  return out;
}

records::SyncError local_account_refused() {
  return records::SyncError::invalid_account_type("local account doesn't support cloud sync");
}

// The tray's one sync: clears the running flag when the last holder (the
// starter, then its task) lets go, however the task ends or is dropped.
class SyncSlot {
 public:
  // Takes over a flag that start_sync has already set; building a slot does not set it.
  explicit SyncSlot(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
  ~SyncSlot() { running_->store(false); }
  // A copy would clear the flag when it was destroyed, while the first slot was still in use.
  SyncSlot(const SyncSlot&) = delete;
  SyncSlot& operator=(const SyncSlot&) = delete;

 private:
  // Owned jointly with the handler, so the destructor still has a live flag to clear if the task
  // outlasts the handler.
  std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace

void show_notification(platform::Notifications& notifications, std::string_view body) {
  (void)notifications.show("MirabelQuill", body);
}

base::Result<records::CloudSyncReport, records::SyncError> full_sync(db::Database& store, CloudSync& sync,
                                                                     std::chrono::system_clock::time_point now) {
  auto config = store.get_config();
  if (!config) return base::unexpected(records::SyncError(config.error()));
  if (config->account_type == "local") return base::unexpected(local_account_refused());

  MQ_INFO(kSyncTarget, "[CloudSync] Starting full sync (push first, then pull)...");
  auto push = sync.push(store);
  // A failed push ends the run here and pull is not tried. If pull fails instead, its error alone
  // is returned and the push's counts are dropped.
  if (!push) return base::unexpected(std::move(push).error());
  auto pull = sync.pull(store);
  if (!pull) return base::unexpected(std::move(pull).error());

  records::CloudSyncReport report;
  report.action = "sync";
  report.stats.created = push->stats.created + pull->stats.created;
  report.stats.updated = push->stats.updated + pull->stats.updated;
  report.stats.deleted = push->stats.deleted;
  report.stats.failed = push->stats.failed + pull->stats.failed;
  // Failed items make success false but still give a report, not an error. With 1 failure in the
  // push and 2 in the pull, failed is 3.
  report.success = report.stats.failed == 0;
  report.timestamp = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  report.message = fmt::format("Sync completed: {} created, {} updated, {} deleted, {} failed", report.stats.created,
                               report.stats.updated, report.stats.deleted, report.stats.failed);
  return report;
}

TrayHandler::TrayHandler(TrayDeps deps)
    : deps_(std::move(deps)), sync_running_(std::make_shared<std::atomic<bool>>(false)) {}

void TrayHandler::on_menu_event(std::string_view id) {
  TrayHost& host = deps_.host;
  if (id == "quit") {
    host.quit();
  } else if (id == "restart") {
    MQ_INFO(kTarget, "[Tray] Restarting application...");
    host.restart();
  } else if (id == "show_main") {
    host.show_main_window();
  } else if (id == "preferences") {
    MQ_INFO(kTarget, "[Tray] Opening preferences window");
    host.show_settings_window();
  } else if (id == "show_clipboard") {
    MQ_INFO(kTarget, "[Tray] Opening clipboard history window");
    host.show_clipboard_window();
  } else if (id == "enable_shortcut") {
    flip_setting(&records::Config::enable_shortcut);
  } else if (id == "start_minimize") {
    flip_setting(&records::Config::minimize);
  } else if (id == "clear_clipboard") {
    MQ_INFO(kTarget, "[Tray] Clearing clipboard history");
    if (auto store = deps_.store()) (void)store->clear_clipboard_history();
  } else if (id == "pause_clipboard") {
    toggle_clipboard_listening();
  } else if (id == "screenshot_region") {
    MQ_INFO(kTarget, "[Tray] Starting region screenshot");
    host.spawn([&capture = deps_.capture] {
      if (auto started = capture.start_capture(); !started) {
        MQ_ERROR(kTarget, "[Tray] Region screenshot failed: {}", started.error());
      }
    });
  } else if (id == "screenshot_fullscreen") {
    MQ_INFO(kTarget, "[Tray] Starting fullscreen screenshot with editor");
    host.spawn([&capture = deps_.capture] {
      auto picture = capture.capture_fullscreen();
      if (!picture) {
        MQ_ERROR(kTarget, "[Tray] Fullscreen screenshot failed: {}", picture.error());
        return;
      }
      if (auto editor = capture.open_editor(*picture, 0, 0); !editor) {
        MQ_ERROR(kTarget, "[Tray] Failed to create editor window: {}", editor.error());
      }
    });
  } else if (id == "screenshot_delay") {
    MQ_INFO(kTarget, "[Tray] Starting delayed screenshot (3s)");
    host.spawn_after(std::chrono::seconds(3), [&capture = deps_.capture] {
      if (auto started = capture.start_capture(); !started) {
        MQ_ERROR(kTarget, "[Tray] Delayed screenshot failed: {}", started.error());
      }
    });
  } else if (id == "open_log_dir") {
    // When there is no log folder, the error text is dropped and the empty optional makes
    // open_folder do nothing.
    auto logs = deps_.folders().logs;
    open_folder("log", logs ? std::optional(*logs) : std::nullopt);
  } else if (id == "open_data_dir") {
    open_folder("data", deps_.folders().data);
  } else if (id == "export_logs") {
    MQ_INFO(kTarget, "[Tray] Exporting diagnostic logs...");
    export_logs();
  } else if (id == "sync_push" || id == "sync_pull" || id == "sync_full") {
    start_sync(id);
  } else if (id == "check_update") {
    MQ_INFO(kTarget, "[Tray] Checking for updates...");
    start_update(false);
  } else if (id == "install_update") {
    MQ_INFO(kTarget, "[Tray] Installing pending update...");
    start_update(true);
  } else if (id == "feedback") {
    MQ_INFO(kTarget, "[Tray] Opening feedback page");
    host.open_url(kFeedbackUrl);
  } else if (id == "website") {
    MQ_INFO(kTarget, "[Tray] Opening official website");
    host.open_url(kWebsiteUrl);
  }
}

// The member pointer picks the switch to turn, while the whole config is read and saved around it.
// A missing store or an unreadable config leaves the setting as it was.
void TrayHandler::flip_setting(bool records::Config::*member) {
  auto store = deps_.store();
  if (!store) return;
  auto config = store->get_config();
  if (!config) return;
  config.value().*member = !(config.value().*member);
  (void)store->save_config(*config);
}

void TrayHandler::toggle_clipboard_listening() {
  auto store = deps_.store();
  if (!store) return;
  auto config = store->get_clipboard_config();
  if (!config) return;
  config->enabled = !config->enabled;
  // Saved first, then announced, so listeners hear of a state only once it is stored. Going from
  // on to off logs "paused" and emits "false".
  if (auto saved = store->save_clipboard_config(*config); !saved) {
    MQ_ERROR(kTarget, "[Tray] Failed to save clipboard config: {}", saved.error());
    return;
  }
  MQ_INFO(kTarget, "[Tray] Clipboard listening {}", config->enabled ? "resumed" : "paused");
  deps_.events.emit("clipboard-config-changed", config->enabled ? "true" : "false");
}

void TrayHandler::open_folder(std::string_view what, const std::optional<std::filesystem::path>& folder) {
  if (!folder) return;
  MQ_INFO(kTarget, "[Tray] Opening {} directory: {}", what, folder->string());
  deps_.host.open_folder(*folder);
}

void TrayHandler::export_logs() {
  // Stays empty when there is no store or its settings cannot be read. The export goes on, since
  // the language matters only for the closing notification.
  std::string language;
  if (auto store = deps_.store()) {
    if (auto config = store->get_config()) language = config->language;
  }
  // Kept in a local because logs below is a reference into it.
  const TrayFolders folders = deps_.folders();
  if (!folders.logs) {
    MQ_ERROR(kTarget, "[Tray] Failed to get log directory: {}", folders.logs.error());
    return;
  }
  const std::filesystem::path& logs = *folders.logs;
  // Computed once, so the file and the notification carry the same name even though the clock
  // moves on during the writing.
  const std::string name = log_archive_name(deps_.now());
  auto written = write_log_archive(logs / name, logs, folders.panic);
  if (!written) {
    const ArchiveError& error = written.error();
    if (error.stage == ArchiveError::Stage::Create) {
      MQ_ERROR(kTarget, "[Tray] Failed to create zip file: {}", error.text);
    } else {
      MQ_ERROR(kTarget, "[Tray] Failed to finalize zip: {}", error.text);
    }
    return;
  }
  MQ_INFO(kTarget, "[Tray] Logs exported to: {}", written->string());
  deps_.host.open_folder(logs);
  show_notification(deps_.notifications, log_export_message(language_of(language), name));
}

void TrayHandler::start_sync(std::string_view kind) {
  // exchange sets the flag and returns its old value in one step, so of two clicks at the same
  // moment just one sees false and goes on.
  if (sync_running_->exchange(true)) {
    MQ_INFO(kTarget, "[Tray] Sync already running");
    return;
  }
  // Made before the store is fetched, so the early return below also clears the flag. It is a
  // shared_ptr because std::function needs a copyable callable and the slot cannot be copied;
  // copies of the task then share one slot.
  auto slot = std::make_shared<SyncSlot>(sync_running_);
  auto store = deps_.store();
  if (!store) return;

  enum class Kind { Push, Pull, Full };
  // Turned into an enum because kind is a view whose text may be gone when the task runs. An id
  // other than the push and pull ones counts as Full.
  const Kind which = kind == "sync_push" ? Kind::Push : kind == "sync_pull" ? Kind::Pull : Kind::Full;
  switch (which) {
    case Kind::Push: MQ_INFO(kTarget, "[Tray] Starting cloud push..."); break;
    case Kind::Pull: MQ_INFO(kTarget, "[Tray] Starting cloud pull..."); break;
    case Kind::Full: MQ_INFO(kTarget, "[Tray] Starting full cloud sync (push + pull)..."); break;
  }
  // The task shares ownership of the store, which keeps it alive through the sync even if other
  // holders release it. now is copied as a function and called inside the task, for a full sync
  // only.
  deps_.host.spawn([slot = std::move(slot), store = std::move(store), which, &sync = deps_.sync,
                    &events = deps_.events, now = deps_.now] {
    base::Result<records::CloudSyncReport, records::SyncError> report =
        which == Kind::Push ? sync.push(*store) : which == Kind::Pull ? sync.pull(*store) : full_sync(*store, sync, now());
    const std::string_view name = which == Kind::Push ? "Push" : which == Kind::Pull ? "Pull" : "Full sync";
    // Tests whether there is a report, not its success field, so a full sync with failed items
    // still emits "tray-sync-completed".
    if (report) {
      MQ_INFO(kTarget, "[Tray] {} completed: {}", name, report->debug_string());
      events.emit("tray-sync-completed", records::write_json(*report));
    } else {
      const std::string text = report.error().to_string();
      MQ_ERROR(kTarget, "[Tray] {} failed: {}", name, text);
      events.emit("tray-sync-error", json_string(text));
    }
  });
}

void TrayHandler::start_update(bool install) {
  std::string language;
  if (auto store = deps_.store()) {
    if (auto config = store->get_config()) language = config->language;
  }
  // mutable lets the call move language out of the closure, which makes the closure fit for a
  // single run.
  deps_.host.spawn([install, language = std::move(language), &updates = deps_.updates]() mutable {
    if (install) {
      updates.install_update_task(std::move(language));
    } else {
      updates.check_update_task(std::move(language));
    }
  });
}

}  // namespace mq::tray
