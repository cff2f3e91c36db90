// The sync history's commands as the front end calls them: the newest
// entries first, cut to the limit (50 when none is given), the clear, and
// the store's failure text.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/sync_log.hpp"
#include "db/library_fixture.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using testing::args;

// A reply as one text: the JSON, or "error: " and the error's text.
std::string text(const CommandResult& reply) { return reply ? *reply : "error: " + reply.error(); }

class SyncLogCommandsTest : public db::testing::LibraryTest<db::testing::MemoryStore> {
 protected:
  // Entries "sync_log_<i>" stamped i, so the newest has the highest number.
  void add_logs(int count) {
    for (int i = 1; i <= count; ++i) {
      records::SyncLog log;
      log.id = "sync_log_" + std::to_string(i);
      log.timestamp = i;
      log.action = "push";
      log.status = "success";
      log.message = "m";
      ASSERT_TRUE(db->put_raw(log.id, records::write_json(log)).has_value());
    }
  }
  std::vector<std::string> ids(const std::string& json) {
    const auto reply = get_sync_logs(*db, args(json));
    EXPECT_TRUE(reply.has_value()) << reply.error();
    std::vector<std::string> out;
    if (!reply) return out;
    for (const auto& entry : records::Value::parse(*reply)) out.push_back(entry.at("id").get<std::string>());
    return out;
  }
};

TEST_F(SyncLogCommandsTest, ListsTheNewestFirstCutToTheLimit) {
  add_logs(60);
  const auto all = ids(R"({"limit": 500})");
  ASSERT_EQ(all.size(), 60u);
  EXPECT_EQ(all.front(), "sync_log_60");
  EXPECT_EQ(all.back(), "sync_log_1");
  const auto by_default = ids("{}");
  EXPECT_EQ(by_default, std::vector<std::string>(all.begin(), all.begin() + 50));
  EXPECT_EQ(ids(R"({"limit": null})"), by_default);
  EXPECT_EQ(ids(R"({"limit": 2})"), (std::vector<std::string>{"sync_log_60", "sync_log_59"}));
  EXPECT_TRUE(ids(R"({"limit": 0})").empty());
}

TEST_F(SyncLogCommandsTest, AnEmptyHistoryIsAnEmptyList) {
  EXPECT_EQ(text(get_sync_logs(*db, args("{}"))), "[]");
  EXPECT_EQ(text(clear_sync_logs(*db, args("{}"))), "null");
}

TEST_F(SyncLogCommandsTest, ClearRemovesEveryEntry) {
  add_logs(3);
  EXPECT_EQ(text(clear_sync_logs(*db, args("{}"))), "null");
  EXPECT_TRUE(ids("{}").empty());
}

TEST_F(SyncLogCommandsTest, AddStoresTheEntryAndAnswersIt) {
  const auto plain = add_sync_log(*db, args(R"({"action": "push", "status": "error", "message": "m", "details": null})"));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const auto entry = records::Value::parse(*plain);
  EXPECT_TRUE(entry.at("id").get<std::string>().starts_with("sync_log_"));
  EXPECT_GT(entry.at("timestamp").get<std::int64_t>(), 0);
  EXPECT_TRUE(entry.at("details").is_null());
  const auto detailed = add_sync_log(
      *db, args(R"({"action": "pull", "status": "success", "message": "m",
                   "details": {"created": 1, "updated": 2, "deleted": 3, "failed": 4, "conflicts": []}})"));
  ASSERT_TRUE(detailed.has_value()) << detailed.error();
  const auto stored = db->get_sync_logs().value();
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& log : stored) {
    EXPECT_EQ(records::write_json(log), log.action == "push" ? *plain : *detailed);
  }
  EXPECT_EQ(text(add_sync_log(*db, args(R"({"action": "push", "status": "s"})"))).rfind("error: invalid args `message`", 0), 0u);
}

TEST_F(SyncLogCommandsTest, TheHundredAndFirstEntryPushesOutTheOldest) {
  add_logs(100);
  ASSERT_TRUE(add_sync_log(*db, args(R"({"action": "push", "status": "success", "message": "new"})")).has_value());
  const auto kept = ids(R"({"limit": 500})");
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "sync_log_1"), 0);
}

TEST_F(SyncLogCommandsTest, ABadLimitAndAFailingStoreAreAnsweredWithTheirTexts) {
  EXPECT_EQ(text(get_sync_logs(*db, args(R"({"limit": -1})"))).rfind("error: invalid args `limit` for command `get_sync_logs`", 0),
            0u);
  add_logs(1);
  faults->fail_get = true;
  faults->fail_remove = true;
  EXPECT_EQ(text(get_sync_logs(*db, args("{}"))), "error: " + db::testing::kInjectedText);
  EXPECT_EQ(text(clear_sync_logs(*db, args("{}"))), "error: " + db::testing::kInjectedText);
}

}  // namespace
}  // namespace mq::commands
