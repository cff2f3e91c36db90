#include "commands/config.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "db/trigger.hpp"
#include "records/capture_settings.hpp"
#include "records/settings.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::commands::config";

using records::arg;
using records::Config;

CommandResult db_error(const records::DbError& e) { return base::unexpected(e.to_string()); }

// Loads the settings, changes them and saves them whole.
template <class Change>
base::Result<void, std::string> update_config(db::Database& db, Change&& change) {
  auto config = db.get_config();
  if (!config) return base::unexpected(config.error().to_string());
  change(*config);
  auto saved = db.save_config(*config);
  if (!saved) return base::unexpected(saved.error().to_string());
  return {};
}

// The setters of one member that apply nothing.
template <class T>
CommandResult set_member(db::Database& db, const records::CommandArgs& args, std::string_view command,
                         std::string_view key, T Config::*member) {
  MQ_TRY(T value, arg<T>(args, command, key));
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.*member = std::move(value); }));
  return std::string("null");
}

CommandResult set_token(db::Database& db, const records::CommandArgs& args, std::string_view command,
                        std::optional<std::string> Config::*member) {
  MQ_TRY(auto token, arg<std::string>(args, command, "token"));
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.*member = std::move(token); }));
  return std::string("null");
}

// Saves the new shortcut text, then registers it; the text stays saved when
// the registration fails.
CommandResult set_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args,
                         std::string_view command, hotkey::HotkeyId id, std::string Config::*member) {
  MQ_TRY(auto text, arg<std::string>(args, command, "hotkey"));
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.*member = text; }));
  MQ_TRY_VOID(hotkeys.register_hotkey(id, text));
  return std::string("null");
}

}  // namespace

CommandResult get_config(db::Database& db, const autostart::AutostartEntry& autostart,
                         const records::CommandArgs&) {
  auto config = db.get_config();
  if (config) config->autostart = autostart.enabled();
  return reply(config);
}

CommandResult set_config(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto config, Config::from_command_arg(args));
  return reply(db.save_config(config));
}

CommandResult get_capture_config(db::Database& db, const records::CommandArgs&) {
  return reply(db.get_capture_config());
}

CommandResult set_capture_config(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto config, records::CaptureConfig::from_command_arg(args));
  return reply(db.set_capture_config(config));
}

CommandResult set_language(db::Database& db, tray::TrayMenu& tray, const records::CommandArgs& args) {
  MQ_TRY(auto language, arg<std::string>(args, "set_language", "language"));
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.language = std::move(language); }));
  MQ_TRY_VOID(tray.rebuild_tray_menu());
  return std::string("null");
}

CommandResult set_minimize(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_minimize", "minimize", &Config::minimize);
}

CommandResult set_autostart(db::Database& db, const autostart::AutostartEntry& autostart,
                            const records::CommandArgs& args) {
  MQ_TRY(bool on, arg<bool>(args, "set_autostart", "autostart"));
  if (auto applied = autostart.set(on); !applied) {
    MQ_ERROR(kTarget, "[Command] set_autostart: {}", applied.error());
    return base::unexpected(std::move(applied).error());
  }
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.autostart = on; }));
  return std::string("null");
}

CommandResult set_enable_shortcut(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_enable_shortcut", "enable", &Config::enable_shortcut);
}

CommandResult set_enable_sound(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_enable_sound", "enable", &Config::enable_sound);
}

CommandResult set_enable_need_trigger_key(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_enable_need_trigger_key", "enable", &Config::enable_need_trigger_key);
}

CommandResult set_trigger_keys(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_trigger_keys", "keys", &Config::trigger_keys);
}

CommandResult set_trigger_match_type(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_trigger_match_type", "matchType", &Config::trigger_match_type);
}

CommandResult set_daily_goal(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_daily_goal", "goal", &Config::daily_goal);
}

CommandResult set_auto_sync(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_auto_sync", "autoSync", &Config::auto_sync);
}

CommandResult set_auto_sync_second(db::Database& db, const records::CommandArgs& args) {
  return set_member(db, args, "set_auto_sync_second", "seconds", &Config::auto_sync_second);
}

CommandResult set_github_token(db::Database& db, const records::CommandArgs& args) {
  return set_token(db, args, "set_github_token", &Config::github_token);
}

CommandResult set_gitee_token(db::Database& db, const records::CommandArgs& args) {
  return set_token(db, args, "set_gitee_token", &Config::gitee_token);
}

CommandResult set_account_type(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto account_type, arg<std::string>(args, "set_account_type", "accountType"));
  MQ_TRY_VOID(update_config(db, [&](Config& c) { c.account_type = account_type; }));
  db.set_user_id(account_type);
  if (auto root = db::create_root_group(db); !root) return db_error(root.error());
  if (auto triggers = db::reset_triggers(db); !triggers) return db_error(triggers.error());
  MQ_INFO(kTarget, "[Command] set_account_type: switched to '{}'", account_type);
  return std::string("null");
}

CommandResult set_webdav_config(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "set_webdav_config";
  MQ_TRY(auto url, arg<std::string>(args, kCommand, "url"));
  MQ_TRY(auto username, arg<std::string>(args, kCommand, "username"));
  MQ_TRY(auto password, arg<std::string>(args, kCommand, "password"));
  MQ_TRY(auto enabled, arg<bool>(args, kCommand, "enabled"));
  MQ_TRY(auto backup_path, arg<std::string>(args, kCommand, "backupPath"));
  MQ_TRY_VOID(update_config(db, [&](Config& c) {
    c.webdav_url = std::move(url);
    c.webdav_username = std::move(username);
    c.webdav_password = std::move(password);
    c.webdav_enabled = enabled;
    c.webdav_backup_path = std::move(backup_path);
  }));
  return std::string("null");
}

CommandResult set_toggle_main_window_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                            const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_toggle_main_window_hotkey", hotkey::HotkeyId::Main,
                    &Config::toggle_main_window_hotkey);
}

CommandResult set_toggle_app_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_toggle_app_hotkey", hotkey::HotkeyId::App, &Config::toggle_app_hotkey);
}

CommandResult set_toggle_search_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                       const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_toggle_search_hotkey", hotkey::HotkeyId::Search,
                    &Config::toggle_search_hotkey);
}

CommandResult set_create_from_clipboard_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                               const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_create_from_clipboard_hotkey", hotkey::HotkeyId::CreateFromClipboard,
                    &Config::create_from_clipboard_hotkey);
}

CommandResult set_create_snippet_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                        const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_create_snippet_hotkey", hotkey::HotkeyId::CreateSnippet,
                    &Config::create_snippet_hotkey);
}

CommandResult set_edit_last_expanded_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                            const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_edit_last_expanded_hotkey", hotkey::HotkeyId::EditLastExpanded,
                    &Config::edit_last_expanded_hotkey);
}

CommandResult set_reexpand_last_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                       const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_reexpand_last_hotkey", hotkey::HotkeyId::ReexpandLast,
                    &Config::reexpand_last_hotkey);
}

CommandResult set_toggle_clipboard_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                          const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_toggle_clipboard_hotkey", hotkey::HotkeyId::Clipboard,
                    &Config::toggle_clipboard_hotkey);
}

CommandResult set_capture_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args) {
  return set_hotkey(db, hotkeys, args, "set_capture_hotkey", hotkey::HotkeyId::Capture, &Config::capture_hotkey);
}

}  // namespace mq::commands
