#include "keyboard/clipboard.hpp"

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
struct ClipboardRestorer::State {
  explicit State(ClipboardAccess& access) : access(access) {}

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
    std::uint64_t id;
  };

  ClipboardAccess& access;
  std::mutex running;
  std::mutex mutex;  // guards the members below
  std::optional<Pending> pending;
  std::uint64_t next_id = 0;
  bool closed = false;
};

ClipboardRestorer::ClipboardRestorer(ClipboardAccess& access, base::Clock& clock)
    : clock_(clock), state_(std::make_shared<State>(access)) {}

ClipboardRestorer::~ClipboardRestorer() {
  settle();
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
}

void ClipboardRestorer::settle() {
  std::optional<base::Clock::Instant> due;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->pending) due = state_->pending->due;
  }
  if (!due) {
    // None pending, or a timer has taken it: wait for that restore to end.
    std::lock_guard wait(state_->running);
    return;
  }
  if (const auto now = clock_.now(); now < *due) {
    clock_.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
  }
  state_->run(std::nullopt);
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
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    state_->pending = State::Pending{std::move(guard.saved_), clock_.now() + kClipboardRestoreDelay, id};
  }
  clock_.run_after(kClipboardRestoreDelay, [state = state_, id] { state->run(id); });
  reenable_emit_later(clock_);
}

}  // namespace mq::keyboard
