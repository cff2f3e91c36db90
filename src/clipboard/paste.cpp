#include "clipboard/paste.hpp"

#include "base/log.hpp"

namespace mq::clipboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::clipboard::paste";

// Time for the window manager to hand over the focus.
constexpr std::chrono::milliseconds kFocusPause{100};

}  // namespace

void paste_to_previous_app(window::LastWindow& last_window, keyboard::Input& input, base::Clock& clock) {
  last_window.restore_focus();
  clock.sleep_for(kFocusPause);
  if (auto pasted = input.paste(); !pasted) {
    MQ_ERROR(kTarget, "[Clipboard] Failed to paste: {}", pasted.error().debug_string());
  }
}

}  // namespace mq::clipboard
