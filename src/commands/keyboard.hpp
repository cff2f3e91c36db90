// The keyboard commands: typing or pasting into the focused application,
// the input-access checks, and the listener's state and restart. (The last
// expansion is a usage command: commands/usage.hpp.)
//
//   command                          mode  arguments                                result
//   expand_text                      sync  {abbrLen: u64, replacement, useClipboard}  null
//   type_text                        sync  {text}                                    null
//   check_accessibility              sync  {}                                        bool
//   request_accessibility            sync  {}                                        bool
//   check_screen_capture_permission  sync  {}                                        bool
//   retry_keyboard_init              sync  {}                                        bool
//   is_keyboard_running              sync  {}                                        bool
//   stop_keyboard_listener           sync  {}                                        null
//   init_keyboard, start_keyboard_listener,
//   open_automation_settings,
//   open_screen_capture_settings     sync  {}                                        null (a log line; nothing starts)
//   check_automation_permission      sync  {}                                        true
//
// expand_text erases abbrLen characters with Backspaces, then pastes the
// replacement (leaving it on the clipboard) or types it; type_text types.
// Both send their keys on the calling thread, not through the executor, and
// fail with the KeyboardError's text: after a failed erase nothing is
// inserted, after a failed key the characters typed so far stay.
//
// The access checks answer whether the listener can watch input here (see
// keyboard/accessibility.hpp); requesting grants nothing more.
// retry_keyboard_init starts the listener when it is not running (a second
// start never enters a second hook) and tells every window "setup:ready"
// (true) or, without input access, "setup:need_permission" (false).
// stop_keyboard_listener only clears the running flag: abbreviations go on
// expanding.
//
// Thread-safety: the event-loop thread runs them; expand_text and type_text
// block it for the input pauses.
#pragma once

#include <functional>

#include "commands/command.hpp"
#include "keyboard/clipboard.hpp"
#include "keyboard/input.hpp"
#include "keyboard/listener.hpp"
#include "platform/input_hook.hpp"
#include "records/command_args.hpp"
#include "shell/bridge.hpp"

namespace mq::commands {

struct KeyboardCommandServices {
  keyboard::Input& input;
  keyboard::ClipboardAccess& clipboard;
  platform::InputHook& hook;
  keyboard::Listener& listener;
  shell::EventSink& events;
};

CommandResult expand_text(KeyboardCommandServices& services, const records::CommandArgs& args);
CommandResult type_text(KeyboardCommandServices& services, const records::CommandArgs& args);
CommandResult check_accessibility(KeyboardCommandServices& services);
CommandResult request_accessibility(KeyboardCommandServices& services);
// `probe`: whether the screens can be captured (the capture subsystem's).
CommandResult check_screen_capture_permission(const std::function<bool()>& probe);
CommandResult retry_keyboard_init(KeyboardCommandServices& services);
CommandResult is_keyboard_running(KeyboardCommandServices& services);
CommandResult stop_keyboard_listener(KeyboardCommandServices& services);

// The commands that only log their call.
CommandResult init_keyboard();
CommandResult start_keyboard_listener();
CommandResult open_automation_settings();
CommandResult open_screen_capture_settings();
CommandResult check_automation_permission();

}  // namespace mq::commands
