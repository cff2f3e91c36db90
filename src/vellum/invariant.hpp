// VELLUM_CHECK: internal invariants, states that no input can produce. A
// violation stops the process with a fixed text; data read from disk must
// never reach one of these (it becomes a Corruption error instead).
// VELLUM_CHECKF formats its text (fmt syntax) only when the check fails.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace vellum {

[[noreturn]] void invariant_failure(std::string_view text, const char* file, int line);

}  // namespace vellum

#define VELLUM_CHECK(cond, text)                                      \
  do {                                                                \
    if (!(cond)) [[unlikely]]                                         \
      ::vellum::invariant_failure((text), __FILE__, __LINE__);        \
  } while (0)

#define VELLUM_CHECKF(cond, ...)                                                       \
  do {                                                                                 \
    if (!(cond)) [[unlikely]]                                                          \
      ::vellum::invariant_failure(::fmt::format(__VA_ARGS__), __FILE__, __LINE__);     \
  } while (0)
