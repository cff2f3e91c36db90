/*
 * Encodes the tree catalogue to bytes, decodes it again and prints it for debugging.
 * serialized_size and serialize_into walk the same map in the same order, so a change to one
 * entry's encoding must reach both and deserialize.
 */
#include "vellum/meta.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vellum {

uint64_t Serialize<Meta>::serialized_size(const Meta& meta) {
  uint64_t size = 0;
  for (const auto& [name, root] : meta.inner) {
    size += vellum::serialized_size(name) + vellum::serialized_size(root);
  }
  return size;
}

void Serialize<Meta>::serialize_into(const Meta& meta, MutBytes& out) {
  for (const auto& [name, root] : meta.inner) {
    vellum::serialize_into(name, out);
    vellum::serialize_into(root, out);
  }
}

StoreResult<Meta> Serialize<Meta>::deserialize(Bytes& in) {
  // Decoding advances this copy and stores it back at the end, so a failed entry leaves the
  // caller's input where it was.
  Bytes rest = in;
  std::vector<std::pair<IVec, PageId>> entries;
  while (!rest.empty()) {
    MQ_TRY(IVec name, vellum::deserialize<IVec>(rest));
    MQ_TRY(const PageId root, vellum::deserialize<uint64_t>(rest));
    entries.emplace_back(std::move(name), root);
  }
  // The sort must be stable: entries a:3 then a:5 keep that order, which lets the insertion below
  // end with a:5.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Meta meta;
  // The store never writes a name twice; should a record hold one anyway,
  // the later entry wins.
  for (auto& [name, root] : entries) meta.inner.insert_or_assign(std::move(name), root);
  in = rest;
  return meta;
}

std::string debug_string(const Meta& meta) {
  std::string out = "Meta { inner: {";
  bool first = true;
  for (const auto& [name, root] : meta.inner) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", debug_string(name), root);
  }
  out += "} }";
  return out;
}

std::ostream& operator<<(std::ostream& os, const Meta& meta) { return os << debug_string(meta); }

}  // namespace vellum
