// Cache prefetch hints for the store's read and copy paths.
//
// A point read and a node copy walk chains of pointers (page record, node
// lists, out-of-line strings and their shared counts); each hop is a cache
// miss that waits for the one before it. Starting the loads early lets the
// misses overlap. A hint never faults and never changes a result.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>

namespace vellum {

// Starts loading the cache line that holds `address`.
inline void prefetch(const void* address) noexcept {
#if defined(__x86_64__)
  // GCC drops __builtin_prefetch from a loop that does nothing else.
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

// Starts loading every cache line of the `len` bytes at `begin`.
inline void prefetch_bytes(const void* begin, size_t len) noexcept {
  if (len == 0) return;
  constexpr size_t kLine = 64;
  const auto* bytes = static_cast<const char*>(begin);
  for (size_t at = 0; at < len; at += kLine) prefetch(bytes + at);
  prefetch(bytes + len - 1);
}

}  // namespace vellum
