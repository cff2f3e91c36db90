/*
 * Checks the byte string IVec in its inline and shared forms: which form a value takes, that equal
 * bytes compare and print alike in either, and that order is by unsigned bytes. Other tests
 * compare data pointers to show that copies and subslices share one buffer, and copy from several
 * threads at once.
 */
#include "vellum/ivec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vellum {
namespace {

IVec bytes_of_len(size_t n, uint8_t fill = 7) { return IVec(std::vector<uint8_t>(n, fill)); }

TEST(IVec, FormDependsOnLengthOnly) {
  EXPECT_TRUE(bytes_of_len(0).is_inline());
  EXPECT_TRUE(bytes_of_len(22).is_inline());
  EXPECT_FALSE(bytes_of_len(23).is_inline());
  // from_slice gives the shared form even for two bytes. The next test uses this to get two forms
  // of one content.
  EXPECT_FALSE(IVec::from_slice(IVec::as_bytes("ab")).is_inline());
}

TEST(IVec, FormsAreIndistinguishableByContent) {
  const std::string text(22, 'k');
  const IVec inl(text);
  const IVec shared = IVec::from_slice(IVec::as_bytes(text));
  EXPECT_EQ(inl, shared);
  EXPECT_EQ(inl <=> shared, std::strong_ordering::equal);
  EXPECT_EQ(debug_string(inl), debug_string(shared));
}

TEST(IVec, OrderIsUnsignedLexicographicShorterFirst) {
  const IVec empty, ab("ab"), abc("abc"), ff(std::string("\xff")), zero(std::string("\x00", 1));
  EXPECT_LT(empty, zero);
  EXPECT_LT(ab, abc);
  EXPECT_LT(abc, ff);
  EXPECT_LT(IVec(std::string(30, 'a')), IVec(std::string(30, 'a') + "b"));
  EXPECT_GT(IVec(std::string("\xff")), IVec(std::string("\xfe\xff\xff")));

  // Against the byte-by-byte definition: long common prefixes, differences
  // in and across 8-byte words, bytes with the high bit set.
  std::mt19937 rng(11);
  const uint8_t alphabet[] = {0x00, 0x01, 0x7f, 0x80, 0xff};
  const auto random_bytes = [&] {
    std::vector<uint8_t> out(rng() % 41);
    // About four bytes in five are plain zeros and the rest come from the whole alphabet. Random
    // pairs therefore often share a long prefix, which fully random bytes would rarely do.
    for (auto& byte : out) byte = alphabet[rng() % 5 == 0 ? rng() % 5 : 0];
    return out;
  };
  for (int i = 0; i < 20000; ++i) {
    const auto a = random_bytes(), b = random_bytes();
    const auto expected = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
    ASSERT_EQ(IVec::compare(a, b), expected) << debug_string(Bytes(a)) << " " << debug_string(Bytes(b));
  }
}

TEST(IVec, DebugListsDecimalBytes) {
  EXPECT_EQ(debug_string(IVec("hi")), "[104, 105]");
  EXPECT_EQ(debug_string(IVec()), "[]");
  EXPECT_EQ(debug_string(IVec(std::string("\xff\x00", 2))), "[255, 0]");
}

TEST(IVec, CopiesShareTheBufferAndSurviveTheOriginal) {
  IVec copy;
  const uint8_t* data = nullptr;
  {
    IVec original = bytes_of_len(100, 3);
    copy = original;
    // Remembers the address so that the check after the scope can show the copy still uses the
    // same buffer, not a duplicate of it.
    data = original.data();
  }
  EXPECT_EQ(copy.data(), data);
  EXPECT_EQ(copy, bytes_of_len(100, 3));
}

TEST(IVec, SubsliceViewsPartOfTheBuffer) {
  const IVec base(std::string("0123456789abcdefghijklmnopqrstuvwxyz"));
  const IVec mid = IVec::subslice(base, 10, 5);
  EXPECT_EQ(mid.as_string_view(), "abcde");
  // Five bytes would fit inline, but the subslice points into the base's buffer at offset 10.
  EXPECT_EQ(mid.data(), base.data() + 10);
  // The offset counts from the start of mid, not of base.
  EXPECT_EQ(IVec::subslice(mid, 1, 2).as_string_view(), "bc");
  EXPECT_EQ(mid, IVec("abcde"));
}

// Each round copies, moves and drops, so a count that is off would free the buffer early or leak
// it. The final comparison reads the buffer after all the threads are done.
TEST(IVec, ConcurrentCopiesAndDropsBalanceTheCount) {
  const IVec shared = bytes_of_len(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        IVec a = shared;
        IVec b = std::move(a);
        ASSERT_EQ(b.size(), 64u);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, bytes_of_len(64));
}

}  // namespace
}  // namespace vellum
