// TokenDictionary: the distinct tokens of the clipboard index, each with a
// 32-bit id and the PostingList of the documents that hold it.
//
// Search matches a query token against every token that contains it, so the
// token texts live in one arena, each followed by a NUL byte, and a query
// token is found in all of them at once with memmem: tokens never hold a
// NUL, so no match spans two of them, and a hit is mapped to its token by a
// search over the arena's token starts.
//
// A token whose posting list empties is released: its bytes in the arena are
// zeroed (so nothing matches them again) and its id is reused. Once more than
// half the arena is zeroed it is compacted.
//
// Invariants: every live token has a non-empty posting list once the caller
// has finished an update (release_if_unused after the last erase); arena
// slots are contiguous and in ascending order of their starts.
//
// Thread-safety: a plain value; the owner serialises writes against reads.
#pragma once

#include <string.h>  // memmem

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/posting_list.hpp"
#include "clipboard/text_keyed_ids.hpp"

namespace mq::db {

class TokenDictionary {
 public:
  TokenDictionary();
  TokenDictionary(const TokenDictionary&) = delete;
  TokenDictionary& operator=(const TokenDictionary&) = delete;

  // The id of `text` (non-empty, no NUL), made with an empty posting list
  // when the token is new.
  std::uint32_t intern(std::string_view text);
  // Releases the token when its posting list is empty.
  void release_if_unused(std::uint32_t id);
  void clear();

  PostingList& postings(std::uint32_t id) { return tokens_[id].docs; }
  const PostingList& postings(std::uint32_t id) const { return tokens_[id].docs; }

  // Every id is below this bound.
  std::uint32_t id_bound() const { return static_cast<std::uint32_t>(tokens_.size()); }
  // The number of live tokens.
  std::size_t size() const { return by_text_.size(); }

  // Calls fn(id) once for every live token that contains `needle` (non-empty,
  // no NUL), in arena order.
  template <class Fn>
  void for_each_containing(std::string_view needle, Fn&& fn) const;

 private:
  static constexpr std::uint32_t kReleased = UINT32_MAX;

  struct Token {
    std::uint32_t slot = kReleased;  // index into the arena's slots
    std::uint32_t length = 0;
    PostingList docs;
  };

  struct TextOf {
    const TokenDictionary* dict;
    std::string_view operator()(std::uint32_t id) const { return dict->text_of(id); }
  };

  std::string_view text_of(std::uint32_t id) const {
    const Token& t = tokens_[id];
    return {arena_.data() + slot_starts_[t.slot], t.length};
  }
  // The slot whose text holds arena byte `at`, searching from slot `from`.
  std::size_t slot_at(std::size_t at, std::size_t from) const;
  void compact();

  std::vector<Token> tokens_;
  std::vector<std::uint32_t> free_ids_;
  std::string arena_;                       // each slot's text and a NUL
  std::vector<std::uint32_t> slot_starts_;  // arena offset of each slot
  std::vector<std::uint32_t> slot_ids_;     // token id of each slot, kReleased once released
  std::size_t released_bytes_ = 0;
  TextKeyedIds<TextOf> by_text_;
};

template <class Fn>
void TokenDictionary::for_each_containing(std::string_view needle, Fn&& fn) const {
  const char* base = arena_.data();
  std::size_t pos = 0;
  std::size_t slot = 0;
  while (pos < arena_.size()) {
    const void* hit = ::memmem(base + pos, arena_.size() - pos, needle.data(), needle.size());
    if (hit == nullptr) return;
    slot = slot_at(static_cast<std::size_t>(static_cast<const char*>(hit) - base), slot);
    const std::uint32_t id = slot_ids_[slot];
    fn(id);
    // Go on past this token's NUL: each token is reported once.
    pos = slot_starts_[slot] + tokens_[id].length + 1;
    ++slot;
  }
}

}  // namespace mq::db
