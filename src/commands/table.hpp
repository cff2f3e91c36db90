// The program's command table: every area registers its own rows
// (<area>_rows.cpp), and command_table gathers them.
//
// A row names its state, arguments and mode (lib/command_table.hpp); its
// handler is one of the area's command functions, bound to the services the
// area needs. An area whose subsystem the program does not have yet
// registers nothing, and its commands are answered "Command <name> not
// found".
//
// Thread-safety: build the table before the dispatcher serves; the services
// must outlive it.
#pragma once

#include <functional>
#include <string>

#include "applications/app_list.hpp"
#include "commands/capture.hpp"
#include "commands/clipboard_window.hpp"
#include "commands/command.hpp"
#include "commands/fillin.hpp"
#include "commands/keyboard.hpp"
#include "commands/ocr.hpp"
#include "commands/search.hpp"
#include "expansion/runner.hpp"
#include "hotkey/hotkeys.hpp"
#include "hotkey/last_expanded.hpp"
#include "lib/command_table.hpp"
#include "lib/state.hpp"
#include "oauth/settings.hpp"
#include "platform/desktop.hpp"
#include "stats/worker.hpp"
#include "sync/gist_api.hpp"
#include "toast/toast.hpp"
#include "tray/tray_menu.hpp"
#include "updater/updater.hpp"

namespace mq::commands {

// The expansion engine's parts that the keyboard, fill-in, usage, search and
// clipboard-window rows work with.
struct ExpansionCommandServices {
  KeyboardCommandServices keyboard;
  FillInCommandServices fillin;
  SearchCommandServices search;
  ClipboardWindowServices clipboard_window;
  stats::StatsWorker& stats;
  const hotkey::LastExpandedSlot& last_expanded;
};

// What the update rows use.
struct UpdateServices {
  updater::UpdaterFactory make_updater;
  std::string version;  // the running one, "5.3.2"
  // Ends this process and starts the program again; returns only when the
  // new one cannot be started, with the reason.
  std::function<base::Result<void, std::string>()> restart;
};

// What the areas' handlers use besides their state parameters.
struct CommandServices {
  lib::SharedState& state;
  platform::SystemTheme& theme;
  platform::SaveDialog& save_dialog;
  platform::OpenDialog& open_dialog;
  platform::FileManager& file_manager;
  hotkey::Hotkeys& hotkeys;
  tray::TrayMenu& tray;
  const expansion::CodeRunner& code_runner;
  toast::Toasts& toasts;
  ExpansionCommandServices& expansion;
  UpdateServices& updates;
  applications::AppList& applications;
  OcrServices& ocr;
  CaptureCommandServices& capture;
};

void register_library_commands(lib::CommandTable& table);
void register_sync_log_commands(lib::CommandTable& table);
// The gist sync rows, reaching the services at `endpoints`.
void register_sync_commands(lib::CommandTable& table, sync::Endpoints endpoints);
// The automatic sync's rows; its pushes reach the services at `endpoints`.
void register_auto_sync_commands(lib::CommandTable& table, lib::SharedState& state, sync::Endpoints endpoints);
// The sign-in rows (the windows and the code exchange), with the OAuth
// applications and providers of `settings`.
void register_oauth_commands(lib::CommandTable& table, oauth::OAuthSettings settings);
void register_webdav_commands(lib::CommandTable& table);
void register_clipboard_commands(lib::CommandTable& table);
void register_settings_commands(lib::CommandTable& table, CommandServices& services);
void register_code_runner_commands(lib::CommandTable& table, CommandServices& services);
void register_app_commands(lib::CommandTable& table, CommandServices& services);
void register_keyboard_commands(lib::CommandTable& table, ExpansionCommandServices& services);
void register_usage_commands(lib::CommandTable& table, ExpansionCommandServices& services);
void register_search_commands(lib::CommandTable& table, ExpansionCommandServices& services);
void register_update_commands(lib::CommandTable& table, UpdateServices& updates);
void register_application_list_commands(lib::CommandTable& table, applications::AppList& apps);
void register_ocr_commands(lib::CommandTable& table, OcrServices& ocr);
void register_capture_commands(lib::CommandTable& table, CaptureCommandServices& capture);
void register_capture_dialog_commands(lib::CommandTable& table, platform::SaveDialog& save_dialog,
                                      platform::OpenDialog& open_dialog);

// Every area's rows.
lib::CommandTable command_table(CommandServices& services);

// A handler over a command function of the store.
template <CommandResult (*F)(db::Database&, const records::CommandArgs&)>
lib::Handler with_db() {
  return [](const lib::CommandContext& context, const records::CommandArgs& args) { return F(context.db(), args); };
}

// A handler over a command function of the store and one service the
// program owns (the hotkeys, the code runner), which outlives the table.
template <auto F, typename Service>
lib::Handler with_db_and(Service& service) {
  return [&service](const lib::CommandContext& context, const records::CommandArgs& args) {
    return F(context.db(), service, args);
  };
}

}  // namespace mq::commands
