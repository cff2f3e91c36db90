/*
 * Puts the program's hotkeys on the global-shortcut facility and remembers what each id holds
 * there. Start-up reads the settings through hotkey_text and passes the non-empty ones to
 * register_hotkey. That method normalises the text, has replace_registered_hotkey give back the
 * old shortcut, then registers the new one with a handler fresh from the factory. The slots are
 * the shared state: a release parses the stored text again, so a slot may only hold text that has
 * parsed and registered.
 */
#include "hotkey/registry.hpp"

#include <mutex>

#include "base/log.hpp"
#include "hotkey/tokens.hpp"

namespace mq::hotkey {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::hotkey";

std::size_t slot_of(HotkeyId id) { return static_cast<std::size_t>(id); }

}  // namespace

// The reference points into `config`, so it must not outlive that object.
const std::string& hotkey_text(const records::Config& config, HotkeyId id) {
  switch (id) {
    case HotkeyId::Main: return config.toggle_main_window_hotkey;
    case HotkeyId::App: return config.toggle_app_hotkey;
    case HotkeyId::Search: return config.toggle_search_hotkey;
    case HotkeyId::CreateFromClipboard: return config.create_from_clipboard_hotkey;
    case HotkeyId::CreateSnippet: return config.create_snippet_hotkey;
    case HotkeyId::EditLastExpanded: return config.edit_last_expanded_hotkey;
    case HotkeyId::ReexpandLast: return config.reexpand_last_hotkey;
    case HotkeyId::Clipboard: return config.toggle_clipboard_hotkey;
    case HotkeyId::Capture: return config.capture_hotkey;
  }
  return config.capture_hotkey;  // unreachable: every id is listed
}

HotkeyRegistry::HotkeyRegistry(platform::GlobalShortcuts& facility, HandlerFactory handlers)
    : facility_(facility), handlers_(std::move(handlers)) {}

base::Result<void, std::string> HotkeyRegistry::register_hotkey(HotkeyId id, std::string_view text) {
  if (text.empty()) return replace_registered_hotkey(id);

  const std::string normalized = normalize_hotkey(text);
  MQ_INFO(kTarget, "{}{} -> {}", spec(id).registering_log, text, normalized);

  // The release comes before the new registration because the text may be unchanged: released
  // afterwards, it would take away the shortcut just registered.
  if (auto released = replace_registered_hotkey(id); !released) return released;

  auto shortcut = platform::parse_shortcut(normalized);
  if (!shortcut) return base::unexpected("Invalid hotkey format: " + shortcut.error());

  if (auto registered = facility_.register_shortcut(*shortcut, handlers_(id)); !registered) {
    return base::unexpected("Failed to register hotkey: " + registered.error());
  }
  std::unique_lock lock(mutex_);
  slots_[slot_of(id)] = normalized;
  return {};
}

base::Result<void, std::string> HotkeyRegistry::replace_registered_hotkey(HotkeyId id) {
  std::string old;
  {
    // Copies the text out in a scope of its own, so that the shared lock is gone before the
    // facility is called and before the exclusive lock below, which this thread could not take
    // while still holding the shared one.
    std::shared_lock lock(mutex_);
    if (!slots_[slot_of(id)]) return {};
    old = *slots_[slot_of(id)];
  }
  if (auto shortcut = platform::parse_shortcut(old)) {
    if (auto released = facility_.unregister_shortcut(*shortcut)) {
      MQ_DEBUG(kTarget, "[Hotkey] Unregistered old hotkey: {}", old);
    } else {
      MQ_WARN(kTarget, "[Hotkey] Failed to unregister old hotkey {}: {}", old, released.error());
    }
  }
  std::unique_lock lock(mutex_);
  slots_[slot_of(id)].reset();
  return {};
}

void HotkeyRegistry::init_global_hotkeys(const records::Config& config) {
  MQ_INFO(kTarget, "[Hotkey] Initializing global hotkeys...");
  for (const HotkeySpec& hotkey : kHotkeys) {
    const std::string& text = hotkey_text(config, hotkey.id);
    if (text.empty()) continue;
    if (auto registered = register_hotkey(hotkey.id, text); !registered) {
      MQ_ERROR(kTarget, "[Hotkey] Failed to register {} hotkey: {}", hotkey.name, registered.error());
    }
  }
  MQ_INFO(kTarget, "[Hotkey] Global hotkeys initialized");
}

std::optional<std::string> HotkeyRegistry::registered(HotkeyId id) const {
  std::shared_lock lock(mutex_);
  return slots_[slot_of(id)];
}

}  // namespace mq::hotkey
