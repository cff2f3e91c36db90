// The settings record: one Config for the whole application and every
// account type, with the user's code runtimes and the recognition models'
// settings nested in it.
//
// Two sets of values must not be confused:
// - reading fallbacks: what a reader gives a member missing from a stored
//   text or argument. They are the default member initialisers below (a
//   default-constructed Config is NOT a usable settings record: its required
//   members are empty);
// - the default record: what the settings store makes when nothing is
//   stored, Config::make_default. Five shortcuts differ (they fall back to ""
//   but default to a key), and every required member has a default value but
//   no fallback.
//
// The secret members (githubToken, giteeToken, webdavPassword) are plain
// text here; protecting them at rest is the settings store's job.
//
// Thread-safety: plain values; make_default calls the given function on the
// caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/command_args.hpp"
#include "records/kit.hpp"

namespace mq::records {

// The model set the Paddle recognition engine loads.
enum class PaddleModelVersion { Server, Mobile };
constexpr std::array<std::string_view, 2> json_spellings(PaddleModelVersion) { return {"server", "mobile"}; }
// The log form: "Server" or "Mobile".
std::string_view debug_string(PaddleModelVersion v);

struct OcrModelConfig {
  std::string models_dir = "models";
  bool auto_download = true;  // download missing model files without asking
  PaddleModelVersion paddle_model_version = PaddleModelVersion::Server;

  static const RecordDef& json_def();
  friend bool operator==(const OcrModelConfig&, const OcrModelConfig&) = default;
};

// A user-defined code runtime. A snippet file whose env equals `id` runs with
// the first enabled runtime that bears it.
struct CustomRuntime {
  std::string id;
  std::string name;
  std::string executable;
  // "{file}" is replaced by the code's temporary file in "file" mode,
  // "{code}" by the code in "inline" mode.
  std::vector<std::string> args;
  std::optional<std::string> file_extension;  // "txt" when absent
  std::string execute_mode = "inline";        // "inline" or "file"; checked when run
  // Put around the code; holds "{clipboard}", "{clipboard_base64}",
  // "{selection}" and "{code}".
  std::optional<std::string> wrapper_template;
  bool enabled = true;

  // The argument `runtime` of test_custom_runtime.
  static base::Result<CustomRuntime, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const CustomRuntime&, const CustomRuntime&) = default;
};

struct Config {
  std::string name;
  std::optional<std::string> key;  // handed back unchanged
  std::string version;
  bool minimize = false;  // start with the main window hidden
  bool autostart = false;
  bool enable_shortcut = false;          // text expansion is on
  bool enable_sound = false;             // feedback sound at each expansion
  bool enable_need_trigger_key = false;  // an abbreviation needs a trigger key after it
  bool enable_toolbar = false;
  std::vector<std::string> trigger_keys;  // "spacebar", "enter", "tab", ...
  std::string trigger_match_type;         // "left": whole text; anything else: its end
  std::string language;
  std::string account_type;                 // "local", "github" or "gitee"
  std::optional<std::string> github_token;  // secret
  std::optional<std::string> gitee_token;   // secret
  std::optional<std::string> user_email;
  std::optional<std::string> user_avatar;
  bool auto_sync = false;
  std::int32_t auto_sync_second = 0;
  std::string machine_id;  // the device that made the record
  // Global shortcuts, as the user entered them ("Alt+Shift+H"); "" for none.
  std::string toggle_main_window_hotkey;
  std::string toggle_app_hotkey;
  std::string toggle_search_hotkey;
  std::string toggle_settings_hotkey = "Ctrl+,";  // only labels a menu item
  std::string create_from_clipboard_hotkey;
  std::string create_snippet_hotkey;
  std::string edit_last_expanded_hotkey;
  std::string reexpand_last_hotkey;
  std::string toggle_clipboard_hotkey;
  std::string capture_hotkey = "Alt+Shift+S";
  bool webdav_enabled = false;
  std::optional<std::string> webdav_url;
  std::optional<std::string> webdav_username;
  std::optional<std::string> webdav_password;  // secret
  std::optional<std::string> webdav_backup_path;
  std::uint32_t daily_goal = 20;
  std::vector<CustomRuntime> custom_runtimes;
  OcrModelConfig ocr_model_config;

  // Gives the device identifier, asked for anew for every default record.
  using MachineIdSource = std::function<std::string()>;
  // The record the settings store makes when none is stored.
  static Config make_default(const MachineIdSource& machine_id);

  // The argument `config` of set_config.
  static base::Result<Config, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace mq::records
