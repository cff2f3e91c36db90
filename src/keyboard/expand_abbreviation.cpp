/*
 * Replaces a typed abbreviation in one blocking call: Backspaces go out first, then the
 * replacement, either through the clipboard and the paste chord or key by key.
 */
#include "keyboard/expand_abbreviation.hpp"

#include "base/log.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard";

}  // namespace

InputResult expand_abbreviation(Input& input, ClipboardAccess& clipboard, std::uint64_t erase,
                                std::string_view replacement, bool use_clipboard) {
  MQ_INFO(kTarget, "[Keyboard] expand_abbreviation: abbr_len={}, replacement_len={}, use_clipboard={}", erase,
          replacement.size(), use_clipboard);
  // With an erase of 0 this sends nothing and succeeds, so the call only inserts.
  MQ_TRY_VOID(input.delete_chars(erase));
  if (use_clipboard) {
    clipboard.set_text(replacement, platform::HistoryHint::Transient);
    MQ_TRY_VOID(input.paste());
  } else {
    MQ_TRY_VOID(input.type_text(replacement));
  }
  MQ_INFO(kTarget, "[Keyboard] expand_abbreviation completed");
  return {};
}

}  // namespace mq::keyboard
