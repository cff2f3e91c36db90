// Pixel numbers from the 64-bit floats of capture geometry (logical =
// physical / scale): truncated toward zero and held to the type's range; a
// not-a-number value becomes 0.
//
// Thread-safety: plain functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mq::capture {

template <class Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);  // truncates toward zero
}

inline std::int32_t to_i32(double value) { return saturate<std::int32_t>(value); }
inline std::uint32_t to_u32(double value) { return saturate<std::uint32_t>(value); }

}  // namespace mq::capture
