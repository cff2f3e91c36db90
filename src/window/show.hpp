// Bringing the settings and clipboard-history windows to the front, for the
// tray menu and the hotkeys.
//
// show_clipboard_window first places the window as the clipboard settings'
// "position" says: "center" centres it on its monitor, "cursor" puts its
// corner exactly on the mouse cursor (no clamping to the screen); each then
// waits 20 ms on the calling thread. Any other value (or none, when the
// settings cannot be read) leaves the window where it is. A missing window
// is logged and nothing happens; failures of the window operations are
// ignored.
//
// Thread-safety: any thread but the main one (the operations wait for it).
#pragma once

#include <optional>
#include <string>

#include "lib/app_handle.hpp"

namespace mq::window {

void show_settings_window(lib::AppHandle& app);
void show_clipboard_window(lib::AppHandle& app, const std::optional<std::string>& position);

}  // namespace mq::window
