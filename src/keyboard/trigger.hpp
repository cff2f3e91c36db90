// The trigger check: on each key release, whether the text just typed is an
// abbreviation of the snippet library to expand, and if so the Expand action
// for the executor.
//
// The steps, in order; each that ends the check leaves the buffer, the last
// trigger time and everything else as they were:
//  1. a window of this program in the foreground: never ("[Trigger] Ignoring
//     trigger in self window");
//  2. debounce: within 300 ms of the last expansion (not the last key),
//     unless a TypeAhead keeps the executor's own keys from the check: the
//     debounce stands in for that, and would drop an abbreviation typed
//     right after another ("sig sig ");
//  3. no store yet (or none open just now, while a reset swaps it): nothing
//     to match;
//  4. the settings, read from the store at every check (a failure is logged);
//  5. expansion switched off;
//  6. when a trigger key is required, the released key's trigger-key name
//     (normalize_trigger_key, then lower-cased) must equal an entry of
//     `triggerKeys`, lower-cased too;
//  7. an empty buffer;
//  8-10. the trigger list, in library order, against the candidates (the
//     buffer, then the buffer without its last character when the released
//     key is one of the eight named punctuation keys and the buffer ends
//     with its character): with match type "left" the candidate must equal
//     the abbreviation, otherwise end with it, bytes compared with case. The
//     first pair that matches decides, even when its group then refuses;
// 11. "[Trigger] Matched: ..." (info);
// 12. the group's rule: a deny list ("-") refuses when the foreground
//     application is listed, an allow list ("@") when it is not, "^" always;
//     an empty list allows; any other rule allows;
// 13. the buffer is cleared, the trigger time set, and one Expand action is
//     sent (never blocking: the executor's queue is unbounded).
// A refused expansion leaves the buffer, so the next check meets the same
// match and the same refusal.
//
// With a TypeAhead, the check opens the expansion's claim on the keys typed
// from the released key on, and the action carries it.
//
// The Expand action says whether the trigger key typed a character after
// the matched text (Space, Tab, Enter, or the punctuation the second
// candidate left out), so that the executor erases exactly what was typed:
// a trigger key that types nothing (Alt, F5) or whose character is part of
// the abbreviation adds nothing.
//
// The executor's own keys (Backspaces, the Shift+Insert chord, Left presses,
// keys typed back) reach the hook like the user's; the listener keeps them
// from the check when it can tell them (type_ahead.hpp). Without that they
// still never start an expansion from a Backspace or the chord: the buffer is
// empty after a match, and none of those keys types a character into it.
//
// Typed text and application lists are logged at debug level only.
//
// The check takes a share of the store for each key release only, so the
// store can be closed and replaced (reset_app) while the listener runs.
//
// Thread-safety: `check_trigger` runs on the listener's thread;
// `set_database` may be called from any thread. The store source and the
// trigger time are each behind their own lock, held only to ask, copy or
// set them; the store, the settings load and the trigger list take their
// own.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "db/database.hpp"
#include "keyboard/detector.hpp"
#include "keyboard/executor.hpp"
#include "platform/foreground_window.hpp"

namespace mq::keyboard {

inline constexpr std::chrono::milliseconds kTriggerDebounce{300};

// The punctuation keys whose trigger-key name is a word, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTriggerKeyNames = {{
    {".", "period"},
    {"/", "slash"},
    {",", "comma"},
    {";", "semi-colon"},
    {"-", "minus"},
    {"\\", "back slash"},
    {"=", "equal sign"},
    {"+", "plus"},
}};

// The trigger-key name of a key's display name, before lower-casing: the
// punctuation's word, "spacebar", "enter", "tab", "alt", or the display name
// itself ("F5", "a", "⌫").
std::string normalize_trigger_key(std::string_view display_name);

// The texts tried against the trigger list on the release of `display_name`,
// in order (see the file comment).
std::vector<std::string_view> trigger_candidates(std::string_view buffer, std::string_view display_name);

struct TriggerMatch {
  const records::TriggerEntry* entry = nullptr;
  bool second_candidate = false;  // the buffer without the trigger key's character
};

// Steps 9 and 10 over `triggers`; none when nothing matches.
std::optional<TriggerMatch> match_trigger(const db::TriggerList& triggers, std::string_view buffer,
                                          std::string_view display_name, bool left_match);

class TriggerCheck {
 public:
  // Each reference must outlive the check.
  // With a TypeAhead, each expansion claims the keys typed after its
  // trigger (type_ahead.hpp).
  TriggerCheck(TypedText& typed, platform::ForegroundWindow& foreground, ActionSender& executor,
               base::Clock& clock, TypeAhead* type_ahead = nullptr);

  // Where the settings and trigger list come from: the open store, or
  // nullptr while there is none.
  using StoreSource = std::function<std::shared_ptr<db::Database>()>;

  // The source the settings and trigger list come from, replacing any
  // earlier one ("[Trigger] Database instance set").
  void set_database(StoreSource store);
  // A store that stays open as long as the check.
  void set_database(std::shared_ptr<db::Database> database);

  // The check for the release of the key shown as `display_name`.
  void check_trigger(std::string_view display_name);

 private:
  // Step 12: whether the group's rule lets the entry expand here.
  bool allowed_here(const records::ExpandIn& rule);

  TypedText& typed_;
  platform::ForegroundWindow& foreground_;
  ActionSender& executor_;
  base::Clock& clock_;
  TypeAhead* type_ahead_;

  std::mutex database_mutex_;
  StoreSource database_;

  std::mutex last_trigger_mutex_;
  std::optional<base::Clock::Instant> last_trigger_;
};

}  // namespace mq::keyboard
