// The settings rows: the settings record, its setters and the hotkey setters.
#include "commands/config.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// Fills the table with one row for each settings command: its name, its mode, the state it needs,
// its declared arguments and the handler that runs it. with_db wraps a setter that needs just the
// store handle, and with_db_and also passes one more object. Argument names here must match the
// ones the setters read, since both sides are plain strings.
void register_settings_commands(lib::CommandTable& table, CommandServices& services) {
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  const std::vector<StateParam> db = {StateParam::Db};
  // For rows whose handlers reach the tray or the shortcuts as well as the store.
  const std::vector<StateParam> app_db = {StateParam::App, StateParam::Db};

  // Built once at registration and copied into two handlers, so get_config reports on the same
  // entry that set_autostart writes or removes. Name lookup before :: skips variables, so the
  // initializer still finds the namespace although the variable shares its name.
  const auto autostart = autostart::AutostartEntry::for_this_process();
  table.add({"get_config", Mode::Sync, db, {},
             lib::Handler([autostart](const lib::CommandContext& context, const records::CommandArgs& args) {
               return get_config(context.db(), autostart, args);
             })});
  table.add({"set_config", Mode::Sync, db, {record("config", "Config")}, with_db<set_config>()});
  table.add({"get_capture_config", Mode::Sync, db, {}, with_db<get_capture_config>()});
  table.add({"set_capture_config", Mode::Sync, db, {record("config", "CaptureConfig")}, with_db<set_capture_config>()});
  // The capture is a reference, so the tray menu must outlive the table's handler.
  table.add({"set_language", Mode::Sync, app_db, {text("language")},
             lib::Handler([&tray = services.tray](const lib::CommandContext& context, const records::CommandArgs& args) {
               return set_language(context.db(), tray, args);
             })});
  table.add({"set_minimize", Mode::Sync, db, {flag("minimize")}, with_db<set_minimize>()});
  table.add({"set_autostart", Mode::Sync, db, {flag("autostart")},
             lib::Handler([autostart](const lib::CommandContext& context, const records::CommandArgs& args) {
               return set_autostart(context.db(), autostart, args);
             })});
  table.add({"set_enable_shortcut", Mode::Sync, db, {flag("enable")}, with_db<set_enable_shortcut>()});
  table.add({"set_enable_sound", Mode::Sync, db, {flag("enable")}, with_db<set_enable_sound>()});
  table.add({"set_enable_need_trigger_key", Mode::Sync, db, {flag("enable")}, with_db<set_enable_need_trigger_key>()});
  table.add({"set_trigger_keys", Mode::Sync, db, {text_list("keys")}, with_db<set_trigger_keys>()});
  table.add({"set_trigger_match_type", Mode::Sync, db, {text("matchType")}, with_db<set_trigger_match_type>()});
  // The goal is unsigned while the seconds below are signed: -1 is refused as a goal but accepted
  // as a number of seconds and stored as given.
  table.add({"set_daily_goal", Mode::Sync, db, {u32("goal")}, with_db<set_daily_goal>()});
  table.add({"set_auto_sync", Mode::Sync, db, {flag("autoSync")}, with_db<set_auto_sync>()});
  table.add({"set_auto_sync_second", Mode::Sync, db, {i32("seconds")}, with_db<set_auto_sync_second>()});
  table.add({"set_github_token", Mode::Sync, db, {text("token")}, with_db<set_github_token>()});
  table.add({"set_gitee_token", Mode::Sync, db, {text("token")}, with_db<set_gitee_token>()});
  // Needs no application state although it switches the library: user id, root group and trigger
  // list are all reached through the store handle.
  table.add({"set_account_type", Mode::Sync, db, {text("accountType")}, with_db<set_account_type>()});
  // All five arguments are required, so a call that sends enabled as false must still send the
  // four texts.
  table.add({"set_webdav_config", Mode::Sync, db,
             {text("url"), text("username"), text("password"), flag("enabled"), text("backupPath")},
             with_db<set_webdav_config>()});

  hotkey::Hotkeys& hotkeys = services.hotkeys;
  // The hotkey setters share one signature, so the compiler accepts a row whose name and template
  // argument disagree. Check that both name the same setter when adding or copying a row.
  table.add({"set_toggle_main_window_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_toggle_main_window_hotkey>(hotkeys)});
  table.add({"set_toggle_app_hotkey", Mode::Sync, app_db, {text("hotkey")}, with_db_and<set_toggle_app_hotkey>(hotkeys)});
  table.add({"set_toggle_search_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_toggle_search_hotkey>(hotkeys)});
  table.add({"set_create_from_clipboard_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_create_from_clipboard_hotkey>(hotkeys)});
  table.add({"set_create_snippet_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_create_snippet_hotkey>(hotkeys)});
  table.add({"set_edit_last_expanded_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_edit_last_expanded_hotkey>(hotkeys)});
  table.add({"set_reexpand_last_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_reexpand_last_hotkey>(hotkeys)});
  table.add({"set_toggle_clipboard_hotkey", Mode::Sync, app_db, {text("hotkey")},
             with_db_and<set_toggle_clipboard_hotkey>(hotkeys)});
  table.add({"set_capture_hotkey", Mode::Sync, app_db, {text("hotkey")}, with_db_and<set_capture_hotkey>(hotkeys)});
}

}  // namespace mq::commands
