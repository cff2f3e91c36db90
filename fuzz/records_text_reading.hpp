// What the JSON text reader promises on arbitrary input, checked in one place
// for the libFuzzer target (fuzz/records_text_reader_fuzz.cpp) and for the
// bounded random test of the test suite
// (tests/records/text_reader_fuzz_test.cpp):
//   - the result is a value or a failure with a position inside the input,
//     never a crash, a hang or unbounded recursion;
//   - it accepts exactly what nlohmann's parser accepts, except that it
//     refuses nesting past 127 levels and numbers too large for a double
//     (inputs holding a NUL byte, which nlohmann takes for their end, are
//     not compared);
//   - what reads, generic value or record, writes back to a text that reads
//     as the same thing and writes to the same bytes again.
#pragma once

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/fixtures.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"

namespace mq::records::fuzz {

using Problem = std::optional<std::string>;

template <class R>
Problem check_record(const char* name, std::string_view in) {
  auto r = read_json<R>(in);
  if (!r) {
    if (!r.error().position()) return fmt::format("{}: failure without position: {}", name, r.error().message());
    return std::nullopt;
  }
  const std::string written = write_json(*r);
  auto again = read_json<R>(written);
  if (!again) return fmt::format("{}: own text does not read: {}\n{}", name, again.error().to_string(), written);
  if (!(*again == *r)) return fmt::format("{}: reads back different\n{}", name, written);
  if (write_json(*again) != written) return fmt::format("{}: writes differently the second time", name);
  return std::nullopt;
}

inline Problem check_text_reader(std::string_view in) {
  auto v = read_json<Value>(in);
  // nlohmann takes a NUL byte for the end of the input: no oracle then.
  const bool comparable = in.find('\0') == std::string_view::npos;
  const bool oracle = comparable && nlohmann::json::accept(in);
  if (v) {
    if (comparable && !oracle) return std::string("read what nlohmann refuses");
    const std::string written = write_json(*v);
    auto again = read_json<Value>(written);
    if (!again) return fmt::format("own text does not read: {}\n{}", again.error().to_string(), written);
    if (*again != *v) return fmt::format("reads back different\n{}", written);
    if (write_json(*again) != written) return std::string("writes differently the second time");
  } else {
    const auto& e = v.error();
    if (!e.position() || e.position()->line < 1 || e.position()->column > in.size()) {
      return fmt::format("bad position: {}", e.to_string());
    }
    if (oracle && e.message() != "recursion limit exceeded" && e.message() != "number out of range") {
      return fmt::format("refused what nlohmann reads: {}", e.to_string());
    }
  }
  for (Problem p : {check_record<fixtures::Settings>("Settings", in), check_record<fixtures::Item>("Item", in),
                    check_record<fixtures::Stats>("Stats", in), check_record<Group>("Group", in)}) {
    if (p) return p;
  }
  return std::nullopt;
}

}  // namespace mq::records::fuzz
