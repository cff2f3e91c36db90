#include "commands/clipboard_window.hpp"

#include "base/log.hpp"
#include "clipboard/paste.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::commands::clipboard";
constexpr std::chrono::milliseconds kHidePause{50};

void hide_window(window::search::WindowOps& windows) {
  if (windows.has_window(window::search::kClipboardLabel)) (void)windows.hide(window::search::kClipboardLabel);
}

}  // namespace

CommandResult hide_clipboard_window(ClipboardWindowServices& services, const records::CommandArgs&) {
  hide_window(services.windows);
  return std::string("null");
}

CommandResult run_and_toggle_clipboard_window(ClipboardWindowServices& services, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] run_and_toggle_clipboard_window");
  hide_window(services.windows);
  services.clock.sleep_for(kHidePause);
  clipboard::paste_to_previous_app(services.last_window, services.input, services.clipboard, services.clock);
  return std::string("null");
}

CommandResult paste_clipboard(ClipboardWindowServices& services, const records::CommandArgs&) {
  clipboard::paste_to_previous_app(services.last_window, services.input, services.clipboard, services.clock);
  return std::string("null");
}

}  // namespace mq::commands
