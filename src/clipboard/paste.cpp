#include "clipboard/paste.hpp"

#include "base/log.hpp"

namespace mq::clipboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::clipboard::paste";

// Time for the window manager to hand over the focus.
constexpr std::chrono::milliseconds kFocusPause{100};

// PRIMARY takes the clipboard's text, for the applications that paste it.
void mirror_text_to_primary(platform::Clipboard& clipboard) {
  auto text = clipboard.read_text(platform::Selection::Clipboard);
  if (!text) {
    MQ_ERROR(kTarget, "[Clipboard] Failed to paste: cannot read the clipboard: {}", text.error());
    return;
  }
  if (!*text) return;
  if (auto written = clipboard.write(platform::Selection::Primary, platform::ClipboardContent(std::move(**text)));
      !written) {
    MQ_ERROR(kTarget, "[Clipboard] Failed to paste: cannot set the primary selection: {}", written.error());
  }
}

}  // namespace

void paste_to_previous_app(window::LastWindow& last_window, keyboard::Input& input, platform::Clipboard& clipboard,
                           base::Clock& clock) {
  mirror_text_to_primary(clipboard);
  last_window.restore_focus();
  clock.sleep_for(kFocusPause);
  if (auto pasted = input.paste(); !pasted) {
    MQ_ERROR(kTarget, "[Clipboard] Failed to paste: {}", pasted.error().debug_string());
  }
}

}  // namespace mq::clipboard
