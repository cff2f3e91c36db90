#include "keyboard/clipboard.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "base/log.hpp"
#include "keyboard/emit_suppression.hpp"
#include "vellum/debug_text.hpp"

namespace mq::keyboard {
namespace {

using platform::Selection;

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::clipboard";
constexpr std::string_view kExecutorTarget = "mirabelquill_lib::keyboard::executor";

std::optional<std::string> read(platform::Clipboard& clipboard, Selection selection) {
  auto text = clipboard.read_text(selection);
  if (!text) {
    MQ_DEBUG(kTarget, "[Clipboard] Failed to get text: {}", text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace

std::optional<std::string> ClipboardAccess::get_text() { return read(clipboard_, Selection::Clipboard); }

void ClipboardAccess::set_text(std::string_view text, platform::HistoryHint hint) {
  write_both(platform::ClipboardContent(std::string(text), std::nullopt, hint), "[Clipboard] Failed to set text: ");
}

void ClipboardAccess::set_html(std::string_view html, platform::HistoryHint hint) {
  write_both(platform::ClipboardContent(std::string(html), std::string(html), hint),
             "[Clipboard] Failed to set HTML: ");
}

void ClipboardAccess::write_both(const platform::ClipboardContent& content, std::string_view failure_prefix) {
  if (auto written = clipboard_.write(Selection::Clipboard, content); !written) {
    MQ_ERROR(kTarget, "{}{}", failure_prefix, written.error());
  }
  if (auto written = clipboard_.write(Selection::Primary, content); !written) {
    MQ_ERROR(kTarget, "{}primary selection: {}", failure_prefix, written.error());
  }
}

base::Result<SavedClipboard, std::string> ClipboardAccess::save() {
  SavedClipboard saved;
  auto clipboard = clipboard_.read_all(Selection::Clipboard, kMaxSavedBytes);
  if (!clipboard) return base::unexpected("the clipboard: " + clipboard.error());
  saved.clipboard = std::move(*clipboard);
  const std::size_t left = kMaxSavedBytes - (saved.clipboard ? saved.clipboard->size() : 0);
  auto primary = clipboard_.read_all(Selection::Primary, left);
  if (!primary) return base::unexpected("the primary selection: " + primary.error());
  saved.primary = std::move(*primary);
  saved.text = saved.clipboard ? get_text() : std::nullopt;
  return saved;
}

void ClipboardAccess::put_back(const SavedClipboard& saved) {
  for (const auto& [selection, data, name] :
       {std::tuple{Selection::Clipboard, &saved.clipboard, "clipboard"},
        std::tuple{Selection::Primary, &saved.primary, "primary selection"}}) {
    auto put = clipboard_.put_back(selection, *data, platform::HistoryHint::Transient);
    if (!put) {
      MQ_ERROR(kTarget, "[Clipboard] Failed to restore the {}: {}", name, put.error());
    } else if (!*put) {
      MQ_DEBUG(kTarget, "[Clipboard] The {} was not restored: another application has taken it since", name);
    }
  }
}

// Shared with the delayed restore tasks, which may run after the restorer is
// gone: `closed` tells them so.
struct ClipboardRestorer::State : std::enable_shared_from_this<State> {
  State(ClipboardAccess& access, base::Clock& clock) : access(access), clock(clock) {}

  // Under `mutex`: how long the pending restore still waits at `now`, none
  // when it is due. One awaiting a fetch becomes due kClipboardRestoreDelay
  // after the fetch is seen, or at once when kMaxFetchWait is up.
  std::optional<std::chrono::milliseconds> wait_left(base::Clock::Instant now) {
    if (pending->unfetched) {
      if (access.deliveries() > *pending->unfetched) {
        pending->unfetched.reset();
        pending->due = now + kClipboardRestoreDelay;
      } else if (now >= pending->give_up) {
        MQ_WARN(kExecutorTarget, "[Executor] The pasted text was not fetched within {} ms; restoring the clipboard",
                kMaxFetchWait.count());
        pending->unfetched.reset();
        pending->due = now;
      } else {
        return std::min(kFetchPoll, std::chrono::ceil<std::chrono::milliseconds>(pending->give_up - now));
      }
    }
    if (now >= pending->due) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(pending->due - now);
  }

  // On a clock's thread: runs the restore numbered `id` once it is due, or
  // looks again when it is not.
  void step(std::uint64_t id) {
    std::optional<std::chrono::milliseconds> left;
    {
      std::lock_guard lock(mutex);
      if (closed || !pending || pending->id != id) return;
      left = wait_left(clock.now());
    }
    if (left) {
      clock.run_after(*left, [state = shared_from_this(), id] { state->step(id); });
      return;
    }
    run(id);
  }

  // Runs the pending restore if it is still the one numbered `id` (any one
  // when `id` is none). Holding `running` across the writes keeps a timer's
  // restore and the executor's save from interleaving.
  void run(std::optional<std::uint64_t> id) {
    std::lock_guard run_lock(running);
    SavedClipboard saved;
    {
      std::lock_guard lock(mutex);
      if (closed || !pending || (id && pending->id != *id)) return;
      saved = std::move(pending->saved);
      pending.reset();
    }
    access.put_back(saved);
    MQ_DEBUG(kExecutorTarget, "[Executor] Clipboard restored");
  }

  struct Pending {
    SavedClipboard saved;
    base::Clock::Instant due;
    // The deliveries count before a paste not yet seen fetched, and when to
    // stop waiting for its fetch.
    std::optional<std::uint64_t> unfetched;
    base::Clock::Instant give_up;
    std::uint64_t id;
  };

  ClipboardAccess& access;
  base::Clock& clock;
  std::mutex running;
  std::mutex mutex;  // guards the members below
  std::optional<Pending> pending;
  std::uint64_t next_id = 0;
  bool closed = false;
};

ClipboardRestorer::ClipboardRestorer(ClipboardAccess& access, base::Clock& clock)
    : clock_(clock), state_(std::make_shared<State>(access, clock)) {}

ClipboardRestorer::~ClipboardRestorer() {
  settle();
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
}

void ClipboardRestorer::settle() {
  for (;;) {
    std::optional<std::chrono::milliseconds> left;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->pending) break;
      left = state_->wait_left(clock_.now());
    }
    if (!left) {
      state_->run(std::nullopt);
      return;
    }
    clock_.sleep_for(*left);
  }
  // None pending, or a timer has taken it: wait for that restore to end.
  std::lock_guard wait(state_->running);
}

ClipboardGuard ClipboardRestorer::save() {
  settle();
  auto saved = state_->access.save();
  if (!saved) return ClipboardGuard(state_->access.get_text(), std::move(saved).error());
  ClipboardGuard guard(std::move(*saved));
  MQ_DEBUG(kTarget, "[Clipboard] Guard created, saved content length: {}",
           vellum::optional_text(guard.text() ? std::optional(guard.text()->size()) : std::nullopt));
  return guard;
}

std::optional<std::string> ClipboardRestorer::text() {
  settle();
  return state_->access.get_text();
}

void ClipboardRestorer::restore(ClipboardGuard guard) {
  settle();
  if (!guard.kept()) {
    // Nothing was saved to put back: whatever is on the clipboard stays.
    reenable_emit_later(clock_);
    return;
  }
  std::uint64_t id;
  std::optional<std::chrono::milliseconds> left;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    const auto now = clock_.now();
    state_->pending =
        State::Pending{std::move(guard.saved_), now + kClipboardRestoreDelay, guard.unfetched_, now + kMaxFetchWait, id};
    left = state_->wait_left(now);
  }
  clock_.run_after(left.value_or(std::chrono::milliseconds(0)), [state = state_, id] { state->step(id); });
  reenable_emit_later(clock_);
}

}  // namespace mq::keyboard
