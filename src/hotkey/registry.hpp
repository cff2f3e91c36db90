// The program's nine hotkeys on the global-shortcut facility.
//
// The registry keeps, per hotkey id, the normalised shortcut text registered
// under it, so that a changed setting releases exactly what the id held.
// Registering an id: log the setting's text and its normalised form, release
// the id's old shortcut, parse, register with the id's handler, and only then
// fill the slot. A text that fails to parse or to register leaves the id with
// no shortcut (the saved setting keeps the text). An empty text only releases.
//
// A release of an old shortcut never fails the registration: a failed
// unregistration is logged and the slot emptied all the same.
//
// Thread-safety: every member may be called from any thread; the slots are
// guarded by one reader-writer lock that is never held across a facility
// call. Two registrations of the same id at once may interleave; the program
// makes them all on the main thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "hotkey/hotkeys.hpp"
#include "platform/global_shortcuts.hpp"
#include "records/settings.hpp"

namespace mq::hotkey {

// The settings member holding the shortcut text of `id`.
const std::string& hotkey_text(const records::Config& config, HotkeyId id);

class HotkeyRegistry final : public Hotkeys {
 public:
  // Makes the handler that a registration of `id` carries.
  using HandlerFactory = std::function<platform::ShortcutHandler(HotkeyId)>;

  HotkeyRegistry(platform::GlobalShortcuts& facility, HandlerFactory handlers);

  base::Result<void, std::string> register_hotkey(HotkeyId id, std::string_view text) override;

  // Releases the shortcut `id` holds, if any, and empties its slot.
  base::Result<void, std::string> replace_registered_hotkey(HotkeyId id);

  // Start-up: registers every hotkey whose setting is not empty, in id
  // order; a failure is logged and the others still go ahead.
  void init_global_hotkeys(const records::Config& config);

  // The normalised text registered under `id`, or none.
  std::optional<std::string> registered(HotkeyId id) const;

 private:
  platform::GlobalShortcuts& facility_;
  HandlerFactory handlers_;
  mutable std::shared_mutex mutex_;
  std::array<std::optional<std::string>, kHotkeys.size()> slots_;
};

}  // namespace mq::hotkey
