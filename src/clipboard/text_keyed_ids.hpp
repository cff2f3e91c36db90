// TextKeyedIds: a hash set of 32-bit ids that is looked up by the text each
// id names, for tables that keep their texts themselves (the token texts in
// the index's arena, the item ids in its document table). Each entry costs
// the id and a control byte, not a copy of its text.
//
// `TextOf` is a cheap callable, id -> std::string_view; it must give an id's
// text from before the id is inserted until after it is erased, unchanged.
//
// Thread-safety: a plain value; the owner serialises writes against reads.
#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq::db {

template <class TextOf>
class TextKeyedIds {
 public:
  explicit TextKeyedIds(TextOf text_of) : ids_(0, Hash{text_of}, Eq{text_of}) {}

  std::optional<std::uint32_t> find(std::string_view text) const {
    auto it = ids_.find(text);
    if (it == ids_.end()) return std::nullopt;
    return *it;
  }
  // No id with the same text may be held.
  void insert(std::uint32_t id) { ids_.insert(id); }
  void erase(std::uint32_t id) { ids_.erase(id); }
  void clear() { ids_.clear(); }
  std::size_t size() const { return ids_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    TextOf text_of;
    std::size_t operator()(std::string_view text) const { return absl::Hash<std::string_view>{}(text); }
    std::size_t operator()(std::uint32_t id) const { return (*this)(text_of(id)); }
  };
  struct Eq {
    using is_transparent = void;
    TextOf text_of;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return a == b; }
    bool operator()(std::uint32_t id, std::string_view text) const { return text_of(id) == text; }
    bool operator()(std::string_view text, std::uint32_t id) const { return text_of(id) == text; }
  };

  absl::flat_hash_set<std::uint32_t, Hash, Eq> ids_;
};

}  // namespace mq::db
