// What each of the nine hotkeys does when pressed: the handlers the registry
// gives the global-shortcut facility. Every handler acts on a press only (a
// release returns at once, unlogged), logs its trigger line at debug level,
// then acts; failures are only logged.
//
// Thread-safety: handlers run where the facility delivers them (the GTK
// thread in the program) and do their work there, except the capture
// hotkey's, which hands the capture to the asynchronous runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/database.hpp"
#include "hotkey/hotkeys.hpp"
#include "hotkey/last_expanded.hpp"
#include "platform/global_shortcuts.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::hotkey {

// What the handlers reach of the program.
struct HandlerDeps {
  window::search::WindowOps& windows;  // window "main" and "search", events to every window
  window::LastWindow& focus;
  const LastExpandedSlot& last_expanded;
  std::function<std::shared_ptr<db::Database>()> store;  // null while no store is open
  std::function<void()> show_clipboard_window;
  std::function<void(std::function<void()>)> spawn;  // onto the asynchronous runtime
  std::function<base::Result<void, std::string>()> start_capture;
  std::function<void(std::string_view text)> set_clipboard_text;
  // Pastes what the clipboard holds, erasing nothing.
  std::function<base::Result<void, std::string>(std::string_view replacement)> paste_expansion;
};

// The handler of `id`; `deps` must outlive it.
platform::ShortcutHandler make_handler(HotkeyId id, HandlerDeps& deps);

}  // namespace mq::hotkey
