// libFuzzer entry: salvage of a small store damaged by the input's script.
#include <cstdio>
#include <cstdlib>

#include "fuzz/salvage_damage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vellum::fuzz::SampleStore store;
  if (auto problem = vellum::fuzz::check_salvage(store, vellum::Bytes(data, size))) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
