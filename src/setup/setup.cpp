/*
 * Brings the program up in a fixed order: the store is opened, watched for damage and handed to
 * the shared state before the keyboard, hotkeys, triggers, statistics and sync use it. Window
 * rules, the capture pre-heat and the icon follow, and then the ready flag and "backend-ready" are
 * raised. News of damage, from opening the store or from a later operation, goes through announce,
 * which leaves it in state.store_notice. The callbacks installed on the way refer to the
 * application handle, the state and the windows, so these have to outlive them.
 */
#include "setup/setup.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include <fmt/format.h>

#include <chrono>

#include "base/log.hpp"
#include "db/trigger.hpp"
#include "lib/panic_log.hpp"
#include "paths/paths.hpp"
#include "setup/damage_marker.hpp"
#include "setup/store.hpp"
#include "window/backdrop.hpp"

extern "C" {
extern const unsigned char mq_main_window_icon[];
extern const unsigned char mq_main_window_icon_end[];
}

namespace mq::setup {
namespace {

constexpr const char* kLibTarget = "mirabelquill_lib";
constexpr const char* kTarget = "mirabelquill_lib::setup";

// Labels whose close request becomes a hide. "search" is not among them: it is hidden when it
// loses focus, and its close request is answered with false.
constexpr std::array<std::string_view, 4> kHiddenOnClose = {"main", "settings", "fillin", "clipboard"};

void setup_keyboard(lib::AppHandle& app, lib::DbState& store, Keyboard& keyboard) {
  MQ_INFO(kTarget, "[Setup] Initializing keyboard...");
  // The handle and the store go in before the listener starts, so that the first key it reports
  // finds both in place.
  keyboard.attach(app, store);
  const auto trusted = keyboard.is_trusted();
  // Without a keyboard side neither "setup:ready" nor "setup:need_permission" is sent.
  if (!trusted) return;
  MQ_INFO(kTarget, "[Setup] Accessibility permission: {}", *trusted);
  if (*trusted) {
    MQ_INFO(kTarget, "[Setup] Starting keyboard listener...");
    keyboard.start_listener();
    app.events.emit("setup:ready", "null");
  } else {
    MQ_INFO(kTarget, "[Setup] No accessibility permission, notifying frontend...");
    app.events.emit("setup:need_permission", "null");
  }
}

void setup_tray(Tray& tray) {
  MQ_INFO(kTarget, "[Setup] Creating system tray...");
  // A tray that cannot be made is logged and setup goes on; setup_triggers treats its own failure
  // the same way.
  if (auto made = tray.create_tray(); !made) MQ_ERROR(kTarget, "Failed to create system tray: {}", made.error());
}

void setup_global_hotkeys(lib::AppHandle& app, db::Database& store, GlobalHotkeys& hotkeys) {
  MQ_INFO(kTarget, "[Setup] Initializing global hotkeys...");
  const auto config = store.get_config();
  if (!config) return;
  hotkeys.init_global_hotkeys(*config);
  if (config->minimize && app.windows.exists("main")) {
    MQ_INFO(kTarget, "[Setup] Minimizing main window on startup");
    (void)app.windows.hide("main");
  }
}

void setup_triggers(db::Database& store) {
  MQ_INFO(kTarget, "[Setup] Initializing triggers (sync)...");
  if (auto rebuilt = db::reset_triggers(store)) {
    MQ_INFO(kTarget, "[Setup] Triggers initialized successfully");
  } else {
    MQ_ERROR(kTarget, "[Setup] Failed to reset triggers: {}", rebuilt.error().to_string());
  }
}

// Body of the thread that setup_app returns. If the state no longer has a store once the
// application list is done, the clipboard work is skipped.
void startup_maintenance(lib::DbState& state, ApplicationList& applications, ClipboardMaintenance& clipboard) {
  MQ_INFO(kTarget, "[Setup] Initializing application cache in background...");
  applications.init_app_cache();
  // A share of the store only for this work, so that a reset can close it.
  if (auto store = state.get()) clipboard.run(*store);
}

std::thread start_stats_manager(lib::DbState& state, Services& services) {
  MQ_INFO(kTarget, "[Setup] Initializing stats manager...");
  services.statistics.start_worker(state);
  try {
    // std::thread copies its arguments, so std::ref is needed to pass the originals. They have to
    // live until the returned thread has finished.
    return std::thread(startup_maintenance, std::ref(state), std::ref(services.applications),
                       std::ref(services.clipboard));
  } catch (const std::system_error& e) {
    lib::panic(std::string("failed to spawn thread: ") + e.what());
  }
}

void attach_window_rules(window::Windows& windows) {
  // The labels are collected once, at setup. A window that does not exist yet at this point gets
  // no rules later, because the handler answers false for labels outside this set.
  std::set<std::string, std::less<>> attached;
  for (std::string_view label : kHiddenOnClose) {
    if (windows.exists(label)) attached.emplace(label);
  }
  if (windows.exists("search")) attached.emplace("search");
  windows.set_event_handler([&windows, attached = std::move(attached)](const shell::WindowEvent& event) {
    if (!attached.contains(event.label)) return false;
    return apply_window_rules(windows, event);
  });
  for (std::string_view label : {"search", "fillin"}) {
    if (!windows.exists(label)) continue;
    window::apply_backdrop(label);
    MQ_INFO(kTarget, "[Setup] Applied mica to {} window", label);
  }
}

// The desktop notification of a notice no page took: its title and body.
std::pair<std::string, std::string> notification_of(const records::StoreNotice& notice) {
  if (notice.kind == "repair-at-next-start") {
    return {"MirabelQuill found damage in its data",
            "Some of its data can no longer be read. MirabelQuill repairs it at the next start; restart it to repair "
            "it now."};
  }
  if (notice.kind == "damaged") {
    return {"MirabelQuill found damage in its data",
            fmt::format("Some of its data can no longer be read, and the repair could not be prepared: {}",
                        notice.summary)};
  }
  // Any other kind is told as a finished salvage. With 120 keys kept and lossless false, the body
  // names 120 recovered entries and adds the sentence about skipped records.
  std::string body = fmt::format(
      "The data folder was damaged. {} entries were recovered into a fresh one; the damaged copy is kept at {}.",
      notice.keys_kept, notice.damaged_path);
  if (!notice.lossless) {
    body += " Some damaged records were skipped, so a few entries may be missing or older than before.";
  }
  return {"MirabelQuill repaired its data", std::move(body)};
}

// A store notice is told once: the main window's page takes it
// (take_store_notice) when it loads and whenever "store-salvaged" arrives;
// a notice no page took within `wait` goes out as a desktop notification
// instead.
void announce(lib::AppHandle& app, lib::SharedState& state, platform::Notifications* notifications,
              std::chrono::milliseconds wait, records::StoreNotice notice) {
  // The notice is stored before the event goes out, so a page that reacts at once finds it.
  state.store_notice.put(std::move(notice));
  app.events.emit_to("main", "store-salvaged", "null");
  if (notifications == nullptr) return;
  app.runtime.after(wait, [&state, notifications] {
    // Taking empties the slot, so a notice the page already took leaves nothing here and is not
    // shown twice.
    auto untaken = state.store_notice.take();
    if (!untaken) return;
    const auto [title, body] = notification_of(*untaken);
    if (auto shown = notifications->show(title, body); !shown) {
      MQ_WARN(kTarget, "[Setup] Could not show the store notice: {}", shown.error());
    }
  });
}

// Damage an operation of the running program meets: the marker for the next
// start is written at once, so the repair follows even after a crash, and
// the user is told once. Nothing else is written to the store for it.
void watch_for_damage(lib::AppHandle& app, lib::SharedState& state, const Services& services,
                      db::Database& store, std::string folder) {
  // The handler runs long after this function has returned, so the folder, the wait and the
  // notifications pointer are copied into it; the application handle and the state are held by
  // reference.
  store.damage_watch().set_handler([&app, &state, notifications = services.notifications,
                                    wait = services.notice_wait, folder](const vellum::StoreError& first) {
    const std::string reason = db::DbError(first).to_string();
    MQ_ERROR(kTarget, "[Setup] A store operation met damage: {}", reason);
    records::StoreNotice notice;
    notice.damaged_path = folder;
    // The result decides what the user is promised: a repair at the next start is announced just
    // when the marker was written, otherwise the notice carries both error texts.
    if (auto written = write_damage_marker(folder, reason)) {
      MQ_ERROR(kTarget, "[Setup] The store is repaired at the next start");
      notice.kind = "repair-at-next-start";
      notice.summary = reason;
    } else {
      MQ_ERROR(kTarget, "[Setup] Could not note the damage for the next start: {}", written.error());
      notice.kind = "damaged";
      notice.summary = fmt::format("{}; noting it for the next start failed: {}", reason, written.error());
    }
    announce(app, state, notifications, wait, std::move(notice));
  });
}

}  // namespace

std::span<const unsigned char> main_window_icon() {
  // The size is the distance between the two symbols, so the end symbol has to mark the byte just
  // past the icon.
  return {mq_main_window_icon, static_cast<std::size_t>(mq_main_window_icon_end - mq_main_window_icon)};
}

bool apply_window_rules(window::Windows& windows, const shell::WindowEvent& event) {
  using Kind = shell::WindowEventKind;
  if (event.kind == Kind::CloseRequested &&
      std::find(kHiddenOnClose.begin(), kHiddenOnClose.end(), event.label) != kHiddenOnClose.end()) {
    (void)windows.hide(event.label);
    return true;
  }
  // Unlike the close request above, a loss of focus is answered with false even though the window
  // was hidden.
  if (event.kind == Kind::FocusLost && event.label == "search") {
    MQ_DEBUG(kTarget, "[Setup] Search window lost focus, hiding...");
    (void)windows.hide(event.label);
  }
  return false;
}

std::thread setup_app(lib::AppHandle& app, lib::SharedState& state, Services& services) {
  MQ_INFO(kLibTarget, "[Setup] Starting application setup...");
  OpenedStore opened = init_database();
  // The watch is set while opened.store still holds the store, since the move below empties it. It
  // is also in place before the other subsystems run their first operations.
  watch_for_damage(app, state, services, *opened.store, paths::get_db_path());
  MQ_INFO(kLibTarget, "[Setup] Database initialized, registering State...");
  state.db.manage(std::move(opened.store));
  MQ_INFO(kLibTarget, "[Setup] DbState registered successfully");
  auto auto_sync = std::make_shared<lib::AutoSyncState>();
  state.manage_auto_sync(auto_sync);

  setup_keyboard(app, state.db, services.keyboard);
  setup_tray(services.tray);
  {
    // This share ends with the block, so setup holds none of its own when the maintenance thread
    // and the sync start.
    const auto store = state.db.get();
    setup_global_hotkeys(app, *store, services.hotkeys);
    setup_triggers(*store);
  }
  std::thread maintenance = start_stats_manager(state.db, services);
  services.auto_sync.start(app, state.db, *auto_sync);
  attach_window_rules(app.windows);
  services.capture.spawn(app);
  if (app.windows.exists("main")) (void)app.windows.set_icon("main", main_window_icon());

  MQ_INFO(kLibTarget, "MirabelQuill Pro initialized successfully");
  // The flag is raised before the event, so whoever reacts to "backend-ready" already finds it
  // true.
  state.backend_ready.exchange(true);
  MQ_INFO(kTarget, "[Setup] Backend ready flag set to true");
  app.events.emit("backend-ready", "null");
  if (opened.notice) {
    MQ_WARN(kTarget, "[Setup] The store was salvaged; the damaged copy is at {}", opened.notice->damaged_path);
    announce(app, state, services.notifications, services.notice_wait, std::move(*opened.notice));
  }
  // The caller has to join or detach this thread, since destroying a std::thread that is still
  // joinable terminates the program.
  return maintenance;
}

}  // namespace mq::setup
