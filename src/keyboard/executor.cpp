#include "keyboard/executor.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/log.hpp"
#include "fillin/parser.hpp"
#include "keyboard/emit_suppression.hpp"
#include "text/unicode.hpp"
#include "vellum/debug_text.hpp"

namespace mq::keyboard {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::executor";

constexpr auto kSearchWindowPause = 100ms;  // the search window hands the focus back
constexpr auto kAfterSegment = 20ms;
constexpr auto kAfterKey = 15ms;
constexpr auto kBeforeCursorMove = 50ms;
constexpr auto kAfterLeft = 10ms;
// The echo of a simulated key comes back through the input hook well within
// a millisecond; one that takes this long is not coming (the hook is gone).
constexpr auto kEchoWait = 200ms;
// A terminal fetches the pasted text within a millisecond of the chord, a
// toolkit within tens of milliseconds, more on a busy machine; one that
// has not fetched it by then is not going to, and the keys are typed back
// regardless.
constexpr auto kDeliveryWait = 1000ms;
// A key the user holds down is let go within this in ordinary typing; one
// held longer is repeating, and the keys are typed back regardless.
constexpr auto kHeldKeyWait = 500ms;
// Pastes of one insertion: a key of the user's falling between the erasure
// and the paste takes another; the user rarely types that fast for long.
constexpr int kMaxPastes = 10;
// Rounds of erasing and typing back; each needs a key of the user's landing
// in the round before, so a few are plenty.
constexpr int kMaxRounds = 32;

std::size_t common_prefix(const std::vector<TypedKey>& a, const std::vector<TypedKey>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::uint64_t saturating_minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Some(["Shift", "Ctrl"]) or None.
std::string modifiers_text(const std::optional<std::vector<std::string>>& modifiers) {
  if (!modifiers) return "None";
  std::string list;
  for (const auto& m : *modifiers) list += (list.empty() ? "" : ", ") + text::debug_quote(m);
  return "Some([" + list + "])";
}

}  // namespace

// What an insertion pasted, with the clipboard texts it saved.
struct Executor::Inserted {
  std::string text;
  ClipboardGuard guard;
};

// The content step's result.
struct Executor::Processed {
  std::optional<std::uint64_t> cursor_offset;
  std::string text;  // rendered, clavier tokens in place: pasted without keys, recorded
  std::optional<ClavierInsertion> clavier;
};

Executor::Executor(ExecutorServices services)
    : services_(services), restorer_(services.clipboard, services.clock) {}

Executor::~Executor() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    if (!ended_) queue_.push_back(Stop{});
  }
  queued_.notify_one();
  thread_.join();
}

void Executor::send_action(ExecutorAction action) {
  std::call_once(started_, [this] {
    MQ_INFO(kTarget, "[Executor] Starting executor thread...");
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      MQ_ERROR(kTarget, "[Executor] Failed to start the executor thread: {}", e.what());
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
  });
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      queue_.push_back(std::move(action));
      queued_.notify_one();
      return;
    }
  }
  MQ_ERROR(kTarget, "[Executor] Failed to send action: sending on a closed channel");
}

void Executor::run() {
  MQ_INFO(kTarget, "[Executor] Executor thread started");
  for (;;) {
    ExecutorAction action;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return !queue_.empty(); });
      action = std::move(queue_.front());
      queue_.pop_front();
    }
    handle(action);
    if (std::holds_alternative<Stop>(action)) break;
  }
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
  }
  MQ_INFO(kTarget, "[Executor] Executor thread exiting");
}

void Executor::handle(const ExecutorAction& action) {
  std::visit(Overloaded{
                 [this](const Expand& a) {
                   MQ_INFO(kTarget, "[Executor] Processing expansion: {}", a.entry.abbr_prefix);
                   execute_expansion(a);
                 },
                 [this](const Direct& a) {
                   MQ_INFO(kTarget, "[Executor] Direct execution: env={}", a.file.env);
                   execute_direct(a);
                 },
                 [this](const CopyOnly& a) {
                   MQ_INFO(kTarget, "[Executor] Copy-only execution: env={}", a.file.env);
                   execute_copy_only(a);
                 },
                 [this](const fillin::FillInComplete& a) {
                   MQ_INFO(kTarget, "[Executor] FillIn complete: {}", a.request_id);
                   execute_fillin_result(a);
                 },
                 [this](const fillin::FillInCopyOnly& a) {
                   MQ_INFO(kTarget, "[Executor] FillIn copy-only: {}", a.request_id);
                   execute_fillin_copy_only(a);
                 },
                 [](const Stop&) { MQ_INFO(kTarget, "[Executor] Received stop signal"); },
             },
             action);
}

void Executor::execute_expansion(const Expand& action) {
  const auto& entry = action.entry;
  const auto& file = entry.file;
  MQ_INFO(kTarget, "[Executor] Executing: abbr={}, env={}", entry.abbr_prefix, file.env);
  const std::uint64_t typed = text::char_count(entry.abbr_prefix) + (action.trigger_typed_char ? 1 : 0);
  const bool claimed = services_.type_ahead != nullptr && action.claim.has_value();
  if (fillin::has_fillin_variables(file.content) &&
      services_.fillins.show_fillin_window(file.content, file.env, entry, typed, true)) {
    if (claimed) services_.type_ahead->close(action.claim.value());
    return;  // the abbreviation stays until the form is answered
  }
  start_sound(action.config);
  std::optional<Inserted> inserted;
  if (claimed) {
    inserted = insert_claimed(file, action.config, typed, action.claim.value());
  } else {
    inserted = paste_content(file, action.config, "Result length", typed);
  }
  if (!inserted) return;
  services_.stats.send_expansion_event(entry.abbr_prefix,
                                       saturating_minus(inserted->text.size(), entry.abbr_prefix.size()));
  services_.last_expanded.set_last_expanded({file.super_key, file.key, entry.abbr_prefix, inserted->text});
  restorer_.restore(std::move(inserted->guard));
}

void Executor::execute_direct(const Direct& action) {
  const auto& file = action.file;
  MQ_INFO(kTarget, "[Executor] Direct executing: env={}", file.env);
  if (fillin::has_fillin_variables(file.content) &&
      services_.fillins.show_fillin_window(file.content, file.env, std::nullopt, 0, false)) {
    return;
  }
  services_.clock.sleep_for(kSearchWindowPause);
  start_sound(action.config);
  auto inserted = paste_content(file, action.config, "Direct result length", 0);
  if (!inserted) return;
  services_.stats.send_expansion_event("direct", inserted->text.size());
  services_.last_expanded.set_last_expanded({file.super_key, file.key, file.abbr, inserted->text});
  restorer_.restore(std::move(inserted->guard));
}

void Executor::execute_copy_only(const CopyOnly& action) {
  const auto& file = action.file;
  MQ_INFO(kTarget, "[Executor] Copy-only executing: env={}", file.env);
  if (fillin::has_fillin_variables(file.content)) {
    MQ_INFO(kTarget, "[Executor] Content contains FillIn variables (copy_only mode), checking...");
    auto variables = fillin::parse_variables(file.content);
    if (fillin::needs_form(variables)) {
      services_.fillins.show_copy_only(file.content, file.env, std::move(variables));
      return;
    }
  }
  start_sound(action.config);
  set_emit_suppressed(true);
  // Nothing is restored: the result stays on the clipboard.
  if (auto processed = process_content(file.content, file.env, restorer_.text(), action.config); processed) {
    MQ_INFO(kTarget, "[Executor] Copy-only result length: {}", processed->text.size());
    put_on_clipboard(processed->text, file.env, platform::HistoryHint::Record);
    services_.stats.send_expansion_event("copy_only", processed->text.size());
    MQ_INFO(kTarget, "[Executor] Content copied to clipboard");
  } else {
    MQ_ERROR(kTarget, "[Executor] {}", processed.error());
  }
  reenable_emit_later(services_.clock);
}

void Executor::execute_fillin_result(const fillin::FillInComplete& action) {
  MQ_INFO(kTarget, "[Executor] Executing FillIn result: env={}, cursor: {}", action.env,
          vellum::optional_text(action.cursor_position));
  start_sound(action.config);
  set_emit_suppressed(true);
  auto guard = restorer_.save();
  if (!clipboard_kept(guard)) return;
  // The tokens were rendered from the answer; placeholders and scripts come
  // after them.
  auto output = services_.runner.run_by_env(action.env, action.content, {guard.text(), std::nullopt},
                                            action.config.custom_runtimes);
  if (!output) {
    MQ_ERROR(kTarget, "[Executor] FillIn execution failed: {}", output.error().debug_string());
    reenable_emit_later(services_.clock);
    return;
  }
  MQ_INFO(kTarget, "[Executor] FillIn result length: {}", output->size());
  const std::uint64_t delete_count = action.abbreviation_pending ? action.delete_count : 0;
  if (auto clavier = cut_rendered_text(*output, action.cursor_position)) {
    execute_with_clavier(*clavier, action.env, delete_count);
  } else {
    put_on_clipboard(*output, action.env, platform::HistoryHint::Transient);
    if (delete_count > 0) {
      services_.input.delete_and_paste(delete_count);
    } else {
      services_.input.paste_only();
    }
    if (action.cursor_position.value_or(0) > 0) move_cursor_left(*action.cursor_position);
  }
  services_.stats.send_expansion_event(action.abbr, saturating_minus(output->size(), action.delete_count));
  if (!action.snippet_key.empty()) {
    services_.last_expanded.set_last_expanded({action.snippet_key, action.file_key, action.abbr, *output});
  }
  restorer_.restore(std::move(guard));
}

void Executor::execute_fillin_copy_only(const fillin::FillInCopyOnly& action) {
  MQ_INFO(kTarget, "[Executor] Executing FillIn copy-only: env={}", action.env);
  start_sound(action.config);
  set_emit_suppressed(true);
  // Nothing is restored: the result stays on the clipboard.
  if (auto output = services_.runner.run_by_env(action.env, action.content, {restorer_.text(), std::nullopt},
                                                action.config.custom_runtimes);
      output) {
    MQ_INFO(kTarget, "[Executor] FillIn copy-only result length: {}", output->size());
    put_on_clipboard(*output, action.env, platform::HistoryHint::Record);
    services_.stats.send_expansion_event("fillin_copy_only", output->size());
    MQ_INFO(kTarget, "[Executor] FillIn content copied to clipboard");
  } else {
    MQ_ERROR(kTarget, "[Executor] FillIn copy-only execution failed: {}", output.error().debug_string());
  }
  reenable_emit_later(services_.clock);
}

base::Result<Executor::Processed, std::string> Executor::process_content(std::string_view content,
                                                                         std::string_view env,
                                                                         const std::optional<std::string>& clipboard,
                                                                         const records::Config& config) {
  auto output = services_.runner.run_by_env(env, content, {clipboard, std::nullopt}, config.custom_runtimes);
  if (!output) return base::unexpected("Code execution failed: " + output.error().debug_string());
  auto variables = fillin::parse_variables(*output);
  fillin::fill_clipboard_variables(variables, clipboard);
  auto rendered = fillin::render_content(*output, variables);
  return Processed{rendered.cursor_offset, std::move(rendered.text), cut_at_clavier_tokens(*output, variables)};
}

std::optional<Executor::Inserted> Executor::paste_content(const records::File& file, const records::Config& config,
                                                          std::string_view length_label, std::uint64_t typed) {
  set_emit_suppressed(true);
  auto guard = restorer_.save();
  if (!clipboard_kept(guard)) return std::nullopt;  // the abbreviation stays
  if (typed > 0) {
    if (auto erased = services_.input.delete_chars(typed); !erased) {
      MQ_ERROR(kTarget, "[Executor] Failed to delete abbr: {}", erased.error().debug_string());
    }
  }
  auto processed = process_content(file.content, file.env, guard.text(), config);
  if (!processed) {
    MQ_ERROR(kTarget, "[Executor] {}", processed.error());
    reenable_emit_later(services_.clock);
    return std::nullopt;
  }
  MQ_INFO(kTarget, "[Executor] {}: {}", length_label, processed->text.size());
  if (processed->clavier) {
    execute_with_clavier(*processed->clavier, file.env, 0);
  } else {
    put_on_clipboard(processed->text, file.env, platform::HistoryHint::Transient);
    services_.input.paste_only();
    if (processed->cursor_offset.value_or(0) > 0) move_cursor_left(*processed->cursor_offset);
  }
  return Inserted{std::move(processed->text), std::move(guard)};
}

std::optional<Executor::Inserted> Executor::insert_claimed(const records::File& file, const records::Config& config,
                                                           std::uint64_t typed, TypeAhead::ClaimId claim) {
  TypeAhead& ahead = *services_.type_ahead;
  set_emit_suppressed(true);
  auto guard = restorer_.save();
  if (!clipboard_kept(guard)) {
    ahead.close(claim);
    return std::nullopt;
  }
  auto processed = process_content(file.content, file.env, guard.text(), config);
  if (!processed) {
    // Nothing is erased yet: the abbreviation and the keys after it stay.
    MQ_ERROR(kTarget, "[Executor] {}", processed.error());
    ahead.close(claim);
    reenable_emit_later(services_.clock);
    return std::nullopt;
  }
  MQ_INFO(kTarget, "[Executor] Result length: {}", processed->text.size());
  if (processed->clavier || processed->cursor_offset.value_or(0) > 0) {
    // Keys pressed between pieces, or Left presses counted from the end:
    // the abbreviation alone is erased, and keys typed meanwhile stay.
    ahead.close(claim);
    if (auto erased = services_.input.delete_chars(typed); !erased) {
      MQ_ERROR(kTarget, "[Executor] Failed to delete abbr: {}", erased.error().debug_string());
    }
    if (processed->clavier) {
      execute_with_clavier(*processed->clavier, file.env, 0);
    } else {
      put_on_clipboard(processed->text, file.env, platform::HistoryHint::Transient);
      services_.input.paste_only();
      move_cursor_left(*processed->cursor_offset);
    }
    return Inserted{std::move(processed->text), std::move(guard)};
  }

  put_on_clipboard(processed->text, file.env, platform::HistoryHint::Transient);
  // Content that Backspace can take back whole: one line of plain text.
  const bool erasable =
      file.env != "rich" && processed->text.find_first_of("\r\n") == std::string::npos;
  const bool active = ahead.activate(claim);
  for (int paste = 0; paste < kMaxPastes; ++paste) {
    if (active) erase_field(claim);
    const std::uint64_t deliveries = services_.clipboard.deliveries();
    services_.input.paste_only();
    ahead.wait_for_echoes(kEchoWait);
    const bool delivered = services_.clipboard.wait_for_delivery(deliveries, kDeliveryWait);
    if (!delivered) {
      MQ_INFO(kTarget, "[Executor] The pasted text was not seen fetched within {} ms", kDeliveryWait.count());
      // A slow application may still fetch it: the put-back must not take
      // the text away first.
      guard.await_fetch(deliveries);
    }
    ahead.mark_pasted(claim);
    const auto tail = ahead.tail(claim);
    // Only a paste known to be in the field may be erased.
    if (!active || !erasable || !delivered || !tail || tail->released || tail->misplaced == 0 ||
        paste + 1 == kMaxPastes) {
      break;
    }
    // Keys fell between the erasure and the paste: the application has them
    // before the content. Take both back and paste again.
    MQ_INFO(kTarget, "[Executor] {} typed keys fell inside the paste; pasting again", tail->misplaced);
    ahead.unpaste(claim, text::char_count(processed->text));
  }
  put_back_typed_keys(claim);
  return Inserted{std::move(processed->text), std::move(guard)};
}

void Executor::erase_field(TypeAhead::ClaimId claim) {
  TypeAhead& ahead = *services_.type_ahead;
  for (int round = 0; round < kMaxRounds; ++round) {
    const auto tail = ahead.tail(claim);
    if (!tail || tail->released || tail->field.empty()) return;
    if (!erase_unless_released(tail->field.size(), claim)) return;
    if (!ahead.wait_for_echoes(kEchoWait)) {
      MQ_WARN(kTarget, "[Executor] The input hook did not report our keys; keys typed meanwhile are not counted");
      ahead.close(claim);
      return;
    }
  }
}

bool Executor::erase_unless_released(std::size_t count, TypeAhead::ClaimId claim) {
  for (std::size_t i = 0; i < count; ++i) {
    // A key that is not text may have moved the cursor: not one more.
    if (const auto tail = services_.type_ahead->tail(claim); !tail || tail->released) return false;
    if (auto erased = services_.input.delete_chars(1); !erased) {
      MQ_ERROR(kTarget, "[Executor] Failed to delete abbr: {}", erased.error().debug_string());
      return false;
    }
  }
  return true;
}

void Executor::put_back_typed_keys(TypeAhead::ClaimId claim) {
  TypeAhead& ahead = *services_.type_ahead;
  bool typed_back = false;
  std::optional<TypeAhead::Tail> tail;
  for (int round = 0; round < kMaxRounds; ++round) {
    tail = ahead.tail(claim);
    if (!tail || ahead.close_if_settled(claim)) break;
    if (tail->released) {
      if (!typed_back) (void)services_.input.type_keys(tail->erased);
      break;
    }
    const std::size_t kept = common_prefix(tail->field, tail->wanted);
    if (!erase_unless_released(tail->field.size() - kept, claim)) continue;  // the next round types back
    const std::vector<TypedKey> rest(tail->wanted.begin() + static_cast<std::ptrdiff_t>(kept), tail->wanted.end());
    if (!ahead.wait_until_released(rest, kHeldKeyWait)) {
      MQ_WARN(kTarget, "[Executor] The user held a key down for {} ms; typing back regardless", kHeldKeyWait.count());
    }
    if (auto typed = services_.input.type_keys(rest); !typed) {
      MQ_ERROR(kTarget, "[Executor] Failed to type back keys: {}", typed.error().debug_string());
      break;
    }
    typed_back = true;
    if (!ahead.wait_for_echoes(kEchoWait)) break;
  }
  if (tail && (!tail->wanted.empty() || tail->misplaced > 0 || tail->released)) {
    MQ_INFO(kTarget, "[Executor] Keys typed meanwhile: {} after the content, {} left before it{}",
            tail->wanted.size(), tail->misplaced,
            tail->released ? (typed_back ? ", then a key that is not text" : ", then a key that is not text; the "
                                                                             "erased ones typed back after the content")
                           : "");
  }
  ahead.close(claim);
}

void Executor::execute_with_clavier(const ClavierInsertion& insertion, std::string_view env,
                                    std::uint64_t delete_count) {
  MQ_INFO(kTarget, "[Executor] execute_with_clavier: {} clavier vars", insertion.keys.size());
  // The typed abbreviation goes with the first paste.
  bool erased = delete_count == 0;
  const auto paste = [&](const std::string& piece) {
    put_on_clipboard(piece, env, platform::HistoryHint::Transient);
    if (!erased) {
      services_.input.delete_and_paste(delete_count);
      erased = true;
    } else {
      services_.input.paste_only();
    }
  };
  for (std::size_t i = 0; i < insertion.keys.size(); ++i) {
    if (const auto& piece = insertion.pieces[i]; !piece.empty()) {
      MQ_DEBUG(kTarget, "[Executor] Pasting segment: {}", piece);
      paste(piece);
      services_.clock.sleep_for(kAfterSegment);
    }
    const auto& key = insertion.keys[i];
    if (!key.key) continue;
    MQ_INFO(kTarget, "[Executor] Sending key: {} with modifiers {}", *key.key, modifiers_text(key.modifiers));
    if (auto sent = services_.input.send_key(*key.key, key.modifiers.value_or(std::vector<std::string>{})); !sent) {
      MQ_ERROR(kTarget, "[Executor] Failed to send key: {}", sent.error().debug_string());
    }
    services_.clock.sleep_for(kAfterKey);
  }
  if (const auto& last = insertion.pieces.back(); !last.empty()) {
    MQ_DEBUG(kTarget, "[Executor] Pasting final segment: {}", last);
    paste(last);
  } else if (!erased) {
    // Nothing was pasted: the abbreviation goes after the keys.
    if (auto deleted = services_.input.delete_chars(delete_count); !deleted) {
      MQ_ERROR(kTarget, "[Executor] Failed to delete chars: {}", deleted.error().debug_string());
    }
  }
  if (insertion.cursor_left.value_or(0) > 0) move_cursor_left(*insertion.cursor_left);
}

void Executor::move_cursor_left(std::uint64_t count) {
  services_.clock.sleep_for(kBeforeCursorMove);
  MQ_INFO(kTarget, "[Executor] Moving cursor left {} chars", count);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (auto moved = services_.input.send_key("Left", {}); !moved) {
      MQ_ERROR(kTarget, "[Executor] Failed to move cursor at {}: {}", i, moved.error().debug_string());
      return;
    }
    services_.clock.sleep_for(kAfterLeft);
  }
}

void Executor::put_on_clipboard(std::string_view text, std::string_view env, platform::HistoryHint hint) {
  if (env == "rich") {
    services_.clipboard.set_html(text, hint);
  } else {
    services_.clipboard.set_text(text, hint);
  }
}

bool Executor::clipboard_kept(const ClipboardGuard& guard) {
  if (guard.kept()) return true;
  MQ_ERROR(kTarget, "[Executor] Not inserted: the user's clipboard cannot be kept whole ({}), and it wins over the "
                    "insertion",
           guard.why_not_kept());
  reenable_emit_later(services_.clock);
  return false;
}

void Executor::start_sound(const records::Config& config) {
  if (config.enable_sound) services_.sound.play_expansion_sound();
}

}  // namespace mq::keyboard
