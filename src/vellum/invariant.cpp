/*
 * Reports a broken invariant to the log and to stderr, then aborts, so the caller never continues.
 */
#include "vellum/invariant.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"

namespace vellum {

void invariant_failure(std::string_view text, const char* file, int line) {
  MQ_ERROR("vellum", "invariant violated at {}:{}: {}", file, line, text);
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "vellum: invariant violated at %s:%d: %.*s\n", file, line,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace vellum
