// Record decoders on random and mutated bytes, for a bounded time: the
// in-suite counterpart of the libFuzzer target, with the same checks.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "fuzz/record_decoding.hpp"

namespace vellum {
namespace {

using ByteVec = std::vector<uint8_t>;

template <class T>
ByteVec encode(const T& value) {
  ByteVec buf(serialized_size(value));
  MutBytes out(buf);
  serialize_into(value, out);
  return buf;
}

// Valid records to mutate: most mutations of these get past the first bytes
// and exercise the deeper parts of each decoder.
std::vector<ByteVec> seed_records() {
  Node leaf;
  leaf.prefix_len = 2;
  leaf.next = 9;
  leaf.lo = IVec("pan");
  leaf.hi = IVec("pat");
  leaf.data = Leaf{{IVec("n"), IVec("ncake"), IVec("nda"), IVec("nel")},
                   {IVec("1"), IVec(std::string(30, 'v')), IVec(), IVec("4")}};
  Node index;
  index.merging_child = 70000;
  index.data = Index{{IVec(), IVec("m"), IVec("t")}, {2, 300, 1ull << 40}};
  Meta meta;
  meta.inner.emplace(IVec("__vellum__default"), 3);
  meta.inner.emplace(IVec("other"), 2288);
  return {
      encode(leaf),
      encode(index),
      encode(Data(leaf.data)),
      encode(Link::set(IVec("key"), IVec(std::string(40, 'x')))),
      encode(Link::del(IVec("k"))),
      encode(Link::parent_merge_intention(67824)),
      encode(meta),
      encode(uint64_t{1} << 60),
  };
}

ByteVec mutate(ByteVec bytes, std::mt19937_64& rng) {
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    const size_t at = bytes.empty() ? 0 : rng() % bytes.size();
    switch (rng() % 5) {
      case 0:
        if (!bytes.empty()) bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!bytes.empty()) bytes[at] = static_cast<uint8_t>(rng());
        break;
      case 2:
        bytes.resize(at);
        break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng()));
        break;
      default:
        if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at));
        break;
    }
  }
  return bytes;
}

TEST(DecodeRobustness, RandomAndMutatedBytesNeverBreakADecoder) {
  constexpr uint64_t kSeed = 0x5eed'c0de;
  constexpr auto kBudget = std::chrono::seconds(2);
  std::mt19937_64 rng(kSeed);
  const std::vector<ByteVec> seeds = seed_records();
  for (const ByteVec& seed : seeds) {
    ASSERT_EQ(fuzz::check_record_decoders(seed), std::nullopt);
  }

  const auto deadline = std::chrono::steady_clock::now() + kBudget;
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 256; ++i, ++runs) {
      ByteVec input;
      if (rng() % 4 == 0) {
        input.resize(rng() % 48);
        for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
      } else {
        input = mutate(seeds[rng() % seeds.size()], rng);
      }
      const auto problem = fuzz::check_record_decoders(input);
      ASSERT_EQ(problem, std::nullopt) << "seed " << kSeed << ", run " << runs
                                       << ", input " << testing::PrintToString(input);
    }
  }
  RecordProperty("runs", static_cast<int>(runs));
}

}  // namespace
}  // namespace vellum
