// The application core's commands: paths, the panic log, the theme, the save
// dialog, the data reset, the device identifier and small queries.
//
//   get_path_info            {}                                   -> PathInfo
//   write_frontend_error     {error}                              -> null; appended to panic.log
//   open_local_dir           {}                                   -> null; the data folder in the file manager
//   get_system_theme         {}                                   -> "dark" or "light"
//   save_file_dialog         {defaultName, content, filterName, extensions: [string]}
//                                                                 -> true when saved, false when cancelled
//   reset_app                {}                                   -> null; every user data gone
//   get_machine_id           {}                                   -> the device identifier
//   get_cpu_arch             {}                                   -> "x86_64" (the build's architecture)
//   health_check             db {}                                -> true
//   get_setup_status         {}                                   -> SetupStatus
//   is_paddle_ocr_supported  {}                                   -> true
//
// get_system_theme answers "dark" only when the desktop says dark; any
// failure to tell means "light". save_file_dialog writes `content` as UTF-8
// to the chosen path, replacing the file ("Failed to write file: " and the
// system's text when it cannot). open_local_dir creates the application data
// folder when it is missing ("Failed to create dir: ..."), then starts the
// file manager on it ("Failed to execute xdg-open: ..."); without a data
// folder it answers "Sync error: Cannot find data directory".
//
// reset_app closes the store before it deletes its folder: it unregisters
// the store (commands that take it meanwhile answer the state-not-managed
// text), waits for every running user to let go and the store to flush and
// close, removes the database folder, then opens a fresh store there and
// registers it. A store still held when the wait ends is registered again
// and nothing is deleted ("Failed to remove database directory: the store is
// still in use"); a failed removal answers "Failed to remove database
// directory: " and the system's text (what was removed stays removed, and a
// fresh store is opened all the same).
//
// Thread-safety: get_system_theme and save_file_dialog run on the main
// thread; the others on any thread.
#pragma once

#include <chrono>

#include "commands/command.hpp"
#include "db/database.hpp"
#include "lib/state.hpp"
#include "platform/desktop.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult get_path_info();
CommandResult write_frontend_error(const records::CommandArgs& args);
CommandResult open_local_dir(platform::FileManager& files);
CommandResult get_system_theme(platform::SystemTheme& theme);
CommandResult save_file_dialog(platform::SaveDialog& dialog, const records::CommandArgs& args);
CommandResult reset_app(lib::DbState& store, std::chrono::milliseconds wait_for_users = std::chrono::seconds(10));
CommandResult get_machine_id();
CommandResult get_cpu_arch();
CommandResult health_check(db::Database& db);
CommandResult get_setup_status(const lib::SharedState& state);
// The notice of a start-up that salvaged the store, once; null afterwards
// and when there is none.
CommandResult take_store_notice(lib::SharedState& state);
CommandResult is_paddle_ocr_supported();

}  // namespace mq::commands
