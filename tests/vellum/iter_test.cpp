// Prefix scans of the real store, over trees of many leaves.
#include "vellum/iter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

using Key = std::string;

// The path is fixed, so two opens over the same Fs meet the same store, while a new MemoryFs gives
// a new one.
StoreConfig settings(std::shared_ptr<fs::Fs> fs) {
  StoreConfig config;
  config.edit().fs = std::move(fs);
  config.edit().path = "/store";
  return config;
}

Db open(std::shared_ptr<fs::Fs> fs) { return settings(std::move(fs)).open().value(); }

// Collects keys until next() gives an empty optional, which is the normal end. On an error it
// marks the test failed and returns the keys read so far. The keys are copied, so they do not
// depend on the entry that next() returned.
std::vector<Key> drain(Iter& it) {
  std::vector<Key> keys;
  for (;;) {
    auto step = it.next();
    EXPECT_TRUE(step) << step.error().to_string();
    if (!step || !*step) return keys;
    keys.emplace_back((*step)->first.as_string_view());
  }
}

TEST(PrefixBounds, UpperBoundOfAPrefix) {
  struct Case {
    Key prefix;
    std::optional<Key> upper;  // none: unbounded
  };
  // The bound drops trailing 0xff bytes and adds one to the last byte left: 61 ff becomes 62, and
  // 00 ff ff becomes 01. If nothing is left, as with ff ff or the empty prefix, no key can be an
  // upper bound.
  const Case cases[] = {
      {"ab", "ac"},
      {"a\xff", "b"},
      {Key("\x00\xff\xff", 3), Key("\x01", 1)},
      {"\xff\xff", std::nullopt},
      {"", std::nullopt},
      {"\xfe\xff", "\xff"},
  };
  for (const Case& c : cases) {
    const Bound upper = prefix_upper_bound(IVec::as_bytes(c.prefix));
    if (c.upper) {
      EXPECT_EQ(upper, Bound::excluded(IVec(*c.upper))) << debug_string(upper);
    } else {
      EXPECT_TRUE(upper.is_unbounded()) << debug_string(upper);
    }
  }
}

// A store filled with a dense set of short keys, next to a plain set of the same keys from which
// the expected listings are computed.
class PrefixScanTest : public ::testing::Test {
 protected:
  PrefixScanTest() {
    // Every key of up to three bytes from these, and the empty key: keys on
    // both sides of every bound, over a few dozen leaves.
    const uint8_t alphabet[] = {0x00, 0x61, 0x62, 0xFE, 0xFF};
    // The sizes add up to 1 + 5 + 25 + 125 = 156 keys.
    keys.insert(Key());
    for (uint8_t a : alphabet) {
      keys.insert(Key(1, static_cast<char>(a)));
      for (uint8_t b : alphabet) {
        // The braces matter: they build a string from the listed characters, where parentheses
        // would mean a count and a fill character.
        keys.insert(Key{static_cast<char>(a), static_cast<char>(b)});
        for (uint8_t c : alphabet) keys.insert(Key{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
    // Each value repeats its key, so a lookup that returns another key's value is noticed.
    for (const Key& k : keys) EXPECT_TRUE(db.insert(k, "v:" + k));
  }

  // Keys in byte order (std::string compares as char; map to unsigned).
  std::vector<Key> expected(const Key& prefix) const {
    std::vector<Key> out;
    for (const Key& k : keys) {
      if (k.starts_with(prefix)) out.push_back(k);
    }
    std::sort(out.begin(), out.end(), [](const Key& a, const Key& b) {
      return IVec(IVec::as_bytes(a)) < IVec(IVec::as_bytes(b));
    });
    return out;
  }

  // Must stay above db, whose initializer uses it; members are initialized in the order of
  // declaration.
  std::shared_ptr<fs::MemoryFs> fs = std::make_shared<fs::MemoryFs>();
  Db db = open(fs);
  std::set<Key> keys;
};

TEST_F(PrefixScanTest, EveryPrefixListsExactlyItsKeysInByteOrder) {
  const Key prefixes[] = {"",          "\xff",         "\xff\xff",          "\xff\xff\xff", "a",    "a\xff", "ab",
                          Key(1, '\0'), Key("\x00\xff", 2), Key("\x00\xff\xff", 3), "\xfe\xff", "abc",  "zz"};
  for (const Key& prefix : prefixes) {
    Iter it = db.scan_prefix(prefix);
    const auto got = drain(it);
    EXPECT_EQ(got, expected(prefix)) << "prefix of " << prefix.size() << " bytes: " << debug_string(IVec(prefix));
    for (const Key& k : got) {
      // A point lookup must agree with the scan for every key listed.
      EXPECT_EQ(db.get(k).value()->as_string_view(), "v:" + k);
    }
  }
}

TEST_F(PrefixScanTest, AnIteratorKeepsTheStoreAliveAfterItsHandlesAreGone) {
  Iter it = db.scan_prefix("a");
  // Reads one entry before the handle goes away, so the scan is already under way and has to
  // continue from the middle.
  auto first = it.next().value();
  ASSERT_TRUE(first.has_value());
  db = Db(nullptr);  // the last tree handle other than the iterator's
  // The iterator still holds the store open, so a second open over the same Fs has to be refused.
  EXPECT_FALSE(settings(fs).open()) << "the store is still open";

  std::vector<Key> got{Key(first->first.as_string_view())};
  for (const Key& k : drain(it)) got.push_back(k);
  EXPECT_EQ(got, expected("a"));
  // Releases the last holder. Only then can the store be opened again, and it must still have its
  // data.
  it = Iter(nullptr);
  Db reopened = open(fs);
  EXPECT_EQ(reopened.get("ab").value()->as_string_view(), "v:ab");
}

TEST(PrefixScan, ACopiedLeafDoesNotSeeLaterWritesButLaterLeavesDo) {
  Db db = open(std::make_shared<fs::MemoryFs>());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(db.insert(fmt::format("k{:03}", i), "v"));
  Iter it = db.scan_prefix("k");
  // The first step loads the first leaf into the iterator. "k0005" sorts between "k000" and
  // "k001", so it belongs to that leaf, while "k0985" falls near the far end.
  EXPECT_EQ((*it.next().value()).first.as_string_view(), "k000");
  ASSERT_TRUE(db.insert("k0005", "v"));  // in the leaf the iterator copied
  ASSERT_TRUE(db.insert("k0985", "v"));  // in a leaf it has yet to reach
  ASSERT_TRUE(db.remove("k001"));       // removed from the copied leaf
  const auto rest = drain(it);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "k0005"), 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "k0985"), 1);
  EXPECT_EQ(rest.front(), "k001") << "an entry removed after its leaf was copied is still returned";
  // Of the 100 original keys "k000" was already taken, which leaves 99 including the removed
  // "k001"; "k0985" adds one.
  EXPECT_EQ(rest.size(), 99u + 1u);
}

TEST(PrefixScan, IteratorsBesideWritersStayAscendingAndMissNoStableKey) {
  Db db = open(std::make_shared<fs::MemoryFs>());
  std::vector<Key> stable;
  for (int i = 0; i < 300; ++i) {
    // Stable keys have even numbers, from 0 to 598. The writer touches only the odd ones in
    // between, so each stable key must show up in every pass.
    stable.push_back(fmt::format("s/{:04}", i * 2));
    ASSERT_TRUE(db.insert(stable.back(), "stable"));
  }
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Splits and merges around the stable keys, until the readers are done.
    for (int round = 0; !done; ++round) {
      for (int i = 0; i < 300; ++i) {
        const Key k = fmt::format("s/{:04}", i * 2 + 1);
        // Even rounds insert all the odd keys and odd rounds remove them, so the leaves keep
        // growing and shrinking beside the readers.
        if (round % 2 == 0) {
          ASSERT_TRUE(db.insert(k, "churn"));
        } else {
          ASSERT_TRUE(db.remove(k));
        }
      }
    }
  });
  for (int pass = 0; pass < 20; ++pass) {
    Iter it = db.scan_prefix("s/");
    const auto got = drain(it);
    // Looks for a neighbouring pair whose left key is greater than or equal to the right one,
    // which catches a repeated key as well as a step backwards.
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end(), std::greater_equal<>()) == got.end())
        << "strictly ascending";
    std::vector<Key> seen_stable;
    // The last digit gives the parity: "s/0004" is stable and "s/0005" is the writer's. The odd
    // keys are left out because their presence depends on timing.
    std::copy_if(got.begin(), got.end(), std::back_inserter(seen_stable),
                 [](const Key& k) { return (k.back() - '0') % 2 == 0; });
    EXPECT_EQ(seen_stable, stable);
  }
  // Must be set before the join, since the writer loops until it sees the flag.
  done = true;
  writer.join();
}

}  // namespace
}  // namespace vellum
