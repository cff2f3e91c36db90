// The program's global hotkeys and the service that registers them.
//
// Each of the nine hotkeys has an id, the settings member that holds its
// shortcut text ("Alt+Shift+H") and the text its registration logs. The
// settings setters save a new shortcut text, then ask the service to register
// it under the hotkey's id.
//
// Thread-safety: the table is immutable; a Hotkeys implementation states its
// own.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::hotkey {

enum class HotkeyId {
  Main,
  App,
  Search,
  CreateFromClipboard,
  CreateSnippet,
  EditLastExpanded,
  ReexpandLast,
  Clipboard,
  Capture,
};

struct HotkeySpec {
  HotkeyId id;
  std::string_view name;             // "main", "app", ...
  std::string_view config_member;    // the settings member holding the text
  std::string_view registering_log;  // logged before the text given
};

inline constexpr std::array<HotkeySpec, 9> kHotkeys = {{
    {HotkeyId::Main, "main", "toggleMainWindowHotkey", "[Hotkey] Registering main window hotkey: "},
    {HotkeyId::App, "app", "toggleAppHotkey", "[Hotkey] Registering app hotkey: "},
    {HotkeyId::Search, "search", "toggleSearchHotkey", "[Hotkey] Registering search hotkey: "},
    {HotkeyId::CreateFromClipboard, "create_from_clipboard", "createFromClipboardHotkey",
     "[Hotkey] Registering create_from_clipboard hotkey: "},
    {HotkeyId::CreateSnippet, "create_snippet", "createSnippetHotkey",
     "[Hotkey] Registering create_snippet hotkey: "},
    {HotkeyId::EditLastExpanded, "edit_last_expanded", "editLastExpandedHotkey",
     "[Hotkey] Registering edit_last_expanded hotkey: "},
    {HotkeyId::ReexpandLast, "reexpand_last", "reexpandLastHotkey", "[Hotkey] Registering reexpand_last hotkey: "},
    {HotkeyId::Clipboard, "clipboard", "toggleClipboardHotkey", "[Hotkey] Registering clipboard hotkey: "},
    {HotkeyId::Capture, "capture", "captureHotkey", "[Hotkey] Registering capture hotkey: "},
}};

constexpr bool table_in_id_order() {
  for (std::size_t i = 0; i < kHotkeys.size(); ++i) {
    if (static_cast<std::size_t>(kHotkeys[i].id) != i) return false;
  }
  return true;
}
static_assert(table_in_id_order());

constexpr const HotkeySpec& spec(HotkeyId id) { return kHotkeys[static_cast<std::size_t>(id)]; }

// Registers global shortcuts, one per hotkey id.
class Hotkeys {
 public:
  virtual ~Hotkeys() = default;

  // Replaces the shortcut of `id` with `text`. An empty text (or one that
  // normalises to empty) only unregisters the previous shortcut. Fails with
  // "Invalid hotkey format: {}" or "Failed to register hotkey: {}"; after a
  // failure no shortcut is registered for the id.
  virtual base::Result<void, std::string> register_hotkey(HotkeyId id, std::string_view text) = 0;
};

}  // namespace mq::hotkey
