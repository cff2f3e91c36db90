// Fill-in answers: a submitted form, with the pending request it answers,
// becomes the insertion the expansion executor makes. The caller takes the
// request first (`FillInRequests::take`); one that is no longer pending has
// no answer.
//
// The answer renders the stored content with the submitted values (clavier
// tokens stay in place for the executor to press), after giving clipboard
// tokens the clipboard text read now. A request that came from a typed
// abbreviation still on screen carries the characters typed for it, which
// the insertion erases; the insertion is then recorded under the typed
// abbreviation and as the last expansion. One from the search window erases
// nothing and counts as "fillin".
//
// Log lines carry the executor's target and tag.
//
// Thread-safety: functions of their arguments; the requests are shared
// under their own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fillin/requests.hpp"
#include "records/fillin.hpp"
#include "records/settings.hpp"

namespace mq::fillin {

// Insert the answered content where the user typed.
struct FillInComplete {
  records::Config config;  // loaded when the answer arrived
  std::optional<std::uint64_t> cursor_position;  // Left presses after the insertion
  std::string request_id;
  std::string content;  // rendered, clavier tokens still in place
  std::string env;
  std::string abbr;         // the typed abbreviation with its prefix, or "fillin"
  std::string snippet_key;  // empty when not typed
  std::string file_key;
  std::uint64_t delete_count = 0;  // the characters typed for the abbreviation
  bool abbreviation_pending = false;
};

// Put the answered content on the clipboard only.
struct FillInCopyOnly {
  records::Config config;
  std::string request_id;
  std::string content;  // rendered
  std::string env;
};

using FillInAction = std::variant<FillInComplete, FillInCopyOnly>;

using ClipboardReader = std::function<std::optional<std::string>()>;

// Builds the insertion that answers `pending`, a request its caller has
// taken from the pending requests (so that no other answer can take it):
// FillInCopyOnly for a copy-only request, FillInComplete otherwise.
FillInAction answer_fillin(PendingFillIn pending, std::string_view request_id,
                           std::vector<records::FillInVariable> variables, records::Config config,
                           const ClipboardReader& read_clipboard);

// The same, always copy-only.
FillInAction answer_fillin_copy_only(PendingFillIn pending, std::string_view request_id,
                                     std::vector<records::FillInVariable> variables, records::Config config,
                                     const ClipboardReader& read_clipboard);

}  // namespace mq::fillin
