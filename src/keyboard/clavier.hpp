// Text with key presses in it: the insertion of content that holds clavier
// tokens ("%clavier&key=Tab%"), cut into the pieces pasted between the keys.
//
// What is pasted is the text the user would get without the keys: each
// piece has its other tokens rendered (values, defaults, the clipboard; the
// cursor token removed), and the cursor count is the number of characters
// pasted after the cursor mark. Positions count characters (Unicode scalar
// values); a token position past the end of the text counts as its end, and
// a token that begins inside an earlier one contributes its key only.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fillin.hpp"

namespace mq::keyboard {

struct ClavierInsertion {
  // pieces[i] is pasted before keys[i] is pressed; the last piece after the
  // last key. Pieces may be empty.
  std::vector<std::string> pieces;
  std::vector<records::FillInVariable> keys;  // clavier tokens, ordered by start
  std::optional<std::uint64_t> cursor_left;   // Left presses that reach the cursor mark
};

// `source` with all its `variables` (values filled in): the pieces between
// its clavier tokens, each rendered with the variables inside it. The first
// cursor variable in list order marks the cursor. None without a clavier
// token.
std::optional<ClavierInsertion> cut_at_clavier_tokens(std::string_view source,
                                                       const std::vector<records::FillInVariable>& variables);

// `text` whose other tokens were rendered before it was produced: the pieces
// between the clavier tokens found in it, as they are. `cursor_offset`
// counts the characters from the cursor mark to the end of `text`, tokens
// included. None without a clavier token.
std::optional<ClavierInsertion> cut_rendered_text(std::string_view text, std::optional<std::uint64_t> cursor_offset);

}  // namespace mq::keyboard
