/*
 * Decides, when a key is released, whether the typed text ends in or equals an abbreviation, and
 * sends an Expand action if so. check_trigger runs the cheap refusals first, then reads the
 * settings, matches a copy of the buffer through match_trigger and asks allowed_here about the
 * foreground application. Only after all of these pass does it change anything: it clears the
 * buffer, notes the time, opens the claim and sends. The caller must therefore empty the buffer
 * for Space, Tab or Enter after the check, not before it.
 */
#include "keyboard/trigger.hpp"

#include <fmt/ranges.h>

#include <chrono>

#include "base/log.hpp"
#include "db/trigger.hpp"
#include "foreground_window/foreground_window.hpp"
#include "text/unicode.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::trigger";

bool is_named_punctuation(std::string_view display_name) {
  for (const auto& [character, name] : kTriggerKeyNames) {
    if (character == display_name) return true;
  }
  return false;
}

// Space, Tab and Enter type a character that never enters the buffer.
bool types_unbuffered_character(std::string_view display_name) {
  return display_name == "␣" || display_name == "↹" || display_name == "⏎";
}

}  // namespace

// Names without a word of their own come back unchanged, case included; check_trigger lower-cases
// both sides, so "F5" in the settings and the key "F5" meet as "f5".
std::string normalize_trigger_key(std::string_view display_name) {
  for (const auto& [character, name] : kTriggerKeyNames) {
    if (character == display_name) return std::string(name);
  }
  if (display_name == "␣") return "spacebar";
  if (display_name == "⏎") return "enter";
  if (display_name == "↹") return "tab";
  if (display_name == "Alt") return "alt";
  return std::string(display_name);
}

// The candidates are views into `buffer`, which must outlive them. Releasing "." after "sig."
// gives "sig." and "sig"; releasing Space after "sig" gives "sig" alone, as the space is not in
// the buffer.
std::vector<std::string_view> trigger_candidates(std::string_view buffer, std::string_view display_name) {
  std::vector<std::string_view> candidates{buffer};
  if (is_named_punctuation(display_name) && buffer.ends_with(display_name)) {
    candidates.push_back(buffer.substr(0, buffer.size() - display_name.size()));
  }
  return candidates;
}

std::optional<TriggerMatch> match_trigger(const db::TriggerList& triggers, std::string_view buffer,
                                          std::string_view display_name, bool left_match) {
  const auto candidates = trigger_candidates(buffer, display_name);
  // The whole list is tried on the full buffer before the shorter text gets a turn: with both
  // "sig" and "sig." in the library, typing "sig." picks "sig." wherever it stands in the list.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string_view candidate = candidates[i];
    for (const records::TriggerEntry& entry : triggers) {
      const std::string_view abbr = entry.abbr_prefix;
      // Every text ends with the empty string, so an entry without an abbreviation would match at
      // each check.
      if (abbr.empty()) continue;
      if (left_match ? candidate == abbr : candidate.ends_with(abbr)) return TriggerMatch{&entry, i > 0};
    }
  }
  return std::nullopt;
}

TriggerCheck::TriggerCheck(TypedText& typed, platform::ForegroundWindow& foreground, ActionSender& executor,
                           base::Clock& clock, TypeAhead* type_ahead)
    : typed_(typed), foreground_(foreground), executor_(executor), clock_(clock), type_ahead_(type_ahead) {}

void TriggerCheck::set_database(StoreSource store) {
  {
    std::lock_guard lock(database_mutex_);
    database_ = std::move(store);
  }
  MQ_INFO(kTarget, "[Trigger] Database instance set");
}

void TriggerCheck::set_database(std::shared_ptr<db::Database> database) {
  // The captured share keeps the store open for as long as this source is installed.
  set_database(StoreSource([database = std::move(database)] { return database; }));
}

void TriggerCheck::check_trigger(std::string_view display_name) {
  if (foreground_window::is_own_app_active(foreground_)) {
    MQ_DEBUG(kTarget, "[Trigger] Ignoring trigger in self window");
    return;
  }

  if (!type_ahead_) {
    std::lock_guard lock(last_trigger_mutex_);
    if (last_trigger_) {
      // Whole milliseconds, rounded down: 299.9 ms counts as 299 and is ignored, 300 passes.
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *last_trigger_);
      if (elapsed < kTriggerDebounce) {
        MQ_DEBUG(kTarget, "[Trigger] Debounce: ignoring trigger");
        return;
      }
    }
  }

  std::shared_ptr<db::Database> database;
  {
    std::lock_guard lock(database_mutex_);
    // The source is called with the lock held, so it must not call set_database itself. The share
    // it returns keeps the store alive until this check ends, even if the source is replaced
    // meanwhile.
    if (database_) database = database_();
  }
  if (!database) {
    MQ_DEBUG(kTarget, "[Trigger] No database set, skipping");
    return;
  }

  auto config = database->get_config();
  if (!config) {
    MQ_ERROR(kTarget, "[Trigger] Failed to get config: {}", config.error().to_string());
    return;
  }
  if (!config->enable_shortcut) return;

  if (config->enable_need_trigger_key) {
    const std::string name = text::to_lower(normalize_trigger_key(display_name));
    bool listed = false;
    for (const std::string& key : config->trigger_keys) {
      if (text::to_lower(key) == name) {
        listed = true;
        break;
      }
    }
    if (!listed) {
      MQ_DEBUG(kTarget, "[Trigger] Key '{}' (normalized: '{}') not in trigger_keys: {}", display_name, name,
               config->trigger_keys);
      return;
    }
  }

  const std::string buffer = typed_.text();
  if (buffer.empty()) return;

  // match->entry points into this snapshot, so the snapshot has to be held for as long as `entry`
  // is used.
  const db::TriggerSnapshot triggers = db::get_triggers(*database);
  MQ_DEBUG(kTarget, "[Trigger] Checking candidates: {}", trigger_candidates(buffer, display_name));
  // Any match type other than "left" means matching the end of the text.
  const auto match = match_trigger(*triggers, buffer, display_name, config->trigger_match_type == "left");
  if (!match) return;
  const records::TriggerEntry& entry = *match->entry;
  // The matched text only: the rest of the buffer is whatever was typed
  // before, and may be a password.
  MQ_INFO(kTarget, "[Trigger] Matched: {} -> {} (abbr: \"{}\")", entry.abbr_prefix, entry.file.filename,
          entry.abbr_prefix);

  if (!allowed_here(entry.expand_in)) return;

  typed_.clear();
  {
    std::lock_guard lock(last_trigger_mutex_);
    last_trigger_ = clock_.now();
  }
  // True for "sig" then Space, and for "sig" matched out of "sig."; false when the abbreviation is
  // itself "sig.", whose last character is already counted.
  const bool typed_char = types_unbuffered_character(display_name) || match->second_candidate;
  std::optional<TypeAhead::ClaimId> claim;
  // Opened before the action is sent, so the claim exists by the time the executor looks for it.
  // "sig" with Space claims 3 + 1 = 4 characters, "sig" with Alt claims 3.
  if (type_ahead_) claim = type_ahead_->open_claim(text::char_count(entry.abbr_prefix) + (typed_char ? 1 : 0));
  executor_.send_action(Expand{entry, *std::move(config), typed_char, claim});
}

bool TriggerCheck::allowed_here(const records::ExpandIn& rule) {
  using Mode = records::ExpandIn::Mode;
  switch (rule.mode()) {
    case Mode::DenyList: {
      if (rule.value.empty()) {
        MQ_DEBUG(kTarget, "[Trigger] ExpandIn blacklist empty, allowing");
        return true;
      }
      const bool blocked = foreground_window::is_active_app_listed(foreground_, rule.value);
      MQ_DEBUG(kTarget, "[Trigger] ExpandIn blacklist check: blocked={}, apps={}", blocked, rule.value);
      return !blocked;
    }
    case Mode::AllowList: {
      // Nothing can be on an empty list, so without this case an empty allow list would refuse
      // everywhere.
      if (rule.value.empty()) {
        MQ_DEBUG(kTarget, "[Trigger] ExpandIn whitelist empty, allowing");
        return true;
      }
      const bool matched = foreground_window::is_active_app_listed(foreground_, rule.value);
      MQ_DEBUG(kTarget, "[Trigger] ExpandIn whitelist check: matched={}, apps={}", matched, rule.value);
      return matched;
    }
    case Mode::Never: return false;
    case Mode::Always: return true;
  }
  return true;
}

}  // namespace mq::keyboard
