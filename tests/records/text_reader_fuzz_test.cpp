// Seeded, bounded fuzzing of the text reader with the checks of the libFuzzer
// target (fuzz/records_text_reading.hpp); the sanitizer builds run it too.
#include <gtest/gtest.h>

#include "fuzz/records_text_reading.hpp"
#include "generators.hpp"

namespace mq::records {
namespace {

using fixtures::Generator;

// Returns 86 valid starting texts: six fixed ones and four generated records in each of 20 rounds.
// The fixed ones cover escapes, a surrogate pair, a repeated key, nested arrays and
// 18446744073709551616, one past the largest u64.
std::vector<std::string> seed_documents(Generator& gen) {
  std::vector<std::string> docs = {
      R"({"a":[1,-2.5e-3,true,false,null,"x\u00e9\n"],"b":{"c":{}}})",
      R"(["a",null,"1",0,"k",1,[["x",[]]],{}])",
      R"({"id":"1","format":{"rgb":null},"createTime":"2024-05-01T10:00:00.5+02:00","width":0})",
      R"({"snippet_usage":{"a":1,"a":2},"structured_data":[[[]]],"confidence":1e16})",
      R"("\ud83d\ude00\\\/\b\f\r\t")",
      "18446744073709551616",
  };
  for (int i = 0; i < 20; ++i) {
    docs.push_back(write_json(gen.settings()));
    docs.push_back(write_pretty_json(gen.item()));
    docs.push_back(write_json(gen.stats()));
    docs.push_back(write_json(gen.group()));
  }
  return docs;
}

// Applies one to four random edits in a row, each to the result of the one before, so the text may
// become empty or be nested more than once.
std::string mutate(Generator& gen, std::string doc) {
  static const std::string_view alphabet = "{}[],:\"\\ntfu0123456789-+eE. \t\r\n\x00\x01\x7f\xc3\xa9\xed\xff";
  for (std::uint64_t n = 1 + gen.below(4); n > 0; --n) {
    // The position may equal the length, which allows edits at the very end. It never exceeds it,
    // since insert, erase and substr would throw.
    const std::size_t at = doc.empty() ? 0 : gen.below(doc.size() + 1);
    switch (gen.below(6)) {
      case 0:  // replace a byte
        // At the end there is no byte to replace, so the round changes nothing.
        if (at < doc.size()) doc[at] = alphabet[gen.below(alphabet.size())];
        break;
      case 1:  // insert a byte
        doc.insert(at, 1, alphabet[gen.below(alphabet.size())]);
        break;
      case 2:  // drop a range
        doc.erase(at, gen.below(8));
        break;
      case 3:  // repeat a range
        doc.insert(at, doc.substr(at, gen.below(16)));
        break;
      case 4:  // cut the end
        doc.resize(at);
        break;
      default: {  // nest deeply
        // Adds 100 to 159 balanced levels around the text, so the result stays well formed if it
        // was so before.
        const std::size_t levels = 100 + gen.below(60);
        doc = std::string(levels, '[') + doc + std::string(levels, ']');
      }
    }
  }
  return doc;
}

void check_input(std::string_view in) {
  const auto problem = fuzz::check_text_reader(in);
  EXPECT_FALSE(problem) << *problem;
}

// The fixed generator seed makes each run try the same inputs, so a failure can be repeated.
TEST(TextReaderFuzzTest, MutatedDocuments) {
  Generator gen(7);
  const std::vector<std::string> seeds = seed_documents(gen);
  for (int i = 0; i < 20000; ++i) {
    const std::string in = mutate(gen, seeds[gen.below(seeds.size())]);
    SCOPED_TRACE(in);
    check_input(in);
    // Stops at the first bad input, which the trace above prints, instead of flooding the log with
    // later ones.
    if (HasFailure()) return;
  }
}

TEST(TextReaderFuzzTest, RandomBytesAndDeepNesting) {
  Generator gen(11);
  for (int i = 0; i < 5000; ++i) {
    std::string in(gen.below(64), '\0');
    for (char& c : in) c = static_cast<char>(gen.below(256));
    SCOPED_TRACE(in);
    check_input(in);
    if (HasFailure()) return;
  }
  // None of these openers is ever closed. With 100,000 repeats, a reader that recursed for each
  // level without a limit would exhaust the stack.
  for (const char* open : {"[", "{\"a\":", "[{\"a\":[", " [ "}) {
    std::string in;
    for (int i = 0; i < 100'000; ++i) in += open;
    check_input(in);
  }
}

}  // namespace
}  // namespace mq::records
