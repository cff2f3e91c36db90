// The store's public operations. Every case runs against each implementation
// of the store, so the in-memory stand-in and the real store cannot drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

struct MemoryStore {
  static Db open() { return memory::open(); }
};

// Each test gets a new fixture object, so `db` is a newly opened store. A `Store` needs only a
// static open() that returns a Db.
template <class Store>
class StoreTest : public ::testing::Test {
 protected:
  Db db = Store::open();

  // The outer result tells of failure, the inner optional of an absent key; only an absent key is
  // meant to read as nullopt.
  std::optional<std::string> get(std::string_view key) {
    auto r = db.get(key);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    if (!*r) return std::nullopt;
    return std::string((*r)->as_string_view());
  }

  // Drains the iterator, whose step is an error, the end or an entry. An error is recorded as a
  // test failure and also ends the loop, so a scan that keeps failing cannot spin.
  std::vector<std::string> keys_with_prefix(Bytes prefix) {
    std::vector<std::string> keys;
    Iter it = db.scan_prefix(prefix);
    while (true) {
      auto step = it.next();
      EXPECT_TRUE(step.has_value());
      if (!step.has_value() || !*step) break;
      keys.emplace_back((*step)->first.as_string_view());
    }
    return keys;
  }
};

// The real store, in a folder of its own on a MemoryFs.
struct FolderStore {
  // Every call creates its own MemoryFs, so tests do not share data despite the fixed path.
  static Db open() {
    StoreConfig config;
    config.edit().fs = std::make_shared<fs::MemoryFs>();
    config.edit().path = "/store";
    return config.open().value();
  }
};

using Stores = ::testing::Types<MemoryStore, FolderStore>;
TYPED_TEST_SUITE(StoreTest, Stores);

TYPED_TEST(StoreTest, InsertReturnsPreviousValue) {
  auto first = this->db.insert("k", "v1");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value());
  auto second = this->db.insert("k", "v2");
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->as_string_view(), "v1");
  EXPECT_EQ(this->get("k"), "v2");
}

TYPED_TEST(StoreTest, RemoveReturnsRemovedValue) {
  EXPECT_FALSE(this->db.remove("absent")->has_value());
  ASSERT_TRUE(this->db.insert("k", "v").has_value());
  auto removed = this->db.remove(IVec("k"));
  ASSERT_TRUE(removed.has_value() && removed->has_value());
  EXPECT_EQ((*removed)->as_string_view(), "v");
  EXPECT_EQ(this->get("k"), std::nullopt);
}

TYPED_TEST(StoreTest, EmptyKeyIsAKey) {
  EXPECT_EQ(this->get(""), std::nullopt);
  ASSERT_TRUE(this->db.insert("", "empty").has_value());
  EXPECT_EQ(this->get(""), "empty");
}

TYPED_TEST(StoreTest, ValuesAtTheInlineBoundary) {
  // The pair straddles the limit: 22 bytes must be stored inline and 23 must not, and the longer
  // value must still read back whole.
  const std::string v22(22, 'x'), v23(23, 'y');
  ASSERT_TRUE(this->db.insert("a", v22).has_value());
  ASSERT_TRUE(this->db.insert("b", v23).has_value());
  EXPECT_TRUE((*this->db.get("a"))->is_inline());
  EXPECT_FALSE((*this->db.get("b"))->is_inline());
  EXPECT_EQ(this->get("b"), v23);
}

TYPED_TEST(StoreTest, ScanPrefixBounds) {
  // Listed in unsigned byte order, so a full scan can be compared with the list itself. The
  // explicit lengths keep the trailing zero bytes, which a plain literal would lose.
  const std::vector<std::string> keys = {
      std::string("\x60\xff", 2), std::string("\x61", 1),         std::string("\x61\x62", 2),
      std::string("\x61\x62\x00", 3), std::string("\x61\x63", 2), std::string("\x61\xff", 2),
      std::string("\x61\xff\x00", 3), std::string("\x62", 1),      std::string("\xff\xff", 2),
      std::string("\xff\xff\xff\x01", 4)};
  for (const auto& k : keys) ASSERT_TRUE(this->db.insert(k, "v").has_value());
  auto scan = [&](std::string prefix) { return this->keys_with_prefix(IVec::as_bytes(prefix)); };
  EXPECT_EQ(scan(""), keys);
  EXPECT_EQ(scan("\x61\x62"), (std::vector<std::string>{keys[2], keys[3]}));
  // The end of this range cannot be found by raising the last byte: after 61 ff comes 62, which
  // must stay out. For ff ff below there is no upper bound at all.
  EXPECT_EQ(scan("\x61\xff"), (std::vector<std::string>{keys[5], keys[6]}));
  EXPECT_EQ(scan("\xff\xff"), (std::vector<std::string>{keys[8], keys[9]}));
  // The bytes 7a 7a fall between keys[7] and keys[8], so the scan must stop at once instead of
  // giving the next larger key.
  EXPECT_EQ(scan("zz"), std::vector<std::string>{});
}

// What every store guarantees an iterator running beside writers. (Whether a
// key written ahead of the position shows up depends on whether the real
// tree's iterator had copied its leaf yet; see the iteration tests.)
TYPED_TEST(StoreTest, IteratorNeverGoesBackAndItsEndIsNotFinal) {
  for (const char* k : {"p1", "p3"}) ASSERT_TRUE(this->db.insert(k, "v").has_value());
  Iter it = this->db.scan_prefix("p");
  EXPECT_EQ((*it.next())->first.as_string_view(), "p1");
  ASSERT_TRUE(this->db.insert("p0", "v").has_value());
  EXPECT_EQ((*it.next())->first.as_string_view(), "p3");
  EXPECT_FALSE(it.next()->has_value());
  ASSERT_TRUE(this->db.insert("p4", "v").has_value());
  EXPECT_EQ((*it.next())->first.as_string_view(), "p4");  // the end is not final
  EXPECT_FALSE(it.next()->has_value());
}

TYPED_TEST(StoreTest, IteratorOutlivesItsTreeHandle) {
  // Once the lambda returns, `other` is gone, and the assignment below replaces the fixture's
  // handle with one to a new store; finding k shows that the iterator still reads the old one.
  Iter it = [&] {
    Db other = this->db;
    EXPECT_TRUE(other.insert("k", "v").has_value());
    return other.scan_prefix("");
  }();
  this->db = TypeParam::open();  // drop the test's own handle too
  auto step = it.next();
  ASSERT_TRUE(step.has_value() && step->has_value());
  EXPECT_EQ((*step)->first.as_string_view(), "k");
}

TYPED_TEST(StoreTest, FlushWithNothingPendingReturnsZero) {
  ASSERT_TRUE(this->db.insert("k", "v").has_value());
  ASSERT_TRUE(this->db.flush().has_value());
  EXPECT_EQ(*this->db.flush(), 0u);
}

TYPED_TEST(StoreTest, ConcurrentWritersAndReaders) {
  constexpr int kThreads = 4, kKeys = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Threads write under separate prefixes, so each can assert what it finds without regard to
    // the others. A failed ASSERT here leaves only that thread's function, and the joins still
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "t" + std::to_string(t) + "/" + std::to_string(i);
        ASSERT_TRUE(this->db.insert(key, key).has_value());
        ASSERT_TRUE(this->db.get(key)->has_value());
        if (i % 3 == 0) {
          ASSERT_TRUE(this->db.remove(key)->has_value());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    const auto keys = this->keys_with_prefix(IVec::as_bytes("t" + std::to_string(t) + "/"));
    // Multiples of 3 from 0 to 499 are removed: (500 + 2) / 3 = 167, leaving 333 keys per thread.
    EXPECT_EQ(keys.size(), static_cast<size_t>(kKeys - (kKeys + 2) / 3));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

}  // namespace
}  // namespace vellum
