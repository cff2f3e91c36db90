#include "setup/store.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "lib/panic_log.hpp"
#include "paths/paths.hpp"
#include "setup/damage_marker.hpp"
#include "vellum/error.hpp"
#include "vellum/salvage.hpp"

namespace mq::setup {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::setup";

// Some("…") with the text quoted and escaped, or None.
std::string debug_form(const std::optional<std::string>& text) {
  return text ? "Some(" + vellum::debug_quote(*text) + ")" : "None";
}

}  // namespace

OpenedStore init_database() {
  const records::PathInfo info = paths::get_path_info();
  MQ_INFO(kTarget, "[Setup] ===== Path Diagnostics =====");
  MQ_INFO(kTarget, "[Setup] OS: {}", info.os);
  MQ_INFO(kTarget, "[Setup] System data_dir: {}", debug_form(info.system_data_dir));
  MQ_INFO(kTarget, "[Setup] System local_data_dir: {}", debug_form(info.system_local_data_dir));
  MQ_INFO(kTarget, "[Setup] App data dir: {}", debug_form(info.app_data_dir));
  MQ_INFO(kTarget, "[Setup] Database path: {}", info.db_path);
  MQ_INFO(kTarget, "[Setup] ==============================");

  const std::string folder = paths::get_db_path();
  std::error_code ec;
  if (std::filesystem::exists(folder, ec)) {
    MQ_INFO(kTarget, "[Setup] Database directory exists: {}", folder);
  } else {
    MQ_INFO(kTarget, "[Setup] Database directory will be created: {}", folder);
  }
  auto opened = open_or_salvage(folder, std::chrono::system_clock::now());
  if (!opened) {
    const std::string& error = opened.error();
    MQ_ERROR(kTarget, "[Setup] CRITICAL: Failed to initialize database: {}", error);
    MQ_ERROR(kTarget, "[Setup] DB path: {}", folder);
    MQ_ERROR(kTarget, "[Setup] Please check if the path is accessible and writable");
    lib::panic("Failed to initialize database: " + error);
  }
  return std::move(opened).value();
}

std::filesystem::path damaged_name(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder.filename().string() + ".damaged-" + stamp;
  std::filesystem::path candidate = folder.parent_path() / base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n) {
    candidate = folder.parent_path() / fmt::format("{}-{}", base, n);
  }
  return candidate;
}

namespace {

// Readies an opened store: see store.hpp.
void ready_store(db::Database& store) {
  MQ_INFO(kTarget, "[Setup] Database initialized successfully");

  std::string account_type = "local";
  if (auto config = store.get_config()) {
    MQ_INFO(kTarget, "[Setup] Config loaded successfully");
    account_type = config->account_type;
  } else {
    MQ_WARN(kTarget, "[Setup] Failed to get config (may be first run): {}", config.error().to_string());
  }
  store.set_user_id(account_type);
  MQ_INFO(kTarget, "[Setup] Using account type: {}", account_type);

  if (auto root = db::create_root_group(store)) {
    MQ_INFO(kTarget, "[Setup] Root group ready: {}", *root);
  } else {
    MQ_ERROR(kTarget, "[Setup] Failed to create root group: {}", root.error().to_string());
  }
}

// Every entry of the store read, keys and values: the first error met.
vellum::StoreResult<void> read_everything(db::Database& store) {
  vellum::Iter it = store.store().scan_prefix(std::string_view());
  for (;;) {
    auto step = it.next();
    if (!step) return base::unexpected(std::move(step).error());
    if (!*step) return {};
  }
}

// Whether damage a running program met in the store at `live` is there: the
// marker names this very folder and a read of everything meets Corruption.
// Anything less removes the marker (stale, or the store reads whole), except
// a read that failed otherwise, which keeps it for the next start. The
// Corruption's text when the damage is there.
std::optional<std::string> damage_met_earlier(const std::filesystem::path& live, db::Database& store) {
  const auto marker = read_damage_marker(live);
  if (!marker) return std::nullopt;
  auto forget = [&](std::string_view why) {
    MQ_WARN(kTarget, "[Setup] {}; the repair noted by an earlier run is not needed", why);
    if (auto removed = remove_damage_marker(live); !removed) {
      MQ_WARN(kTarget, "[Setup] Could not remove the repair marker: {}", removed.error());
    }
  };
  if (marker->folder_id != folder_id(live)) {
    forget("The store folder was replaced since the damage was noted");
    return std::nullopt;
  }
  MQ_WARN(kTarget, "[Setup] An earlier run met damage in the store ({}); checking every entry", marker->reason);
  auto read = read_everything(store);
  if (read) {
    forget("Every entry of the store reads");
    return std::nullopt;
  }
  if (!read.error().is_corruption()) {
    MQ_ERROR(kTarget, "[Setup] Checking the store failed ({}); the check is repeated at the next start",
             read.error().to_string());
    return std::nullopt;
  }
  return db::DbError(std::move(read).error()).to_string();
}

// Moves the damaged store at `live` aside and salvages it into a fresh one
// under the old name, which is then opened; the marker goes once that is done.
base::Result<OpenedStore, std::string> salvage_aside(const std::filesystem::path& live, const std::string& reason,
                                                    std::chrono::system_clock::time_point now) {
  const std::filesystem::path damaged = damaged_name(live, now);
  MQ_ERROR(kTarget, "[Setup] The store is damaged ({}); moving it to {} and salvaging what it holds", reason,
           damaged.string());

  std::error_code ec;
  std::filesystem::rename(live, damaged, ec);
  if (ec) return base::unexpected(fmt::format("{}; moving the damaged store aside failed: {}", reason, ec.message()));

  auto report = vellum::salvage(damaged, live);
  if (!report) {
    return base::unexpected(fmt::format("{}; salvaging it failed: {} (the damaged store is at {})", reason,
                                        report.error().to_string(), damaged.string()));
  }
  MQ_WARN(kTarget, "[Setup] Salvaged the damaged store: {}", report->summary());
  for (const std::string& line : report->reasons) MQ_WARN(kTarget, "[Setup] Salvage: {}", line);

  auto fresh = open_store(live.string());
  if (!fresh) {
    return base::unexpected(fmt::format("{}; the salvaged store does not open: {} (the damaged store is at {})",
                                        reason, fresh.error().to_string(), damaged.string()));
  }
  // A marker left by a crash here names the moved folder, so it is stale.
  if (auto removed = remove_damage_marker(live); !removed) {
    MQ_WARN(kTarget, "[Setup] Could not remove the repair marker: {}", removed.error());
  }
  return OpenedStore{std::move(fresh).value(),
                     records::StoreNotice{"salvaged", damaged.string(), report->keys_kept, report->lossless(), report->summary()}};
}

}  // namespace

base::Result<OpenedStore, std::string> open_or_salvage(const std::string& folder,
                                                      std::chrono::system_clock::time_point now) {
  // Folder paths are trimmed of a trailing separator, so that the damaged
  // copy lands beside the folder rather than inside it.
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path live = path.has_filename() ? path : path.parent_path();

  auto store = db::Database::open(folder);
  if (store) {
    std::optional<std::string> damage = damage_met_earlier(live, **store);
    if (!damage) {
      ready_store(**store);
      return OpenedStore{std::move(store).value(), std::nullopt};
    }
    store->reset();  // closes the store, so that its folder can move
    return salvage_aside(live, *damage, now);
  }
  const db::DbError& failure = store.error();
  if (failure.kind() != db::DbError::Kind::Vellum || !failure.store_error().is_corruption()) {
    return base::unexpected(failure.to_string());
  }
  return salvage_aside(live, failure.to_string(), now);
}

int salvage_store_by_hand(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto report = vellum::salvage(from, to);
  if (!report) {
    std::fprintf(stderr, "Salvage failed: %s\n", report.error().to_string().c_str());
    return 1;
  }
  std::fputs(report->text().c_str(), stdout);
  return 0;
}

db::DbResult<std::shared_ptr<db::Database>> open_store(const std::string& folder) {
  MQ_TRY(auto store, db::Database::open(folder));
  ready_store(*store);
  return store;
}

}  // namespace mq::setup
