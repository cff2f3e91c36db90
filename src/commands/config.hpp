// The settings commands: reading and changing the settings record and the
// capture settings.
//
//   get_config                        {}                      -> Config, its `autostart` as the
//                                                                desktop's autostart entry has it
//   set_config                        {config: Config}        -> null
//   get_capture_config                {}                      -> CaptureConfig
//   set_capture_config                {config: CaptureConfig} -> null
//   set_language                      {language}              -> null; the tray menu is rebuilt
//   set_minimize                      {minimize: bool}
//   set_autostart                     {autostart: bool}       writes or removes the autostart entry
//   set_enable_shortcut               {enable: bool}          enableShortcut
//   set_enable_sound                  {enable: bool}          enableSound
//   set_enable_need_trigger_key       {enable: bool}          enableNeedTriggerKey
//   set_trigger_keys                  {keys: [string]}        triggerKeys
//   set_trigger_match_type            {matchType}             triggerMatchType
//   set_daily_goal                    {goal: u32}             dailyGoal
//   set_auto_sync                     {autoSync: bool}
//   set_auto_sync_second              {seconds: i32}          autoSyncSecond
//   set_github_token, set_gitee_token {token}
//   set_account_type                  {accountType}           also switches the library
//   set_webdav_config                 {url, username, password, enabled: bool, backupPath}
//   set_toggle_main_window_hotkey, set_toggle_app_hotkey, set_toggle_search_hotkey,
//   set_create_from_clipboard_hotkey, set_create_snippet_hotkey,
//   set_edit_last_expanded_hotkey, set_reexpand_last_hotkey,
//   set_toggle_clipboard_hotkey, set_capture_hotkey
//                                     {hotkey}                the shortcut is registered anew
//
// Arguments are required; texts must be JSON strings and integers must fit
// their type, else the command fails with the invalid-args text before
// anything is loaded. A setter loads the settings, sets its member(s) to the
// values as given (no value is checked beyond its type), saves the whole
// record, then applies what it must: set_language rebuilds the tray menu, a
// hotkey setter registers its shortcut (an empty text only removes it), and
// set_account_type sets the handle's user id, ensures that account's root
// group and rebuilds the trigger list. A failure of what is applied is the
// command's error and leaves the new value saved. set_autostart is the one
// setter that applies first: the window shows the entry's real state, so a
// failed write or removal is the command's error and the stored flag stays
// as it was; on the first start no entry is written by itself (the stored
// default is on, the entry appears when the user turns the switch on). set_config stores the
// record it is given without loading first (so it repairs an unreadable
// one) and applies nothing. Members without a setter of their own change
// through set_config.
//
// Thread-safety: each setter is one load and one whole-record save with no
// lock between them; of two concurrent setters the later save wins.
#pragma once

#include "autostart/autostart.hpp"
#include "commands/command.hpp"
#include "db/database.hpp"
#include "hotkey/hotkeys.hpp"
#include "records/command_args.hpp"
#include "tray/tray_menu.hpp"

namespace mq::commands {

CommandResult get_config(db::Database& db, const autostart::AutostartEntry& autostart,
                         const records::CommandArgs& args);
CommandResult set_config(db::Database& db, const records::CommandArgs& args);
CommandResult get_capture_config(db::Database& db, const records::CommandArgs& args);
CommandResult set_capture_config(db::Database& db, const records::CommandArgs& args);

CommandResult set_language(db::Database& db, tray::TrayMenu& tray, const records::CommandArgs& args);
CommandResult set_minimize(db::Database& db, const records::CommandArgs& args);
CommandResult set_autostart(db::Database& db, const autostart::AutostartEntry& autostart,
                            const records::CommandArgs& args);
CommandResult set_enable_shortcut(db::Database& db, const records::CommandArgs& args);
CommandResult set_enable_sound(db::Database& db, const records::CommandArgs& args);
CommandResult set_enable_need_trigger_key(db::Database& db, const records::CommandArgs& args);
CommandResult set_trigger_keys(db::Database& db, const records::CommandArgs& args);
CommandResult set_trigger_match_type(db::Database& db, const records::CommandArgs& args);
CommandResult set_daily_goal(db::Database& db, const records::CommandArgs& args);
CommandResult set_auto_sync(db::Database& db, const records::CommandArgs& args);
CommandResult set_auto_sync_second(db::Database& db, const records::CommandArgs& args);
CommandResult set_github_token(db::Database& db, const records::CommandArgs& args);
CommandResult set_gitee_token(db::Database& db, const records::CommandArgs& args);
CommandResult set_account_type(db::Database& db, const records::CommandArgs& args);
CommandResult set_webdav_config(db::Database& db, const records::CommandArgs& args);

CommandResult set_toggle_main_window_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                            const records::CommandArgs& args);
CommandResult set_toggle_app_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args);
CommandResult set_toggle_search_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args);
CommandResult set_create_from_clipboard_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                               const records::CommandArgs& args);
CommandResult set_create_snippet_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                        const records::CommandArgs& args);
CommandResult set_edit_last_expanded_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                            const records::CommandArgs& args);
CommandResult set_reexpand_last_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args);
CommandResult set_toggle_clipboard_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys,
                                          const records::CommandArgs& args);
CommandResult set_capture_hotkey(db::Database& db, hotkey::Hotkeys& hotkeys, const records::CommandArgs& args);

}  // namespace mq::commands
