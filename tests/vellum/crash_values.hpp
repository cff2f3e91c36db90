// The values the crash test's child writes: most small, every 97th large
// enough for a blob file.
#pragma once

#include <cstdint>
#include <string>

namespace vellum::testing {

inline std::string crash_value(uint64_t n) {
  const size_t len = n % 97 == 0 ? 150'000 : 20 + n % 300;
  return std::string(len, static_cast<char>('a' + n % 26));
}

}  // namespace vellum::testing
