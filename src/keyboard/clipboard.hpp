// The clipboard as the expansion engine's insertions use it: the text that
// gets pasted, and the user's own text saved before an insertion and put
// back after it.
//
// The paste chord is Shift+Insert, which X terminals answer with the primary
// selection and toolkit applications with the clipboard. So the text to
// paste goes on both (`set_text`, `set_html`), and the guard saves and puts
// back the text of each. Only text is saved: an image, a file list or the
// HTML of the user's clipboard is gone once an insertion has written its
// text, and comes back as nothing.
//
// ClipboardAccess never fails: a read failure counts as no text (logged at
// debug level), write failures are logged and the caller goes on.
//
// The guard's restore comes 219 ms after the insertion's last step, the time
// the target application needs to fetch what was pasted. The restore is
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

// The texts of both selections at one moment; none where there was no text.
struct SavedClipboard {
  std::optional<std::string> clipboard;
  std::optional<std::string> primary;
};

class ClipboardAccess {
 public:
  explicit ClipboardAccess(platform::Clipboard& clipboard) : clipboard_(clipboard) {}

  // The clipboard's text; none when it holds none or cannot be read.
  std::optional<std::string> get_text();

  // `text` on both selections.
  void set_text(std::string_view text);

  // `html` as HTML, with the same text unchanged as the plain alternative,
  // on both selections: an application that takes plain text receives the
  // markup itself.
  void set_html(std::string_view html);

  SavedClipboard save();

  // Deliveries of the text set here to a pasting application
  // (platform/clipboard.hpp).
  std::uint64_t deliveries() { return clipboard_.deliveries(); }
  bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) {
    return clipboard_.wait_for_delivery(count, timeout);
  }

  // Each selection gets its saved text back; a selection saved without text
  // keeps what it holds.
  void put_back(const SavedClipboard& saved);

 private:
  void write_both(const platform::ClipboardContent& content, std::string_view failure_prefix);

  platform::Clipboard& clipboard_;
};

// The user's clipboard texts saved at the start of an insertion. Dropping it
// restores nothing; ClipboardRestorer::restore consumes it.
class ClipboardGuard {
 public:
  // The saved clipboard (not primary) text: the clipboard value the
  // insertion's placeholders and scripts see.
  const std::optional<std::string>& text() const { return saved_.clipboard; }

 private:
  friend class ClipboardRestorer;
  explicit ClipboardGuard(SavedClipboard saved) : saved_(std::move(saved)) {}

  SavedClipboard saved_;
};

class ClipboardRestorer {
 public:
  ClipboardRestorer(ClipboardAccess& access, base::Clock& clock);
  // Runs a restore still pending, at its due time.
  ~ClipboardRestorer();
  ClipboardRestorer(const ClipboardRestorer&) = delete;
  ClipboardRestorer& operator=(const ClipboardRestorer&) = delete;

  // After any pending restore, saves both selections' texts. Logs
  // "[Clipboard] Guard created, saved content length: " with the clipboard
  // text's byte length (debug).
  ClipboardGuard save();

  // Puts the guard's texts back kClipboardRestoreDelay from now ("[Executor]
  // Clipboard restored", debug) and clears the emit-suppressed flag 238 ms
  // from now. Returns at once.
  void restore(ClipboardGuard guard);

 private:
  struct State;

  // Waits until a pending restore is due and runs it.
  void settle();

  base::Clock& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace mq::keyboard
