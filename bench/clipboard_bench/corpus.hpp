// The clipboard_bench corpus: a seeded clipboard history of the kinds people
// copy (prose, URLs, code, Chinese text, hashes, images with and without
// notes) and the queries run against it, the same for every engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/clipboard.hpp"

namespace cbench {

// `count` items, oldest first, created one second apart.
std::vector<mq::records::ClipboardItem> make_items(std::size_t count, std::uint64_t seed);

// What the user types into the search box.
struct Queries {
  std::vector<std::string> one_char;    // "e", "中"
  std::vector<std::string> two_chars;   // "th", "中文"
  std::vector<std::string> three_plus;  // "ent", "https", "4f3a"
  std::vector<std::string> multi;       // "zarim velo", "com 文"
};
Queries make_queries(std::size_t per_kind, std::uint64_t seed);

// A new item to insert, unlike any in the corpus.
mq::records::ClipboardItem fresh_item(std::size_t n, std::uint64_t seed);

}  // namespace cbench
