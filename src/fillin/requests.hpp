// Fill-in requests: the forms that an insertion with input fields waits for.
//
// Content with input fields (text, area, note, check, menu and date tokens)
// is inserted only once the user has filled in the form of the window
// "fillin". Opening a form keeps a pending request under a new id (a
// version 4 UUID), remembers the application that has the focus, centres,
// shows and focuses the window (each failure ignored) and emits
// "fillin-request" with the FillInRequest {requestId, content, env,
// variables} to every window. The copy-only form does the same without
// remembering the focus, and emits "fillin-request-copy-only".
//
// A request ends when the form's answer takes it, when the form cancels it,
// or when a later form opens more than 300 whole seconds after it was made
// (there is no timer). Before the shell is attached (`set_app_handle`), a
// form keeps its request and shows nothing.
//
// Log lines carry the executor's target and tag: these are the executor's
// steps.
//
// Thread-safety: every member may be called from any thread. The request
// map's lock is held for an insert, a removal or a prune only, never across
// the window and event calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "records/fillin.hpp"
#include "records/library.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::fillin {

inline constexpr std::chrono::seconds kRequestLifetime{300};

struct PendingFillIn {
  std::string content;  // as stored, tokens included
  std::string env;
  std::optional<records::TriggerEntry> entry;  // the typed abbreviation's entry
  // The characters typed for that abbreviation (with the trigger key's),
  // still to be erased by the insertion when `abbreviation_pending`.
  std::uint64_t erase_count = 0;
  bool abbreviation_pending = false;
  bool copy_only = false;
  base::Clock::Instant created_at;
};

// True when some variable is an input field of the form: text, area, note,
// check, menu or date. Cursor, clipboard, clavier and snippet tokens alone
// need no form.
bool needs_form(const std::vector<records::FillInVariable>& variables);

class FillInRequests {
 public:
  using NewId = std::function<std::string()>;

  FillInRequests(window::LastWindow& last_window, base::Clock& clock, NewId new_id = {});

  // Attaches the shell's windows, through which the events go too
  // ("[Executor] AppHandle set").
  void set_app_handle(window::search::WindowOps& windows);

  // For content in which the quick test found fields: parses it and, when it
  // needs a form, opens one for this request and answers true; false when
  // the content can be inserted at once.
  bool show_fillin_window(std::string_view content, std::string_view env, std::optional<records::TriggerEntry> entry,
                          std::uint64_t erase_count, bool abbreviation_pending);

  // Opens the copy-only form for `content`, whose `variables` need one.
  void show_copy_only(std::string_view content, std::string_view env, std::vector<records::FillInVariable> variables);

  // Removes the request and hands it to its answer; none when it is not
  // pending (unknown, answered, cancelled or expired).
  std::optional<PendingFillIn> take(std::string_view request_id);

  // Removes the request, if pending ("[Executor] Cancelling FillIn: ").
  void cancel_pending_fillin(std::string_view request_id);

  // Drops the requests older than kRequestLifetime in whole seconds.
  void prune_fillin_requests();

 private:
  void open(PendingFillIn pending, std::vector<records::FillInVariable> variables);

  window::LastWindow& last_window_;
  base::Clock& clock_;
  NewId new_id_;

  std::mutex mutex_;  // guards the members below
  std::map<std::string, PendingFillIn, std::less<>> pending_;
  window::search::WindowOps* windows_ = nullptr;
};

}  // namespace mq::fillin
