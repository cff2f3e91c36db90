// The clipboard as the expansion engine's insertions use it: the text that
// gets pasted, and the user's own clipboard saved before an insertion and
// put back after it.
//
// The paste chord is Shift+Insert, which X terminals answer with the primary
// selection and toolkit applications with the clipboard. So the text to
// paste goes on both (`set_text`, `set_html`), and the guard saves and puts
// back each whole: every format its owner offered (an image, HTML, a file
// list, ...) with its bytes, up to kMaxSavedBytes for both together. A
// selection that had no owner has none again afterwards. What is pasted and
// what is put back are marked transient, so that no clipboard history keeps
// them; a copy-only result is the user's copy and is not marked.
//
// The user's clipboard wins over the insertion: a clipboard that cannot be
// saved whole (larger than the bound, or an owner that does not hand over
// what it offers) gives a guard that is not `kept`, and the insertion is not
// made. A put-back finding that another application has taken the
// selection since leaves that application's copy alone.
//
// ClipboardAccess never fails: a text read failure counts as no text
// (logged at debug level), write failures are logged and the caller goes on.
//
// The guard's restore comes 219 ms after the insertion's last step, the time
// the target application needs to fetch what was pasted. A paste the
// application was not seen fetching keeps its text on offer longer: the
// restore comes 219 ms after the fetch, or once kMaxFetchWait has passed
// without one (logged), so that a slow application still gets the content
// rather than the user's clipboard or nothing. The restore is
// ordered with the next insertion: `save` runs a restore still pending first
// (at its due time, never earlier), so two insertions in quick succession
// still end with the user's text on the clipboard and each pastes its own.
// With nothing following, the restore runs on a thread of the clock.
//
// Thread-safety: ClipboardAccess may be used from any thread. A
// ClipboardRestorer belongs to the one thread that saves and restores (the
// executor); its delayed restores run on the clock's threads, serialised
// with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "platform/clipboard.hpp"

namespace mq::keyboard {

inline constexpr std::chrono::milliseconds kClipboardRestoreDelay{219};
// How long a restore waits for a paste not yet fetched, and how often it
// looks.
inline constexpr std::chrono::milliseconds kMaxFetchWait{5000};
inline constexpr std::chrono::milliseconds kFetchPoll{20};
// An image of a 4K screen as uncompressed pixels is 33 MiB; more than twice
// that is not a clipboard anyone pastes from.
inline constexpr std::size_t kMaxSavedBytes = std::size_t{64} << 20;

// Both selections whole at one moment (none where a selection had no
// owner), with the clipboard's text.
struct SavedClipboard {
  std::optional<platform::SelectionData> clipboard;
  std::optional<platform::SelectionData> primary;
  std::optional<std::string> text;
};

class ClipboardAccess {
 public:
  explicit ClipboardAccess(platform::Clipboard& clipboard) : clipboard_(clipboard) {}

  // The clipboard's text; none when it holds none or cannot be read.
  std::optional<std::string> get_text();

  // `text` on both selections.
  void set_text(std::string_view text, platform::HistoryHint hint);

  // `html` as HTML, with the same text unchanged as the plain alternative,
  // on both selections: an application that takes plain text receives the
  // markup itself.
  void set_html(std::string_view html, platform::HistoryHint hint);

  // Both selections whole; the error says why they cannot be kept.
  base::Result<SavedClipboard, std::string> save();

  // Deliveries of the text set here to a pasting application
  // (platform/clipboard.hpp).
  std::uint64_t deliveries() { return clipboard_.deliveries(); }
  bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) {
    return clipboard_.wait_for_delivery(count, timeout);
  }

  // Each selection still holding what the insertion wrote gets its saved
  // content back, or no owner where it had none.
  void put_back(const SavedClipboard& saved);

 private:
  void write_both(const platform::ClipboardContent& content, std::string_view failure_prefix);

  platform::Clipboard& clipboard_;
};

// The user's clipboard saved at the start of an insertion. Dropping it
// restores nothing; ClipboardRestorer::restore consumes it.
class ClipboardGuard {
 public:
  // Whether both selections were saved whole; when not, the insertion must
  // leave the clipboard alone (`why_not_kept` says why).
  bool kept() const { return why_not_kept_.empty(); }
  const std::string& why_not_kept() const { return why_not_kept_; }

  // The saved clipboard (not primary) text: the clipboard value the
  // insertion's placeholders and scripts see.
  const std::optional<std::string>& text() const { return saved_.text; }

  // The last paste was not seen fetched: the restore waits until
  // ClipboardAccess::deliveries() passes `deliveries`, the count taken just
  // before that paste.
  void await_fetch(std::uint64_t deliveries) { unfetched_ = deliveries; }

 private:
  friend class ClipboardRestorer;
  explicit ClipboardGuard(SavedClipboard saved) : saved_(std::move(saved)) {}
  ClipboardGuard(std::optional<std::string> text, std::string why_not_kept)
      : why_not_kept_(std::move(why_not_kept)) {
    saved_.text = std::move(text);
  }

  SavedClipboard saved_;
  std::string why_not_kept_;
  std::optional<std::uint64_t> unfetched_;
};

class ClipboardRestorer {
 public:
  ClipboardRestorer(ClipboardAccess& access, base::Clock& clock);
  // Runs a restore still pending, at its due time.
  ~ClipboardRestorer();
  ClipboardRestorer(const ClipboardRestorer&) = delete;
  ClipboardRestorer& operator=(const ClipboardRestorer&) = delete;

  // After any pending restore, saves both selections whole. Logs
  // "[Clipboard] Guard created, saved content length: " with the clipboard
  // text's byte length (debug).
  ClipboardGuard save();

  // After any pending restore, the clipboard's text: for insertions that
  // leave their result on the clipboard and so restore nothing.
  std::optional<std::string> text();

  // Puts the guard's content back kClipboardRestoreDelay from now, or after
  // the fetch the guard awaits ("[Executor] Clipboard restored", debug), and
  // clears the emit-suppressed flag 238 ms from now. Returns at once.
  void restore(ClipboardGuard guard);

 private:
  struct State;

  // Waits until a pending restore is due and runs it.
  void settle();

  base::Clock& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace mq::keyboard
