// The expansion executor: every insertion of snippet text into another
// application, one at a time, on a thread of its own.
//
// Actions come through an unbounded queue from the trigger check (Expand),
// the search window (Direct, CopyOnly) and the fill-in answers
// (FillInComplete, FillInCopyOnly); sending never blocks. The thread starts
// with the first action and handles the actions in the order sent, so the
// keystrokes of two insertions never interleave. Each action carries the
// settings its sender loaded; the executor never reads them itself.
//
// An insertion, in this order: content with input fields first opens the
// fill-in form and stops (the answer comes back as FillInComplete); the
// feedback sound starts when the settings ask for it; the emit-suppressed
// flag is set; both selections are saved whole; the typed abbreviation is
// erased with Backspaces (after the save, so that a clipboard that cannot
// be kept leaves it in place); the content runs through its environment
// (placeholders, scripts) and its fill-in tokens are rendered; the text goes
// on the clipboard (as HTML for the environment "rich", exactly that
// spelling) and is pasted with Shift+Insert, then Left presses reach the
// cursor mark; the statistics and the last expansion are told; the saved
// selections go back 219 ms later and the flag clears 238 ms later. Content
// with clavier tokens is pasted piece by piece with the keys pressed between
// the pieces (keyboard/clavier.hpp). Pasted text is marked transient, so no
// clipboard history keeps it. Copy-only actions stop after putting the text
// on the clipboard, as an ordinary copy, and restore nothing. A clipboard
// that cannot be saved whole stops the insertion before anything is erased
// or written: the user's clipboard wins (logged at error level).
//
// Erasing: an Expand action erases the characters typed for it: the matched
// abbreviation, plus one when the trigger key typed a character that is not
// part of it. A fill-in request keeps that count for its answer, which
// erases the abbreviation with its first paste.
//
// Keys typed meanwhile: an Expand carrying a claim (type_ahead.hpp) produces
// its text and puts it on the clipboard before it erases anything, so the
// keys race a few milliseconds rather than a script's run. It then erases
// the abbreviation together with every key the user typed since the trigger
// that reached the field, again until the echo of its last Backspace finds
// no more; pastes; waits until the application has fetched the text (at
// most kDeliveryWait; a paste not seen fetched by then keeps the text on
// the clipboard until it is, clipboard.hpp); and types the erased keys back, erasing and retyping
// again when a key of the user's lands among them, until the field ends
// with the user's keys in the order typed. Keys of the user's that fell
// between the last Backspace and the paste's arrival are before the
// content: when it is one line of plain text and the application was seen
// fetching it, the content is erased with them and pasted again (up to
// kMaxPastes); otherwise they stay there (not typed twice). A key that is not text ends the claim: nothing more is
// erased, the content is still pasted at the cursor, and the user's keys
// already erased are typed back after it, unless some were typed back
// already. Content with clavier keys or a cursor mark, and an insertion
// whose echoes stop coming, fall back to erasing the abbreviation alone. Counts are logged at
// info level, the keys never.
//
// Failures are logged, never returned: a failed script leaves the clipboard
// alone and pastes nothing (the typed abbreviation is already erased; a
// fill-in's stays), a failed Backspace or key is logged and the insertion
// goes on. Texts pasted are logged at debug level only; snippets hold
// secrets.
//
// Thread-safety: `send_action` may be called from any thread. `handle` runs
// an action on the calling thread; the executor thread is its only other
// caller, so call it only on an executor that is sent nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "base/clock.hpp"
#include "expansion/runner.hpp"
#include "fillin/answers.hpp"
#include "fillin/requests.hpp"
#include "hotkey/last_expanded.hpp"
#include "keyboard/clavier.hpp"
#include "keyboard/clipboard.hpp"
#include "keyboard/input.hpp"
#include "keyboard/sound.hpp"
#include "keyboard/type_ahead.hpp"
#include "records/library.hpp"
#include "records/settings.hpp"
#include "stats/expansion_events.hpp"

namespace mq::keyboard {

// A typed abbreviation matched.
struct Expand {
  records::TriggerEntry entry;
  records::Config config;
  // The trigger key typed a character after the matched text that is not
  // part of it: Space, Tab, Return, or a character key whose character the
  // match left out (abbreviation "sig", "sig." typed, "." the trigger). A
  // key that types nothing ("alt", "f5") or whose character ends the
  // abbreviation itself ("sig." matched) does not.
  bool trigger_typed_char = false;
  // The keys typed after the trigger (type_ahead.hpp): the insertion puts
  // them after the content.
  std::optional<TypeAhead::ClaimId> claim = std::nullopt;
};

// A file chosen in the search window, inserted where the focus went back to.
struct Direct {
  records::File file;
  records::Config config;
};

// A file chosen in the search window, put on the clipboard only.
struct CopyOnly {
  records::File file;
  records::Config config;
};

// Ends the executor thread; later actions are lost.
struct Stop {};

using ExecutorAction = std::variant<Expand, Direct, CopyOnly, fillin::FillInComplete, fillin::FillInCopyOnly, Stop>;

// Where insertions are sent: the executor, or a test's recorder.
class ActionSender {
 public:
  virtual ~ActionSender() = default;
  // Queues the action; never blocks.
  virtual void send_action(ExecutorAction action) = 0;
};

// What the executor works with. Each must outlive the executor.
struct ExecutorServices {
  Input& input;
  ClipboardAccess& clipboard;
  FeedbackSound& sound;
  const expansion::CodeRunner& runner;
  fillin::FillInRequests& fillins;
  stats::ExpansionEvents& stats;
  hotkey::LastExpandedRecord& last_expanded;
  base::Clock& clock;
  // The keys typed during an insertion; without it an Expand's claim is
  // ignored.
  TypeAhead* type_ahead = nullptr;
};

class Executor final : public ActionSender {
 public:
  explicit Executor(ExecutorServices services);
  // Lets the thread finish the actions already sent, then runs a clipboard
  // restore still pending at its time.
  ~Executor() override;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues the action; the first call starts the thread. After a Stop the
  // action is dropped with "[Executor] Failed to send action: ".
  void send_action(ExecutorAction action) override;

  // Runs one action (see the file comment).
  void handle(const ExecutorAction& action);

 private:
  struct Processed;
  struct Inserted;

  void run();
  void execute_expansion(const Expand& action);
  void execute_direct(const Direct& action);
  void execute_copy_only(const CopyOnly& action);
  void execute_fillin_result(const fillin::FillInComplete& action);
  void execute_fillin_copy_only(const fillin::FillInCopyOnly& action);

  base::Result<Processed, std::string> process_content(std::string_view content, std::string_view env,
                                                       const std::optional<std::string>& clipboard,
                                                       const records::Config& config);
  // Suppresses emits, saves the clipboard, erases the `typed` characters of
  // the abbreviation, produces the file's text and pastes it; none after a
  // failure, which it logs.
  std::optional<Inserted> paste_content(const records::File& file, const records::Config& config,
                                        std::string_view length_label, std::uint64_t typed);
  // An Expand with a claim: erases, pastes and leaves the keys typed
  // meanwhile after the content (see the file comment).
  std::optional<Inserted> insert_claimed(const records::File& file, const records::Config& config,
                                         std::uint64_t typed, TypeAhead::ClaimId claim);
  // Erases what the claim's field holds, again while keys land.
  void erase_field(TypeAhead::ClaimId claim);
  // `count` Backspaces, one at a time, stopping when the claim is released
  // or a Backspace is refused; whether all went.
  bool erase_unless_released(std::size_t count, TypeAhead::ClaimId claim);
  // Makes the field end with the keys the user typed after the trigger.
  void put_back_typed_keys(TypeAhead::ClaimId claim);
  void execute_with_clavier(const ClavierInsertion& insertion, std::string_view env, std::uint64_t delete_count);
  void move_cursor_left(std::uint64_t count);
  void put_on_clipboard(std::string_view text, std::string_view env, platform::HistoryHint hint);
  // Whether the insertion may go on; when not, logs why and lets the
  // listener emit again.
  bool clipboard_kept(const ClipboardGuard& guard);
  void start_sound(const records::Config& config);

  ExecutorServices services_;
  ClipboardRestorer restorer_;

  std::mutex mutex_;  // guards the members below
  std::condition_variable queued_;
  std::deque<ExecutorAction> queue_;
  bool ended_ = false;
  std::once_flag started_;
  std::thread thread_;
};

}  // namespace mq::keyboard
