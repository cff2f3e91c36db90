// The program's global hotkeys: the hotkey registry over X11 key grabs, and
// the nine handlers over the program's windows, focus return, last
// expansion and paste. It is setup's hotkey step and the settings commands'
// hotkey service.
//
// The key grabs run on a connection and thread of their own; each handler
// call is carried to the GTK thread. The clipboard window is shown off that
// thread (its placement waits for it). The capture hotkey starts the
// interactive capture through the program's capture service (tray::Capture);
// a capture that cannot start logs the reason.
//
// When the grabs cannot start (no display), every registration fails with
// "Failed to register hotkey: " and the reason, and setup logs each.
//
// Thread-safety: as hotkey::HotkeyRegistry; the parts given must outlive the
// object, which releases every grab when it goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hotkey/handlers.hpp"
#include "hotkey/registry.hpp"
#include "keyboard/clipboard.hpp"
#include "keyboard/input.hpp"
#include "lib/app_handle.hpp"
#include "lib/state.hpp"
#include "platform/x11/global_shortcuts.hpp"
#include "setup/services.hpp"
#include "shell/main_thread.hpp"
#include "tray/handler.hpp"

namespace mq::app {

class ProgramHotkeys final : public setup::GlobalHotkeys, public hotkey::Hotkeys {
 public:
  struct Parts {
    window::search::WindowOps& windows;
    window::LastWindow& focus;
    const hotkey::LastExpandedSlot& last_expanded;
    keyboard::Input& input;
    keyboard::ClipboardAccess& clipboard;
    lib::AppHandle& app;
    lib::SharedState& state;
    shell::MainThread& main_thread;  // where the handlers run
    tray::Capture& capture;          // the capture hotkey's start
  };

  explicit ProgramHotkeys(Parts parts);

  base::Result<void, std::string> register_hotkey(hotkey::HotkeyId id, std::string_view text) override;
  void init_global_hotkeys(const records::Config& config) override;

 private:
  hotkey::HandlerDeps deps_;
  std::unique_ptr<platform::x11::X11GlobalShortcuts> shortcuts_;
  std::optional<hotkey::HotkeyRegistry> registry_;  // over shortcuts_, so it goes first
  std::string unavailable_;  // why there are no grabs
};

}  // namespace mq::app
