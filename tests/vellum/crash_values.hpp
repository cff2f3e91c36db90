// The values the crash test's child writes: most small, every 97th large
// enough for a blob file; and those of its rewrite mode.
#pragma once

#include <cstdint>
#include <string>

namespace vellum::testing {

inline std::string crash_value(uint64_t n) {
  const size_t len = n % 97 == 0 ? 150'000 : 20 + n % 300;
  return std::string(len, static_cast<char>('a' + n % 26));
}

// The rewrite mode's keys and values: a few keys of 200 KB each, like
// clipboard images, rewritten round after round.
inline constexpr int kRewriteKeys = 5;
inline constexpr size_t kRewriteLen = 200'000;
inline std::string rewrite_value(uint64_t round, int key) {
  return std::string(kRewriteLen, static_cast<char>('a' + (round * 7 + static_cast<uint64_t>(key)) % 26));
}

}  // namespace vellum::testing
