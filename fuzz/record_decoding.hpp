// What every record decoder promises on arbitrary input, checked in one place
// for the libFuzzer target (fuzz/record_decode_fuzz.cpp) and for the bounded
// random test of the test suite (tests/vellum/decode_robustness_test.cpp):
//   - the result is a value or the Corruption error, never a crash or a read
//     past the input;
//   - a failed read leaves the input where it was; a successful one advances
//     it within its bounds;
//   - a decoded value encodes in exactly serialized_size bytes, and those
//     bytes read back as the same value;
//   - a decoded node is fit for the node operations: walking it with
//     successor yields its entries, and splitting then merging it gives back
//     the same entries and bounds.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/meta.hpp"
#include "vellum/node.hpp"
#include "vellum/serialization.hpp"

namespace vellum::fuzz {

using Problem = std::optional<std::string>;

template <class T>
Problem check_decoder(const char* name, Bytes input, std::optional<T>& decoded) {
  Bytes in = input;
  auto result = deserialize<T>(in);
  if (!result) {
    if (!(result.error() == StoreError::corruption())) {
      return fmt::format("{}: failed with {}", name, result.error().debug_string());
    }
    if (in.data() != input.data() || in.size() != input.size()) {
      return fmt::format("{}: a failed read moved the input", name);
    }
    return std::nullopt;
  }
  if (in.size() > input.size() || in.data() + in.size() != input.data() + input.size()) {
    return fmt::format("{}: the input was not advanced within its bounds", name);
  }
  std::vector<uint8_t> bytes(serialized_size(*result));
  MutBytes out(bytes);
  serialize_into(*result, out);
  if (!out.empty()) return fmt::format("{}: serialized_size is not what serialize_into wrote", name);
  Bytes again(bytes);
  auto back = deserialize<T>(again);
  if (!back || !again.empty() || !(*back == *result)) {
    return fmt::format("{}: the re-encoded value does not read back", name);
  }
  decoded = std::move(result).value();
  return std::nullopt;
}

// (full key, value or child) of every entry, whatever the prefix length.
inline std::vector<std::pair<IVec, std::string>> full_entries(const Node& node) {
  std::vector<std::pair<IVec, std::string>> out;
  const Bytes prefix = node.lo.as_slice().first(node.prefix_len);
  const std::vector<IVec>& keys = node.data.keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    std::vector<uint8_t> full(prefix.begin(), prefix.end());
    full.insert(full.end(), keys[i].as_slice().begin(), keys[i].as_slice().end());
    out.emplace_back(IVec(full), node.is_leaf() ? debug_string(node.data.leaf().values[i])
                                                : std::to_string(node.data.index().pointers[i]));
  }
  return out;
}

inline Problem check_node_operations(const Node& node) {
  if (node.is_leaf()) {
    size_t seen = 0;
    auto entry = node.successor(Bound::unbounded());
    while (entry) {
      ++seen;
      entry = node.successor(Bound::excluded(entry->first));
    }
    if (seen != node.len()) return fmt::format("successor walked {} of {} entries", seen, node.len());
  }
  if (node.len() >= 3) {
    Node left = node;
    const Node right = left.split();
    if (left.len() + right.len() != node.len() || left.hi != right.lo) {
      return std::string("split lost entries or left a gap");
    }
    const Node merged = left.merge(right);
    if (merged.lo != node.lo || merged.hi != node.hi || merged.next != node.next ||
        full_entries(merged) != full_entries(node)) {
      return std::string("merging the halves of a split does not give back the node");
    }
  }
  return std::nullopt;
}

// Runs every decoder over `input`; the first broken promise, or nothing.
inline Problem check_record_decoders(Bytes input) {
  std::optional<uint64_t> varint;
  std::optional<IVec> ivec;
  std::optional<Data> data;
  std::optional<Node> node;
  std::optional<Link> link;
  std::optional<Meta> meta;
  if (auto p = check_decoder("varint", input, varint)) return p;
  if (auto p = check_decoder("IVec", input, ivec)) return p;
  if (auto p = check_decoder("Data", input, data)) return p;
  if (auto p = check_decoder("Node", input, node)) return p;
  if (auto p = check_decoder("Link", input, link)) return p;
  if (auto p = check_decoder("Meta", input, meta)) return p;
  if (node) return check_node_operations(*node);
  return std::nullopt;
}

}  // namespace vellum::fuzz
