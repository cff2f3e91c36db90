/*
 * Holds the JSON definitions of the settings and of the records nested in them, the default
 * settings record, and the readers of two command arguments. Each definition is a function-local
 * static, built on the first call and shared by reference from then on. The two argument readers
 * name their record type, command and argument and hand the work to arg. Values for missing
 * members come from the initialisers in the header, not from make_default.
 */
#include "records/settings.hpp"

namespace mq::records {

std::string_view debug_string(PaddleModelVersion v) {
  // Every value but Server gives "Mobile", so a further enumerator needs its own branch here.
  return v == PaddleModelVersion::Server ? "Server" : "Mobile";
}

const RecordDef& OcrModelConfig::json_def() {
  // Each member falls back on its own: {"autoDownload": false} keeps "models" as the folder and
  // Server as the model set.
  static const RecordDef def = RecordDef::of<OcrModelConfig>("OcrModelConfig", {
      fallback<&OcrModelConfig::models_dir>("modelsDir"),
      fallback<&OcrModelConfig::auto_download>("autoDownload"),
      fallback<&OcrModelConfig::paddle_model_version>("paddleModelVersion"),
  });
  return def;
}

base::Result<CustomRuntime, std::string> CustomRuntime::from_command_arg(const CommandArgs& args) {
  return arg<CustomRuntime>(args, "test_custom_runtime", "runtime");
}

const RecordDef& CustomRuntime::json_def() {
  // Four members are required; a runtime given with only those is enabled, runs in "inline" mode
  // and has neither a file extension nor a wrapper. In the array form members are told apart by
  // position, so the order of this list counts: a new member belongs at the end, with a fallback,
  // to keep shorter arrays readable.
  static const RecordDef def = RecordDef::of<CustomRuntime>("CustomRuntime", {
      required<&CustomRuntime::id>("id"),
      required<&CustomRuntime::name>("name"),
      required<&CustomRuntime::executable>("executable"),
      required<&CustomRuntime::args>("args"),
      // absent, also beyond the end of an array form
      fallback<&CustomRuntime::file_extension>("fileExtension"),
      fallback<&CustomRuntime::execute_mode>("executeMode"),
      fallback<&CustomRuntime::wrapper_template>("wrapperTemplate"),
      fallback<&CustomRuntime::enabled>("enabled"),
  });
  return def;
}

// Calls machine_id exactly once. It must hold a callable, since an empty std::function throws
// std::bad_function_call; whatever the callable throws reaches the caller too.
Config Config::make_default(const MachineIdSource& machine_id) {
  Config c;
  c.name = "Guest";
  c.version = "2.0.0";
  c.minimize = false;
  c.autostart = true;
  c.enable_shortcut = true;
  c.enable_sound = true;
  c.enable_need_trigger_key = false;
  c.enable_toolbar = true;
  // While enable_need_trigger_key is off, no abbreviation needs this key; it is there for when the
  // user turns that on.
  c.trigger_keys = {"spacebar"};
  c.trigger_match_type = "right";
  c.language = "en";
  c.account_type = "local";
  c.auto_sync = true;
  c.auto_sync_second = 15;
  c.machine_id = machine_id();
  // Each Alt+Shift shortcut in this record has a letter of its own; keep it so when adding one, or
  // two actions would share a default.
  c.toggle_main_window_hotkey = "Alt+Shift+H";
  c.toggle_app_hotkey = "Alt+Shift+T";
  c.toggle_search_hotkey = "Alt+Shift+F";
  // This member, capture_hotkey and daily_goal repeat their initialisers in the header. Change
  // both places together, or new records and stored ones that lack the member would get different
  // values.
  c.toggle_settings_hotkey = "Ctrl+,";
  // From here to toggle_clipboard_hotkey the reading fallback is "" instead: a stored record
  // without createSnippetHotkey has no such shortcut, while a new one gets Alt+Shift+N.
  c.create_from_clipboard_hotkey = "Alt+Shift+V";
  c.create_snippet_hotkey = "Alt+Shift+N";
  c.edit_last_expanded_hotkey = "Alt+Shift+E";
  c.reexpand_last_hotkey = "Alt+Shift+R";
  c.toggle_clipboard_hotkey = "Alt+Shift+C";
  c.capture_hotkey = "Alt+Shift+S";
  c.webdav_enabled = false;
  c.daily_goal = 20;
  // Every optional member absent, no runtimes, the models' own defaults.
  return c;
}

// Reads a whole record and merges nothing with the stored one. If the record comes from a page,
// its secrets may still be the marker; unmasked_from_page puts the stored values back.
base::Result<Config, std::string> Config::from_command_arg(const CommandArgs& args) {
  return arg<Config>(args, "set_config", "config");
}

const RecordDef& Config::json_def() {
  // Adding a required member would make records stored before it unreadable, so a later member
  // should be optional or have a fallback.
  static const RecordDef def = RecordDef::of<Config>("Config", {
      required<&Config::name>("name"),
      optional<&Config::key>("key"),
      required<&Config::version>("version"),
      required<&Config::minimize>("minimize"),
      required<&Config::autostart>("autostart"),
      required<&Config::enable_shortcut>("enableShortcut"),
      required<&Config::enable_sound>("enableSound"),
      required<&Config::enable_need_trigger_key>("enableNeedTriggerKey"),
      required<&Config::enable_toolbar>("enableToolbar"),
      required<&Config::trigger_keys>("triggerKeys"),
      required<&Config::trigger_match_type>("triggerMatchType"),
      required<&Config::language>("language"),
      required<&Config::account_type>("accountType"),
      optional<&Config::github_token>("githubToken"),
      optional<&Config::gitee_token>("giteeToken"),
      optional<&Config::user_email>("userEmail"),
      optional<&Config::user_avatar>("userAvatar"),
      required<&Config::auto_sync>("autoSync"),
      required<&Config::auto_sync_second>("autoSyncSecond"),
      required<&Config::machine_id>("machineId"),
      required<&Config::toggle_main_window_hotkey>("toggleMainWindowHotkey"),
      required<&Config::toggle_app_hotkey>("toggleAppHotkey"),
      required<&Config::toggle_search_hotkey>("toggleSearchHotkey"),
      fallback<&Config::toggle_settings_hotkey>("toggleSettingsHotkey"),
      fallback<&Config::create_from_clipboard_hotkey>("createFromClipboardHotkey"),
      fallback<&Config::create_snippet_hotkey>("createSnippetHotkey"),
      fallback<&Config::edit_last_expanded_hotkey>("editLastExpandedHotkey"),
      fallback<&Config::reexpand_last_hotkey>("reexpandLastHotkey"),
      fallback<&Config::toggle_clipboard_hotkey>("toggleClipboardHotkey"),
      fallback<&Config::capture_hotkey>("captureHotkey"),
      required<&Config::webdav_enabled>("webdavEnabled"),
      optional<&Config::webdav_url>("webdavUrl"),
      optional<&Config::webdav_username>("webdavUsername"),
      optional<&Config::webdav_password>("webdavPassword"),
      optional<&Config::webdav_backup_path>("webdavBackupPath"),
      fallback<&Config::daily_goal>("dailyGoal"),
      fallback<&Config::custom_runtimes>("customRuntimes"),
      fallback<&Config::ocr_model_config>("ocrModelConfig"),
  });
  return def;
}

}  // namespace mq::records
