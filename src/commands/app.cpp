/*
 * Answers the core commands with JSON as text: null, booleans and fixed strings are written by
 * hand, the rest goes through records::write_json, and failures travel as plain text in the
 * result's error. Arguments are read before any work starts, so a bad one changes nothing. Most
 * commands stand alone; reset_app has a strict order, in which the store must be closed before its
 * folder is deleted and a fresh one registered last.
 */
#include "commands/app.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/log.hpp"
#include "device/machine_id.hpp"
#include "lib/panic_log.hpp"
#include "paths/paths.hpp"
#include "records/status.hpp"
#include "setup/store.hpp"
#include "vellum/error.hpp"

namespace mq::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "mirabelquill_lib::commands::app";
constexpr const char* kSyncTarget = "mirabelquill_lib::commands::sync";

std::string os_error_text(int code) { return vellum::IoError::from_errno(code).to_string(); }

CommandResult error(std::string text) { return base::unexpected(std::move(text)); }

// Writes `content` to `path`, replacing the file; the system's text on failure.
base::Result<void, std::string> write_file(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::unexpected(os_error_text(errno));
  // One write may take only part of the data: if 4,096 of 10,000 bytes go out, the next round
  // offers the other 5,904. Empty content skips the loop and leaves an empty file.
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    // A signal arrived before any byte was written, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return base::unexpected(os_error_text(e));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result decides too.
  if (::close(fd) != 0) return base::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

CommandResult get_path_info() {
  MQ_INFO(kTarget, "[Command] get_path_info");
  return records::write_json(paths::get_path_info());
}

CommandResult write_frontend_error(const records::CommandArgs& args) {
  MQ_TRY(auto text, records::arg<std::string>(args, "write_frontend_error", "error"));
  if (auto written = lib::write_frontend_error(text); !written) return error(std::move(written).error());
  return std::string("null");
}

CommandResult open_local_dir(platform::FileManager& files) {
  const auto folder = paths::get_app_data_dir();
  if (!folder) return error(records::SyncError::other("Cannot find data directory").to_string());
  const std::string text = paths::path_text(*folder);
  MQ_INFO(kSyncTarget, "[open_local_dir] dir: {}", text);
  std::error_code ec;
  // The error_code overload does not throw; a failed check reads as missing, and the creation
  // below then gives the real error.
  if (!fs::exists(*folder, ec)) {
    MQ_INFO(kSyncTarget, "[open_local_dir] Creating directory: {}", text);
    fs::create_directories(*folder, ec);
    if (ec) return error("Failed to create dir: " + os_error_text(ec.value()));
  }
  MQ_INFO(kSyncTarget, "[open_local_dir] Directory exists: {}", fs::exists(*folder, ec));
  if (auto opened = files.open_folder(*folder); !opened) return error("Failed to execute xdg-open: " + opened.error());
  return std::string("null");
}

CommandResult get_system_theme(platform::SystemTheme& theme) {
  MQ_DEBUG(kTarget, "[Command] get_system_theme");
  const auto light = theme.apps_use_light_theme();
  // Three cases: false gives dark, true gives light, and an empty answer gives light. The inner
  // quotes make the text a JSON string.
  return std::string(light && !*light ? "\"dark\"" : "\"light\"");
}

CommandResult save_file_dialog(platform::SaveDialog& dialog, const records::CommandArgs& args) {
  MQ_TRY(auto default_name, records::arg<std::string>(args, "save_file_dialog", "defaultName"));
  MQ_TRY(auto content, records::arg<std::string>(args, "save_file_dialog", "content"));
  MQ_TRY(auto filter_name, records::arg<std::string>(args, "save_file_dialog", "filterName"));
  MQ_TRY(auto extensions, records::arg<std::vector<std::string>>(args, "save_file_dialog", "extensions"));
  const auto path = dialog.ask(default_name, {std::move(filter_name), std::move(extensions)});
  // Cancelling is an ordinary answer, not an error, and nothing is written.
  if (!path) return std::string("false");
  if (auto written = write_file(*path, content); !written) return error("Failed to write file: " + written.error());
  MQ_INFO(kTarget, "[save_file_dialog] File saved to: {}", paths::path_text(*path));
  return std::string("true");
}

CommandResult reset_app(lib::DbState& store, std::chrono::milliseconds wait_for_users) {
  MQ_WARN(kTarget, "[Command] reset_app - This will delete all data!");
  const std::string folder = paths::get_db_path();
  std::error_code ec;
  // Without a folder there is nothing to delete, so the store is left registered and open.
  if (!fs::exists(folder, ec)) return std::string("null");
  MQ_INFO(kTarget, "[reset_app] Removing database directory: {}", folder);
  // Must come before the removal: the files may go only once nobody uses the store.
  if (!store.close(wait_for_users)) {
    return error("Failed to remove database directory: the store is still in use");
  }
  fs::remove_all(folder, ec);
  // Copied out now because create_directories below overwrites ec.
  const std::optional<std::string> removal_error =
      ec ? std::optional<std::string>(os_error_text(ec.value())) : std::nullopt;
  if (removal_error) MQ_ERROR(kTarget, "[reset_app] Failed to remove database directory: {}", *removal_error);
  // A fresh store in its place, whatever the removal left.
  fs::create_directories(folder, ec);
  // The result of creating the folder is not looked at; whether the store opens decides.
  auto fresh = setup::open_store(folder);
  if (!fresh) {
    MQ_ERROR(kTarget, "[reset_app] Failed to open the fresh store: {}", fresh.error().to_string());
    // The removal came first, so its error is the one told when both steps failed. No store is
    // registered on this path.
    return error(removal_error ? "Failed to remove database directory: " + *removal_error
                               : fresh.error().to_string());
  }
  store.manage(std::move(fresh).value());
  // The fresh store is already in use here, yet the caller still learns that old data may remain.
  if (removal_error) return error("Failed to remove database directory: " + *removal_error);
  return std::string("null");
}

CommandResult get_machine_id() { return records::write_json(device::get_machine_id()); }

CommandResult get_cpu_arch() {
#if defined(__x86_64__)
  // The target macros pick the branch at compile time, so a build for another architecture stops
  // at the #error until it is given a name here.
  return std::string("\"x86_64\"");
#elif defined(__aarch64__)
  return std::string("\"aarch64\"");
#else
#error "get_cpu_arch: name this architecture"
#endif
}

// The database is not touched: being handed one is the whole check.
CommandResult health_check(db::Database&) {
  MQ_DEBUG(kTarget, "[Command] health_check - State is available");
  return std::string("true");
}

CommandResult get_setup_status(const lib::SharedState& state) {
  // An atomic read, so the page can poll it without a lock.
  return records::write_json(records::SetupStatus{state.backend_ready.load()});
}

CommandResult take_store_notice(lib::SharedState& state) {
  const auto notice = state.store_notice.take();
  return notice ? records::write_json(*notice) : std::string("null");
}

CommandResult is_paddle_ocr_supported() { return std::string("true"); }

}  // namespace mq::commands
