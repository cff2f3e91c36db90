/*
 * Keeps token texts back to back in one string, with three ways into it in step: token by id, slot
 * by arena position and id by text. Interning appends at the arena's end, so slot starts stay
 * sorted; releasing leaves a zeroed gap, and compaction later squeezes the gaps out, renumbering
 * slots but keeping ids. The text index reads its keys through the other tables, so they must be
 * complete before an insert and intact until an erase.
 */
#include "clipboard/token_dictionary.hpp"

#include <cassert>

namespace mq::db {
namespace {

// The arena is compacted once released bytes are more than half of it and
// at least this many.
constexpr std::size_t kCompactMinimum = 64 * 1024;

}  // namespace

// The index keeps a pointer to this object, so a copied or moved dictionary would read another
// one's texts.
TokenDictionary::TokenDictionary() : by_text_(TextOf{this}) {}

std::uint32_t TokenDictionary::intern(std::string_view text) {
  assert(!text.empty() && text.find('\0') == std::string_view::npos);
  if (auto id = by_text_.find(text)) return *id;

  std::uint32_t id;
  if (free_ids_.empty()) {
    id = static_cast<std::uint32_t>(tokens_.size());
    tokens_.emplace_back();
  } else {
    id = free_ids_.back();
    free_ids_.pop_back();
  }
  // Taken only after the possible emplace_back, which may move the tokens.
  Token& token = tokens_[id];
  token.slot = static_cast<std::uint32_t>(slot_starts_.size());
  token.length = static_cast<std::uint32_t>(text.size());
  // The start is the arena's size before the append: after "ab" and "cde" it is 3 + 4 = 7.
  slot_starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
  slot_ids_.push_back(id);
  arena_.append(text);
  arena_.push_back('\0');
  by_text_.insert(id);
  return id;
}

void TokenDictionary::release_if_unused(std::uint32_t id) {
  Token& token = tokens_[id];
  if (!token.docs.empty()) return;
  by_text_.erase(id);  // hashes the text: before it is zeroed
  std::fill_n(arena_.begin() + slot_starts_[token.slot], token.length, '\0');
  released_bytes_ += token.length + 1;
  slot_ids_[token.slot] = kReleased;
  token = Token{};
  free_ids_.push_back(id);
  // With 70,000 bytes released, an arena of 139,999 bytes is compacted and one of 140,000 is not.
  if (released_bytes_ >= kCompactMinimum && released_bytes_ * 2 > arena_.size()) compact();
}

void TokenDictionary::clear() {
  by_text_.clear();
  // Gives the memory back: after a clear the index may stay small.
  tokens_ = std::vector<Token>();
  free_ids_ = std::vector<std::uint32_t>();
  arena_ = std::string();
  slot_starts_ = std::vector<std::uint32_t>();
  slot_ids_ = std::vector<std::uint32_t>();
  released_bytes_ = 0;
}

std::size_t TokenDictionary::slot_at(std::size_t at, std::size_t from) const {
  // Gallop forward from `from` (hits come in ascending order, mostly close
  // together), then search the last step's range.
  std::size_t low = from;
  std::size_t step = 1;
  std::size_t high = from + 1;
  // With starts 0, 10, 20, 30, 40, 50, `at` 35 and `from` 0, high goes 1, 3, 7 and low ends at 3;
  // the search of slots 3 to 5 finds 40 first, so the answer is slot 3. The start of `from` must
  // not lie past `at`.
  while (high < slot_starts_.size() && slot_starts_[high] <= at) {
    low = high;
    step *= 2;
    high = low + step;
  }
  high = std::min(high, slot_starts_.size());
  const auto first_after = std::upper_bound(slot_starts_.begin() + static_cast<std::ptrdiff_t>(low),
                                            slot_starts_.begin() + static_cast<std::ptrdiff_t>(high),
                                            static_cast<std::uint32_t>(at));
  return static_cast<std::size_t>(first_after - slot_starts_.begin()) - 1;
}

void TokenDictionary::compact() {
  std::string arena;
  arena.reserve(arena_.size() - released_bytes_);
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ids;
  starts.reserve(by_text_.size());
  ids.reserve(by_text_.size());
  for (std::size_t slot = 0; slot < slot_ids_.size(); ++slot) {
    const std::uint32_t id = slot_ids_[slot];
    if (id == kReleased) continue;
    Token& token = tokens_[id];
    // Ids and texts stay the same, so by_text_ needs no change.
    token.slot = static_cast<std::uint32_t>(starts.size());
    starts.push_back(static_cast<std::uint32_t>(arena.size()));
    ids.push_back(id);
    arena.append(arena_, slot_starts_[slot], token.length + 1);
  }
  arena_ = std::move(arena);
  slot_starts_ = std::move(starts);
  slot_ids_ = std::move(ids);
  released_bytes_ = 0;
}

}  // namespace mq::db
