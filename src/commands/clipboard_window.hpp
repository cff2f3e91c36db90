// The clipboard window's commands: hiding it, and pasting the clipboard
// into the application that had the focus before it.
//
//   command                          mode   arguments  result
//   hide_clipboard_window            async  {}         null
//   run_and_toggle_clipboard_window  async  {}         null
//   paste_clipboard                  async  {}         null
//
// run_and_toggle_clipboard_window hides the window "clipboard", waits 50 ms,
// then pastes into the previous application (clipboard/paste.hpp: the
// clipboard's text onto PRIMARY, the focus goes back, 100 ms, Shift+Insert);
// paste_clipboard pastes without touching any window. Neither checks that
// the focus arrived, nor changes the clipboard: the page has put the item
// there. A failed paste is only logged; every command answers null.
//
// Thread-safety: they block the runtime worker that runs them for the
// pauses and the chord.
#pragma once

#include "base/clock.hpp"
#include "commands/command.hpp"
#include "keyboard/input.hpp"
#include "platform/clipboard.hpp"
#include "records/command_args.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::commands {

struct ClipboardWindowServices {
  window::search::WindowOps& windows;
  window::LastWindow& last_window;
  keyboard::Input& input;
  platform::Clipboard& clipboard;
  base::Clock& clock;
};

CommandResult hide_clipboard_window(ClipboardWindowServices& services, const records::CommandArgs& args);
CommandResult run_and_toggle_clipboard_window(ClipboardWindowServices& services, const records::CommandArgs& args);
CommandResult paste_clipboard(ClipboardWindowServices& services, const records::CommandArgs& args);

}  // namespace mq::commands
