/*
 * Lets the windows send text into the focused application, ask whether input can be watched, and
 * control the listener. Text commands call the input layer directly and turn its result into null
 * or an error text. Access checks and the retry share one trust test on the input hook, and the
 * retry also announces its outcome as an event. A last group of commands only logs the call and
 * gives a fixed answer.
 */
#include "commands/keyboard.hpp"

#include <cstdint>
#include <string>

#include "base/log.hpp"
#include "keyboard/accessibility.hpp"
#include "keyboard/expand_abbreviation.hpp"

namespace mq::commands {
namespace {

using records::arg;
using records::CommandArgs;

constexpr std::string_view kTarget = "mirabelquill_lib::commands::keyboard";
// The retry command logs under this target, so filtering the log by the keyboard target misses it.
constexpr std::string_view kConfigTarget = "mirabelquill_lib::commands::config";

// Input operations carry no value on success, so the JSON text is null.
CommandResult reply(const keyboard::InputResult& result) {
  if (!result) return base::unexpected(result.error().to_string());
  return std::string("null");
}

// Gives the bare JSON literal, without quotes.
std::string json_bool(bool value) { return value ? "true" : "false"; }

// Shared by the check and the request: they run the same test and differ only in the name written
// to the log.
CommandResult access_check(KeyboardCommandServices& services, std::string_view command) {
  MQ_INFO(kTarget, "[Command] {} called", command);
  const bool trusted = keyboard::is_trusted(services.hook);
  MQ_INFO(kTarget, "[Command] {} result: {}", command, trusted);
  return json_bool(trusted);
}

CommandResult logged_null(std::string_view command) {
  MQ_INFO(kTarget, "[Command] {} called", command);
  return std::string("null");
}

}  // namespace

CommandResult expand_text(KeyboardCommandServices& services, const CommandArgs& args) {
  // Read as unsigned, so a negative length is refused before any key is sent.
  MQ_TRY(const auto abbr_len, arg<std::uint64_t>(args, "expand_text", "abbrLen"));
  MQ_TRY(const auto replacement, arg<std::string>(args, "expand_text", "replacement"));
  MQ_TRY(const auto use_clipboard, arg<bool>(args, "expand_text", "useClipboard"));
  // Logs the size and not the text. The size counts bytes, so a replacement of "é" in UTF-8 is
  // logged as 2.
  MQ_INFO(kTarget, "[Command] expand_text: abbr_len={}, len={}, clipboard={}", abbr_len, replacement.size(),
          use_clipboard);
  return reply(
      keyboard::expand_abbreviation(services.input, services.clipboard, abbr_len, replacement, use_clipboard));
}

CommandResult type_text(KeyboardCommandServices& services, const CommandArgs& args) {
  MQ_TRY(const auto text, arg<std::string>(args, "type_text", "text"));
  MQ_INFO(kTarget, "[Command] type_text called, len={}", text.size());
  return reply(services.input.type_text(text));
}

CommandResult check_accessibility(KeyboardCommandServices& services) {
  return access_check(services, "check_accessibility");
}

CommandResult request_accessibility(KeyboardCommandServices& services) {
  return access_check(services, "request_accessibility");
}

CommandResult check_screen_capture_permission(const std::function<bool()>& probe) {
  MQ_INFO(kTarget, "[Command] check_screen_capture_permission called");
  // The probe must hold a callable, since calling an empty std::function throws
  // std::bad_function_call.
  const bool permitted = probe();
  MQ_INFO(kTarget, "[Command] check_screen_capture_permission result: {}", permitted);
  return json_bool(permitted);
}

CommandResult retry_keyboard_init(KeyboardCommandServices& services) {
  MQ_INFO(kConfigTarget, "[Command] retry_keyboard_init called");
  const bool trusted = keyboard::is_trusted(services.hook);
  MQ_INFO(kConfigTarget, "[Command] Accessibility permission: {}", trusted);
  // Without access the listener is left alone, and the event and the false result tell the windows
  // the same thing.
  if (!trusted) {
    services.events.emit("setup:need_permission", "null");
    return json_bool(false);
  }
  // Guards against a second start. The ready event below is sent either way, so a retry while the
  // listener runs still reports success.
  if (!services.listener.is_running()) {
    MQ_INFO(kConfigTarget, "[Command] Starting keyboard listener...");
    services.listener.start();
  }
  services.events.emit("setup:ready", "null");
  return json_bool(true);
}

CommandResult is_keyboard_running(KeyboardCommandServices& services) {
  return json_bool(services.listener.is_running());
}

// Once the running flag is cleared, retry_keyboard_init takes its start branch again.
CommandResult stop_keyboard_listener(KeyboardCommandServices& services) {
  MQ_INFO(kTarget, "[Command] stop_keyboard_listener called");
  services.listener.stop();
  return std::string("null");
}

// These four take no services because they touch no state; start_keyboard_listener does not start
// anything, and retry_keyboard_init is the command that does.
CommandResult init_keyboard() { return logged_null("init_keyboard"); }
CommandResult start_keyboard_listener() { return logged_null("start_keyboard_listener"); }
CommandResult open_automation_settings() { return logged_null("open_automation_settings"); }
CommandResult open_screen_capture_settings() { return logged_null("open_screen_capture_settings"); }

// Answers true without testing anything.
CommandResult check_automation_permission() {
  MQ_INFO(kTarget, "[Command] check_automation_permission called");
  return std::string("true");
}

}  // namespace mq::commands
