/*
 * Joins the X11 key grabs to the hotkey handlers. The constructor fills `deps_` with what the
 * handlers act on, then starts the grabs: success makes the registry, failure leaves it empty and
 * keeps the reason in `unavailable_`. Both public methods test the registry first.
 */
#include "app/hotkey_services.hpp"

#include "base/log.hpp"
#include "keyboard/expand_abbreviation.hpp"
#include "window/show.hpp"

namespace mq::app {

// The callbacks capture the objects that `parts` refers to, not `parts` itself, which is gone when
// the constructor returns.
ProgramHotkeys::ProgramHotkeys(Parts parts)
    : deps_{
          .windows = parts.windows,
          .focus = parts.focus,
          .last_expanded = parts.last_expanded,
          .store = [&state = parts.state] { return state.db.get(); },
          .show_clipboard_window =
              [&app = parts.app, &state = parts.state] {
                // Read before the task is spawned and copied into it. It stays empty when the
                // store is closed or its clipboard settings cannot be read.
                std::optional<std::string> position;
                if (auto store = state.db.get()) {
                  if (auto config = store->get_clipboard_config()) position = config->position;
                }
                // Placing the window waits for the GTK thread, which runs the handlers.
                app.runtime.spawn([&app, position] { window::show_clipboard_window(app, position); });
              },
          .spawn = [&app = parts.app](std::function<void()> task) { app.runtime.spawn(std::move(task)); },
          .start_capture = [&capture = parts.capture] { return capture.start_capture(); },
          .set_clipboard_text = [&clipboard = parts.clipboard](std::string_view text) {
            clipboard.set_text(text, platform::HistoryHint::Transient);
          },
          .paste_expansion = [&input = parts.input, &clipboard = parts.clipboard](
                                 std::string_view replacement) -> base::Result<void, std::string> {
            auto pasted = keyboard::expand_abbreviation(input, clipboard, 0, replacement, true);
            if (!pasted) return base::unexpected(pasted.error().to_string());
            return {};
          },
      } {
  auto started = platform::x11::X11GlobalShortcuts::start(
      [&main_thread = parts.main_thread](std::function<void()> call) { main_thread.post(std::move(call)); });
  if (!started) {
    unavailable_ = started.error();
    return;
  }
  // The grabs must be in place before the registry, which is built over them. Its handler factory
  // captures `this`, so the object must keep its address.
  shortcuts_ = std::move(started).value();
  registry_.emplace(*shortcuts_, [this](hotkey::HotkeyId id) { return hotkey::make_handler(id, deps_); });
}

base::Result<void, std::string> ProgramHotkeys::register_hotkey(hotkey::HotkeyId id, std::string_view text) {
  if (!registry_) return base::unexpected("Failed to register hotkey: " + unavailable_);
  return registry_->register_hotkey(id, text);
}

// Without a registry no hotkey is tried, and one log line stands for them all.
void ProgramHotkeys::init_global_hotkeys(const records::Config& config) {
  if (registry_) return registry_->init_global_hotkeys(config);
  MQ_ERROR("mirabelquill_lib::hotkey", "[Hotkey] Global hotkeys are not available: {}", unavailable_);
}

}  // namespace mq::app
