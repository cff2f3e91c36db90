#include "setup/store.hpp"

#include <filesystem>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "lib/panic_log.hpp"
#include "paths/paths.hpp"
#include "vellum/error.hpp"

namespace mq::setup {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::setup";

// Some("…") with the text quoted and escaped, or None.
std::string debug_form(const std::optional<std::string>& text) {
  return text ? "Some(" + vellum::debug_quote(*text) + ")" : "None";
}

}  // namespace

std::shared_ptr<db::Database> init_database() {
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
  auto store = open_store(folder);
  if (!store) {
    const std::string error = store.error().to_string();
    MQ_ERROR(kTarget, "[Setup] CRITICAL: Failed to initialize database: {}", error);
    MQ_ERROR(kTarget, "[Setup] DB path: {}", folder);
    MQ_ERROR(kTarget, "[Setup] Please check if the path is accessible and writable");
    lib::panic("Failed to initialize database: " + error);
  }
  return std::move(store).value();
}

db::DbResult<std::shared_ptr<db::Database>> open_store(const std::string& folder) {
  MQ_TRY(auto store, db::Database::open(folder));
  MQ_INFO(kTarget, "[Setup] Database initialized successfully");

  std::string account_type = "local";
  if (auto config = store->get_config()) {
    MQ_INFO(kTarget, "[Setup] Config loaded successfully");
    account_type = config->account_type;
  } else {
    MQ_WARN(kTarget, "[Setup] Failed to get config (may be first run): {}", config.error().to_string());
  }
  store->set_user_id(account_type);
  MQ_INFO(kTarget, "[Setup] Using account type: {}", account_type);

  if (auto root = db::create_root_group(*store)) {
    MQ_INFO(kTarget, "[Setup] Root group ready: {}", *root);
  } else {
    MQ_ERROR(kTarget, "[Setup] Failed to create root group: {}", root.error().to_string());
  }
  return store;
}

}  // namespace mq::setup
