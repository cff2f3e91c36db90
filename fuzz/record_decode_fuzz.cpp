// libFuzzer entry: every record decoder over the same input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/record_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto problem = vellum::fuzz::check_record_decoders(vellum::Bytes(data, size))) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
