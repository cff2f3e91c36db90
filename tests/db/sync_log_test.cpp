// The sync log: newest first, damaged entries left out, trimmed to 100.
#include "db/sync_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "db/library_fixture.hpp"

namespace mq::db::testing {
namespace {

// Runs the sync log's add, read, trim and clear paths against each store kind, and the failing
// trim against the in-memory store only. Tests seed entries with put_log, which writes through
// put_raw and so fixes the key and timestamp that add_sync_log would pick itself. They then read
// back through ids(), which sees just the entries get_sync_logs can parse, or through scan_keys,
// which sees damaged ones too. The notices' marks count runs on through a test, so later
// expectations include earlier announcements.
template <class Store>
class SyncLogTest : public LibraryTest<Store> {
 protected:
  void put_log(const std::string& key, std::int64_t timestamp) {
    records::SyncLog log;
    log.id = key;
    log.timestamp = timestamp;
    log.action = "push";
    log.status = "success";
    log.message = "m";
    ASSERT_TRUE(this->db->put_raw(key, records::write_json(log)).has_value());
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    const auto logs = this->db->get_sync_logs();
    EXPECT_TRUE(logs.has_value());
    for (const auto& log : *logs) out.push_back(log.id);
    return out;
  }
};
TYPED_TEST_SUITE(SyncLogTest, Stores);

TYPED_TEST(SyncLogTest, AddStoresTheEntryUnderItsId) {
  records::SyncLogDetails details{.created = 1, .updated = 2, .deleted = 3, .failed = 4, .conflicts = {}};
  const auto before_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto added = this->db->add_sync_log("push", "success", "done", details);
  ASSERT_TRUE(added.has_value()) << added.error().to_string();
  EXPECT_TRUE(added->id.starts_with("sync_log_"));
  // The prefix takes 9 characters, which leaves 36 for the part that makes the id unique.
  EXPECT_EQ(added->id.size(), 45u);
  EXPECT_GE(added->timestamp, before_ms);
  // Thirteen digits means milliseconds; a present-day time in seconds would have ten.
  EXPECT_EQ(std::to_string(added->timestamp).size(), 13u);
  EXPECT_EQ(added->details, details);
  EXPECT_EQ(this->db->get_raw(added->id).value(), records::write_json(*added));
  EXPECT_EQ(this->notices().marks, 0);

  auto bare = this->db->add_sync_log("pull", "error", "failed", std::nullopt);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->details, std::nullopt);
  EXPECT_EQ(this->db->get_sync_logs().value().size(), 2u);
}

TYPED_TEST(SyncLogTest, ReadingIsNewestFirstAndSkipsDamagedEntries) {
  this->put_log("sync_log_c", 20);
  this->put_log("sync_log_a", 10);
  this->put_log("sync_log_d", 10);
  this->put_log("sync_log_b", 30);
  // One entry is valid JSON without the other members, the next is no JSON at all; neither makes
  // the read fail.
  ASSERT_TRUE(this->db->put_raw("sync_log_e", R"({"id":"sync_log_e"})").has_value());
  ASSERT_TRUE(this->db->put_raw("sync_log_f", "not json").has_value());
  EXPECT_EQ(this->ids(), (std::vector<std::string>{"sync_log_b", "sync_log_c", "sync_log_a", "sync_log_d"}));
}

TYPED_TEST(SyncLogTest, TheHundredAndFirstEntryRemovesTheOldest) {
  // Keys fall as timestamps rise: sync_log_099 holds 1000 and sync_log_001 holds 1098. A trim that
  // went by key order would therefore remove the wrong entry.
  for (int i = 0; i < 99; ++i) this->put_log(fmt::format("sync_log_{:03}", 99 - i), 1000 + i);
  ASSERT_TRUE(this->db->put_raw("sync_log_zz_damaged", "{").has_value());
  ASSERT_TRUE(this->db->add_sync_log("push", "success", "100th", std::nullopt).has_value());
  // The store now holds 101 keys, but the damaged one does not count towards the limit, so nothing
  // is trimmed or announced.
  EXPECT_EQ(this->ids().size(), 100u);
  EXPECT_EQ(this->notices().marks, 0);

  ASSERT_TRUE(this->db->add_sync_log("push", "success", "101st", std::nullopt).has_value());
  const auto ids = this->ids();
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_FALSE(this->exists("sync_log_099"));  // timestamp 1000, the oldest
  EXPECT_TRUE(this->exists("sync_log_098"));
  EXPECT_TRUE(this->exists("sync_log_zz_damaged"));
  EXPECT_EQ(this->notices().marks, 1);
}

TYPED_TEST(SyncLogTest, ClearRemovesEveryEntryAndAnnouncesEvenWhenEmpty) {
  ASSERT_TRUE(this->db->clear_sync_logs().has_value());
  EXPECT_EQ(this->notices().marks, 1);
  this->put_log("sync_log_a", 1);
  ASSERT_TRUE(this->db->put_raw("sync_log_b", "{").has_value());
  ASSERT_TRUE(this->db->clear_sync_logs().has_value());
  // Scans keys because ids() would leave out a damaged entry that had survived.
  EXPECT_TRUE(this->db->scan_keys(keys::kSyncLogPrefix, kScanAll).value().empty());
  EXPECT_EQ(this->notices().marks, 2);
}

using SyncLogFailureTest = LibraryTest<MemoryStore>;

TEST_F(SyncLogFailureTest, AFailedTrimKeepsTheNewEntry) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(db->add_sync_log("push", "success", "m", std::nullopt).has_value());
  faults->fail_remove = true;
  auto added = db->add_sync_log("push", "success", "new", std::nullopt);
  // The entry is written before the trim, so an error here does not mean that the add was undone:
  // 101 keys remain.
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().to_string(), kInjectedText);
  EXPECT_EQ(db->scan_keys(keys::kSyncLogPrefix, kScanAll).value().size(), 101u);
}

}  // namespace
}  // namespace mq::db::testing
