// Where the program keeps its files.
//
//   application data   $XDG_DATA_HOME/com.mirabelquill           (the store, models,
//                      ~/.local/share when XDG_DATA_HOME is unset  thumbnails, the
//                                                                 local sync folder)
//   database folder    <application data>/db
//   log folder         $XDG_STATE_HOME/com.mirabelquill.pro/logs  (log files and
//                      ~/.local/state when XDG_STATE_HOME is unset  "panic.log")
//   configuration      $XDG_CONFIG_HOME/mirabelquill              (the secrets key)
//                      ~/.config when XDG_CONFIG_HOME is unset
//
// An XDG variable counts only when it holds an absolute path. The home folder
// is $HOME, else the user's passwd entry; without either the data and state
// folders are unavailable and the fallbacks below apply (relative to the
// current folder). Nothing is cached: every call reads the environment anew.
//
// Thread-safety: reads the environment only; safe from any thread as long as
// nothing changes the environment meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "records/status.hpp"

namespace mq::paths {

// The user's configuration folder of the program: $XDG_CONFIG_HOME/mirabelquill
// when XDG_CONFIG_HOME is an absolute path, else ~/.config/mirabelquill. Not
// created here.
std::filesystem::path config_dir();

// The two base folders of the table above, each none when unavailable.
struct KnownFolders {
  std::optional<std::filesystem::path> data;   // XDG data home
  std::optional<std::filesystem::path> state;  // XDG state home
};

// From this process's environment.
KnownFolders known_folders();
// From `getenv` (a name to its value or nullptr) and the passwd entry's home
// folder; for tests.
KnownFolders known_folders(const std::function<const char*(const char*)>& getenv,
                           const std::optional<std::filesystem::path>& passwd_home);

// <data>/com.mirabelquill, or none. Neither logs nor creates anything.
std::optional<std::filesystem::path> get_app_data_dir(const KnownFolders& folders = known_folders());

// <data>/com.mirabelquill/db as text (invalid UTF-8 replaced), else
// "./mirabelquill/db" after an error line. Logs the path and creates the
// folder with its parents; a failure to create it is logged, not returned.
std::string get_db_path(const KnownFolders& folders = known_folders());

// <state>/com.mirabelquill.pro/logs, else ./com.mirabelquill.pro/logs. Not
// created here: the writers create it.
std::filesystem::path get_logs_dir(const KnownFolders& folders = known_folders());

// The folders as the path report gives them ("os" is "linux"). Computing it
// goes through get_db_path, so it logs the database path and creates it.
records::PathInfo get_path_info(const KnownFolders& folders = known_folders());

// A path as UTF-8 text, ill-formed bytes replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace mq::paths
