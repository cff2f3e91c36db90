// The search window's commands.
//
//   command                       mode  arguments                  result
//   toggle_search_window          sync  {}                         null
//   set_search_window_height      sync  {resultCount: unsigned}    null
//   run_and_toggle_search_window  sync  db, {fileKey}              null
//   run_copy_only                 sync  db, {fileKey}              null
//
// run_and_toggle_search_window inserts a chosen file where the user was
// typing: it loads the file ("File not found: " and the key when there is
// none) and the settings, hides the search window, gives the focus back and
// waits up to 1000 ms for it to arrive, then sends the file to the
// executor (Direct) and answers at once; the insertion runs on the
// executor's thread. The hide is flushed to the display before the wait,
// which blocks the thread that would otherwise send it. run_copy_only does
// the same without the focus and sends CopyOnly: the processed text goes
// on the clipboard only. A load failure is the command's error, and then
// no window changes and nothing is sent.
//
// They run on the event-loop thread (window/search/search_window.hpp).
//
// Thread-safety: as the services given.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "keyboard/executor.hpp"
#include "records/command_args.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::commands {

struct SearchCommandServices {
  window::search::WindowOps& windows;
  window::LastWindow& last_window;
  keyboard::ActionSender& executor;
};

CommandResult toggle_search_window(SearchCommandServices& services, const records::CommandArgs& args);
CommandResult set_search_window_height(SearchCommandServices& services, const records::CommandArgs& args);
CommandResult run_and_toggle_search_window(db::Database& db, SearchCommandServices& services,
                                           const records::CommandArgs& args);
CommandResult run_copy_only(db::Database& db, SearchCommandServices& services, const records::CommandArgs& args);

}  // namespace mq::commands
