/*
 * Cuts text at its clavier tokens, giving one piece more than there are keys. Both entry points
 * order the keys, map character positions to byte offsets and walk the same spans;
 * cut_at_clavier_tokens renders each piece with its variables, while cut_rendered_text finds the
 * tokens by parsing and copies the pieces unchanged. The Left presses count pasted characters
 * alone, so a key's token adds nothing to them.
 */
#include "keyboard/clavier.hpp"

#include <algorithm>

#include "fillin/parser.hpp"
#include "text/unicode.hpp"

namespace mq::keyboard {
namespace {

using records::FillInType;
using records::FillInVariable;

// The byte offset of every character of `text`, and one for its end.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so an offset is kept for each other byte:
    // "aé", 3 bytes long, gives 0, 1 and the end, 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  }
  offsets.push_back(text.size());
  return offsets;
}

// The clavier variables ordered by start; equal starts keep their order.
std::vector<FillInVariable> clavier_keys(const std::vector<FillInVariable>& variables) {
  std::vector<FillInVariable> keys;
  std::copy_if(variables.begin(), variables.end(), std::back_inserter(keys),
               [](const FillInVariable& v) { return v.var_type == FillInType::Clavier; });
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return keys;
}

// A piece of text from character `from` to character `to`.
struct Span {
  std::uint64_t from;
  std::uint64_t to;
};

// The spans between the keys' tokens, clamped to `length` characters.
std::vector<Span> spans_between(const std::vector<FillInVariable>& keys, std::uint64_t length) {
  std::vector<Span> spans;
  std::uint64_t position = 0;
  for (const auto& key : keys) {
    const std::uint64_t start = std::min(key.start, length);
    // The max keeps spans from running backwards when tokens overlap: keys at 2–5 and 4–8 in 10
    // characters give 0–2, 5–5 and 8–10.
    spans.push_back({position, std::max(position, start)});
    position = std::max(position, std::min(key.end, length));
  }
  spans.push_back({position, length});
  return spans;
}

}  // namespace

std::optional<ClavierInsertion> cut_at_clavier_tokens(std::string_view source,
                                                       const std::vector<FillInVariable>& variables) {
  auto keys = clavier_keys(variables);
  if (keys.empty()) return std::nullopt;
  const auto offsets = char_offsets(source);
  const std::uint64_t length = offsets.size() - 1;
  const auto cursor = std::find_if(variables.begin(), variables.end(),
                                   [](const FillInVariable& v) { return v.var_type == FillInType::Cursor; });

  ClavierInsertion insertion;
  std::optional<std::size_t> cursor_piece;
  std::uint64_t cursor_in_piece = 0;
  for (const Span span : spans_between(keys, length)) {
    std::vector<FillInVariable> inside;
    for (const auto& v : variables) {
      if (v.var_type == FillInType::Clavier) continue;
      const std::uint64_t start = std::min(v.start, length);
      const std::uint64_t end = std::min(v.end, length);
      // A variable must lie wholly within the span; one that reaches into a key's token is
      // rendered in no piece.
      if (start < span.from || end > span.to) continue;
      FillInVariable shifted = v;
      shifted.start = start - span.from;
      // An end before its start is raised to the start, as the unsigned subtraction could
      // otherwise wrap.
      shifted.end = std::max(start, end) - span.from;
      inside.push_back(std::move(shifted));
    }
    const auto piece = source.substr(offsets[span.from], offsets[span.to] - offsets[span.from]);
    auto rendered = fillin::render_content(piece, inside);
    // The first span that holds the cursor wins, since an empty cursor token on a shared boundary
    // fits two. A cursor inside a key's token fits none, and cursor_left stays unset.
    if (cursor != variables.end() && std::min(cursor->start, length) >= span.from &&
        std::min(cursor->end, length) <= span.to && !cursor_piece) {
      cursor_piece = insertion.pieces.size();
      cursor_in_piece = rendered.cursor_offset.value_or(0);
    }
    insertion.pieces.push_back(std::move(rendered.text));
  }
  if (cursor_piece) {
    // With 2 characters after the cursor in its own piece and later pieces of 3 and 4, the count
    // is 9.
    std::uint64_t left = cursor_in_piece;
    for (std::size_t i = *cursor_piece + 1; i < insertion.pieces.size(); ++i)
      left += text::char_count(insertion.pieces[i]);
    insertion.cursor_left = left;
  }
  insertion.keys = std::move(keys);
  return insertion;
}

std::optional<ClavierInsertion> cut_rendered_text(std::string_view text, std::optional<std::uint64_t> cursor_offset) {
  auto keys = clavier_keys(fillin::parse_variables(text));
  if (keys.empty()) return std::nullopt;
  const auto offsets = char_offsets(text);
  const std::uint64_t length = offsets.size() - 1;

  ClavierInsertion insertion;
  // The offset counts from the end, the mark from the front: 20 characters with offset 8 put it at
  // 12. Spans 0–5, 10–15 and 18–20 then add 0, 3 and 2, so 5 presses.
  const std::uint64_t mark = length - std::min(cursor_offset.value_or(0), length);
  std::uint64_t left = 0;
  for (const Span span : spans_between(keys, length)) {
    insertion.pieces.emplace_back(text.substr(offsets[span.from], offsets[span.to] - offsets[span.from]));
    if (span.to > mark) left += span.to - std::max(span.from, mark);
  }
  if (cursor_offset) insertion.cursor_left = left;
  insertion.keys = std::move(keys);
  return insertion;
}

}  // namespace mq::keyboard
