// Meta: the tree catalogue kept in the META page, a map from tree name to the
// page id of the tree's root node.
//
// Encoding: one entry per tree in ascending byte order of the name, each the
// name as an encoded IVec followed by the root page id as a varint; no count
// and no terminator (the record ends where its framing ends), so an empty map
// is an empty record.
//
// Thread-safety: a plain value. The page cache publishes it like a node: a
// published Meta is never changed; writers change a copy.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "vellum/ivec.hpp"
#include "vellum/page_id.hpp"
#include "vellum/serialization.hpp"

namespace vellum {

struct Meta {
  // Ordered by IVec byte order; looked up with IVec or plain bytes.
  std::map<IVec, PageId, std::less<>> inner;

  std::optional<PageId> root(Bytes name) const {
    const auto it = inner.find(name);
    if (it == inner.end()) return std::nullopt;
    return it->second;
  }

  friend bool operator==(const Meta&, const Meta&) = default;
};

template <>
struct Serialize<Meta> {
  static uint64_t serialized_size(const Meta& meta);
  static void serialize_into(const Meta& meta, MutBytes& out);
  // Reads entries until the input is empty; the first entry that fails to
  // decode is the record's error.
  static StoreResult<Meta> deserialize(Bytes& in);
};

// Meta { inner: {[97]: 3, [98]: 5} }
std::string debug_string(const Meta& meta);
std::ostream& operator<<(std::ostream& os, const Meta& meta);

}  // namespace vellum
