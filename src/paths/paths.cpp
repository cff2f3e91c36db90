#include "paths/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "text/unicode.hpp"

namespace mq::paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "mirabelquill_lib::paths";
constexpr const char* kConfigFolder = "mirabelquill";
constexpr const char* kDataFolder = "com.mirabelquill";
// One component on purpose: the shell's identifier, then its log folder.
constexpr const char* kLogsFolder = "com.mirabelquill.pro/logs";

std::optional<fs::path> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> home_dir(const std::function<const char*(const char*)>& getenv,
                                 const std::optional<fs::path>& from_passwd) {
  if (const char* home = getenv("HOME"); home && *home) return fs::path(home);
  return from_passwd;
}

// $<variable> when it is absolute, else <home>/<fallback>.
std::optional<fs::path> xdg_folder(const std::function<const char*(const char*)>& getenv, const char* variable,
                                   const std::optional<fs::path>& home, const char* fallback) {
  if (const char* value = getenv(variable); value && *value == '/') return fs::path(value);
  if (!home) return std::nullopt;
  return *home / fallback;
}

const char* process_getenv(const char* name) { return std::getenv(name); }

}  // namespace

fs::path config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg) / kConfigFolder;
  if (auto home = home_dir(process_getenv, passwd_home())) return *home / ".config" / kConfigFolder;
  std::error_code ec;
  const auto cwd = fs::current_path(ec);
  return (ec ? fs::path(".") : cwd) / ".config" / kConfigFolder;
}

KnownFolders known_folders() { return known_folders(process_getenv, passwd_home()); }

KnownFolders known_folders(const std::function<const char*(const char*)>& getenv,
                           const std::optional<fs::path>& passwd_home) {
  const auto home = home_dir(getenv, passwd_home);
  return {xdg_folder(getenv, "XDG_DATA_HOME", home, ".local/share"),
          xdg_folder(getenv, "XDG_STATE_HOME", home, ".local/state")};
}

std::optional<fs::path> get_app_data_dir(const KnownFolders& folders) {
  if (!folders.data) return std::nullopt;
  return *folders.data / kDataFolder;
}

std::string get_db_path(const KnownFolders& folders) {
  fs::path path;
  if (folders.data) {
    path = *folders.data / kDataFolder / "db";
  } else {
    MQ_ERROR(kLogTarget, "[Paths] Failed to get data directory, using fallback");
    path = fs::path(".") / "mirabelquill" / "db";
  }
  const std::string text = path_text(path);
  MQ_INFO(kLogTarget, "[Paths] Database path: {}", text);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) MQ_ERROR(kLogTarget, "[Paths] Failed to create database directory: {}", ec.message());
  return text;
}

fs::path get_logs_dir(const KnownFolders& folders) {
  return folders.state.value_or(fs::path(".")) / kLogsFolder;
}

records::PathInfo get_path_info(const KnownFolders& folders) {
  const auto text = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return path_text(*p);
  };
  records::PathInfo info;
  info.app_data_dir = text(get_app_data_dir(folders));
  info.db_path = get_db_path(folders);
  info.log_path = path_text(get_logs_dir(folders));
  info.system_data_dir = text(folders.data);
  info.system_local_data_dir = text(folders.state);
  info.os = "linux";
  return info;
}

std::string path_text(const fs::path& path) { return text::utf8_lossy(path.native()); }

}  // namespace mq::paths
