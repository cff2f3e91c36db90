// The fill-in form's answers.
//
//   command                  mode  arguments                                  result
//   submit_fillin            sync  db, {requestId, variables: [FillInVariable]}  null
//   submit_fillin_copy_only  sync  db, {requestId, variables: [FillInVariable]}  null
//   cancel_fillin            sync  {requestId}                                   null
//
// A submit loads the settings and takes the pending request; a failure of
// either is the command's error, and the window stays as it is ("No pending
// FillIn found for: " and the id for a request that expired, was cancelled
// or was answered already: the form keeps the user's values). It then hides
// the window "fillin", gives the focus back to the application the form was
// opened over (waiting up to 1000 ms for it, so that the insertion lands
// there; copy-only leaves the focus alone), and sends the answer's insertion
// to the executor. A cancel hides
// the window, gives the focus back without waiting, and drops the request;
// a typed abbreviation that waited for the form stays on screen.
//
// Thread-safety: the commands may run on any thread; a submit blocks its
// thread for up to 1000 ms.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "fillin/requests.hpp"
#include "keyboard/clipboard.hpp"
#include "keyboard/executor.hpp"
#include "records/command_args.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::commands {

// What the fill-in commands work with.
struct FillInCommandServices {
  window::search::WindowOps& windows;
  window::LastWindow& last_window;
  fillin::FillInRequests& requests;
  keyboard::ClipboardAccess& clipboard;
  keyboard::ActionSender& executor;
};

CommandResult submit_fillin(db::Database& db, FillInCommandServices& services, const records::CommandArgs& args);
CommandResult submit_fillin_copy_only(db::Database& db, FillInCommandServices& services,
                                      const records::CommandArgs& args);
CommandResult cancel_fillin(FillInCommandServices& services, const records::CommandArgs& args);

}  // namespace mq::commands
