// The handle, its user id and the raw key primitives, on every store.
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/log.hpp"
#include "db/support.hpp"

namespace mq::db {
namespace {

using testing::DatabaseTest;
using testing::FaultyDatabaseTest;

// Runs the tests of the handle once for each store type in the list, so key order, limits and text
// repair must come out the same on all of them.
template <class Store>
class HandleTest : public DatabaseTest<Store> {};
TYPED_TEST_SUITE(HandleTest, testing::Stores);

TYPED_TEST(HandleTest, FreshHandleState) {
  EXPECT_EQ(this->db->get_user_id(), "local");
  EXPECT_FALSE(this->db->clipboard_index().is_ready());
  this->db->set_user_id("github");
  EXPECT_EQ(this->db->get_user_id(), "github");
}

// The keys go in out of order and include close neighbours of the prefix. In byte order "group_ic"
// sorts just before "group_id_" and the "group_root_id_" keys after it, so a scan that starts too
// early or stops too late would show in the result.
TYPED_TEST(HandleTest, ScanKeysListsOnePrefixInByteOrder) {
  for (const char* key : {"group_id_b", "group_root_id_local", "group_id_a", "group_id_c", "snippet_id_a",
                          "group_root_id_github", "group_ic"}) {
    this->put(key, "{}");
  }
  EXPECT_EQ(*this->db->scan_keys("group_id_", kScanAll),
            (std::vector<std::string>{"group_id_a", "group_id_b", "group_id_c"}));
  EXPECT_EQ(*this->db->scan_keys("group_root_id_", kScanAll),
            (std::vector<std::string>{"group_root_id_github", "group_root_id_local"}));
  // The limit counts keys from the start of the order, and 0 means none, not unlimited; kScanAll
  // is the value for that.
  EXPECT_EQ(*this->db->scan_keys("group_id_", 2), (std::vector<std::string>{"group_id_a", "group_id_b"}));
  EXPECT_EQ(*this->db->scan_keys("group_id_", 0), std::vector<std::string>{});
  EXPECT_EQ(*this->db->scan_keys("file_id_", kScanAll), std::vector<std::string>{});
}

TYPED_TEST(HandleTest, KeysAndValuesThatAreNotUtf8ReadWithReplacements) {
  // The byte 0xFF cannot occur in UTF-8, so it is listed as U+FFFD, written EF BF BD. The listed
  // key then differs from the stored one and cannot be used to read the record back.
  this->put("group_id_\xff\x61", "v");
  this->put("k", "caf\xc3\xa9 \xe2\x82 end");  // a truncated three-byte sequence
  EXPECT_EQ(*this->db->scan_keys("group_id_", kScanAll), std::vector<std::string>{"group_id_\xEF\xBF\xBD"
                                                                                   "a"});
  // The two bytes of the cut-off sequence become one replacement together, while the valid é
  // before them is kept.
  EXPECT_EQ(this->raw("k"), "caf\xc3\xa9 \xEF\xBF\xBD end");
}

TYPED_TEST(HandleTest, RawValuesRoundTrip) {
  EXPECT_EQ(this->raw("k"), std::nullopt);
  this->put("k", "first");
  this->put("k", "second");
  EXPECT_EQ(this->raw("k"), "second");
  this->put("empty", "");
  // An empty value counts as present and must not read like a missing key.
  EXPECT_EQ(this->raw("empty"), "");
}

TYPED_TEST(HandleTest, UserIdIsSafeAcrossThreads) {
  std::thread writer([&] {
    // The two ids have different lengths, so a torn read would show up as a text that is none of
    // the three allowed. "local" is allowed because the reader may run before the first write.
    for (int i = 0; i < 2000; ++i) this->db->set_user_id(i % 2 ? "github" : "gitee");
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string id = this->db->get_user_id();
    ASSERT_TRUE(id == "local" || id == "github" || id == "gitee") << id;
  }
  writer.join();
}

TEST(DatabaseOpenTest, OpensAFolderAndLogsTheClipboardIndex) {
  vellum::testing::TempDir dir;
  base::log::ScopedCapture capture;
  auto db = Database::open(dir.path() / "store",
                           std::make_shared<platform::DataProtection>(dir.path() / "secret.key"));
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[Database] Clipboard index initialized (in-memory)"));
  EXPECT_EQ((*db)->get_user_id(), "local");
  // Opening reads no settings and makes no root group.
  EXPECT_EQ(*(*db)->scan_keys("", kScanAll), std::vector<std::string>{});
}

TEST_F(FaultyDatabaseTest, StoreFailuresBecomeDatabaseErrors) {
  faults->fail_insert = true;
  auto put = db->put_raw("k", "v");
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().kind(), DbError::Kind::Vellum);
  EXPECT_EQ(put.error().to_string(), testing::kInjectedText);

  faults->fail_get = true;
  EXPECT_EQ(db->get_raw("k").error().to_string(), testing::kInjectedText);
}

TEST_F(FaultyDatabaseTest, AFailingScanStepDiscardsWhatWasCollected) {
  for (const char* key : {"group_id_a", "group_id_b", "group_id_c"}) ASSERT_TRUE(db->put_raw(key, "{}").has_value());
  // Two steps succeed and the third fails. The caller must get the error, not the two keys already
  // read, which would look like a complete list.
  faults->scan_steps_before_failure = 2;
  auto keys = db->scan_keys("group_id_", kScanAll);
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error().to_string(), testing::kInjectedText);
}

// The damage watch hands the first Corruption of any operation on once,
// whichever operation meets it; other failures are not damage.
TEST_F(FaultyDatabaseTest, TheFirstDamageAnOperationMeetsIsHandedOnOnce) {
  ASSERT_TRUE(db->put_raw("group_id_a", "{}").has_value());
  std::vector<std::string> told;
  db->damage_watch().set_handler([&](const vellum::StoreError& first) { told.push_back(first.to_string()); });
  faults->fail_get = true;
  EXPECT_FALSE(db->get_raw("group_id_a"));
  EXPECT_TRUE(told.empty()) << "an input/output error is not damage";

  // From here on the injected failures are reported as corruption instead of input/output errors.
  faults->as_damage = true;
  struct Step {
    const char* name;
    std::function<bool()> fails;
  };
  // Each step switches on the fault it needs when it runs, and the faults stay on. The read comes
  // first and relies on fail_get, which is already set.
  const std::vector<Step> steps = {
      {"read", [&] { return !db->get_raw("group_id_a"); }},
      {"scan step",
       [&] {
         faults->scan_steps_before_failure = 0;
         return !db->scan_keys("group_id_", kScanAll);
       }},
      {"write",
       [&] {
         faults->fail_insert = true;
         return !db->put_raw("group_id_b", "{}");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_TRUE(step.fails()) << "the operation keeps its error";
  }
  // Three operations met damage but the handler was told once, of the first. The others still
  // returned their own errors to the caller.
  EXPECT_EQ(told, std::vector<std::string>{vellum::StoreError::corruption().to_string()});
}

TEST_F(FaultyDatabaseTest, DamageMetBeforeTheHandlerIsSetIsHandedOnWhenItIs) {
  faults->as_damage = true;
  faults->fail_get = true;
  EXPECT_FALSE(db->get_raw("group_id_a"));
  int told = 0;
  db->damage_watch().set_handler([&](const vellum::StoreError&) { ++told; });
  // The damage seen earlier was kept and is delivered during set_handler itself, with no further
  // operation needed. It also uses up the single notice, so the next failing read adds nothing.
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(db->get_raw("group_id_a"));
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace mq::db
