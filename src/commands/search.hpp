// The search window's commands.
//
//   command                   mode  arguments                  result
//   toggle_search_window      sync  {}                         null
//   set_search_window_height  sync  {resultCount: unsigned}    null
//
// They run on the event-loop thread (window/search/search_window.hpp).
//
// Thread-safety: as the window operations given.
#pragma once

#include "commands/command.hpp"
#include "records/command_args.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::commands {

CommandResult toggle_search_window(window::search::WindowOps& windows, window::LastWindow& focus,
                                   const records::CommandArgs& args);
CommandResult set_search_window_height(window::search::WindowOps& windows, const records::CommandArgs& args);

}  // namespace mq::commands
