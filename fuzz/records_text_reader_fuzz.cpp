// libFuzzer entry: the JSON text reader, generic and record readers alike.
#include <cstdio>
#include <cstdlib>

#include "fuzz/records_text_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto problem = mq::records::fuzz::check_text_reader(in)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
