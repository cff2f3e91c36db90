// The clipboard history commands as the front end calls them, with a
// recording event sink.
#include "commands/clipboard.hpp"

#include <gtest/gtest.h>

#include "clipboard/clipboard_fixture.hpp"
#include "db/support.hpp"
#include "fakes/recording_events.hpp"
#include "records/kit.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using db::testing::clip;
using records::ClipboardGroup;
using records::ClipboardItem;
using records::CommandArgs;

using testing::args;

// Each TYPED_TEST below runs once per store type in `Stores`. The base depends on the template
// parameter, so its members and these helpers must be reached through `this->`.
template <class Store>
class ClipboardCommandsTest : public db::testing::DatabaseTest<Store> {
 protected:
  // The command's reply, which must be a success.
  std::string ok(CommandResult result) {
    // A failure is recorded but does not end the test; the empty string returned keeps the caller
    // from reading a value that is not there.
    EXPECT_TRUE(result.has_value()) << result.error();
    return result ? *result : std::string();
  }
  // The ids of a reply holding an array of items.
  std::vector<std::string> ids(CommandResult result) {
    auto items = records::read_json<std::vector<ClipboardItem>>(ok(std::move(result)));
    EXPECT_TRUE(items.has_value());
    return items ? db::testing::ids_of(*items) : std::vector<std::string>{};
  }
  // Goes through the command, so the item makes the trip through JSON and has its hash set as a
  // front end's item would.
  void insert(const ClipboardItem& item) {
    ok(insert_clipboard_item(*this->db, args(R"({"item":)" + records::write_json(item) + "}")));
  }
  fakes::RecordingEvents events;
};
TYPED_TEST_SUITE(ClipboardCommandsTest, db::testing::Stores);

TYPED_TEST(ClipboardCommandsTest, ListsPageAndFilterWithTheirDefaults) {
  for (int i = 0; i < 120; ++i) {
    // Id and time rise together from i1000 to i1119, so i1119 is the newest. Groups cycle by i mod
    // 3 and even numbers are favourites, so each pairing of group and favourite comes back every 6
    // items.
    this->insert(clip("i" + std::to_string(1000 + i), "value", i, static_cast<ClipboardGroup>(i % 3), i % 2 == 0,
                      "match " + std::to_string(i)));
  }
  ASSERT_TRUE(this->db->clipboard_index().rebuild(this->db->store()).has_value());
  // 120 items exceed both default limits, 100 for the history and 50 for a search, so the sizes
  // show the defaults. An explicit null counts as a missing key.
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args("{}"))).size(), 100u);
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args(R"({"limit":null,"offset":null,"group":null})"))).size(),
            100u);
  EXPECT_EQ(this->ids(search_clipboard_history(*this->db, args(R"({"query":"match"})"))).size(), 50u);
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args(R"({"limit":2,"offset":1})"))),
            (std::vector<std::string>{"i1118", "i1117"}));
  // Only favourite images (1 mod 3, even) for "image"; "Image" filters no group.
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args(R"({"group":"image","favoritesOnly":true,"limit":2})"))),
            (std::vector<std::string>{"i1118", "i1112"}));
  // Without a group the next favourite is two back, i1116; among images it is six back, i1112.
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args(R"({"group":"Image","favoritesOnly":true,"limit":2})"))),
            (std::vector<std::string>{"i1118", "i1116"}));
  EXPECT_EQ(this->ok(get_clipboard_count(*this->db, args("{}"))), "120");
  // One item in every 6 is a favourite of this group: 120 / 6 = 20.
  EXPECT_EQ(this->ok(get_clipboard_count(*this->db, args(R"({"group":"files","favoritesOnly":true})"))), "20");
  // `all` filters no group, and of the texts `match 0` to `match 119` only the last contains 119.
  EXPECT_EQ(this->ok(get_clipboard_count(*this->db, args(R"({"group":"all","query":"119"})"))), "1");
  EXPECT_EQ(this->ok(get_clipboard_count(*this->db, args(R"({"query":"match"})"))), "120");
}

TYPED_TEST(ClipboardCommandsTest, TheFrontEndsCaptureFlow) {
  // A new value: no duplicate, so it is inserted.
  EXPECT_EQ(this->ok(find_duplicate_clipboard(*this->db, args(R"({"value":"hello"})"))), "null");
  ClipboardItem item = clip("a", "hello");
  // This hash is not kept: the stored item carries the content hash of its value, which the
  // expected item takes on before the comparison below.
  item.hash = "sent by the front end";
  this->insert(item);
  this->insert(clip("b", "other", 5));
  // Copied again: found, then moved to the top.
  item.hash = db::content_hash("hello");
  EXPECT_EQ(this->ok(find_duplicate_clipboard(*this->db, args(R"({"value":"hello"})"))), records::write_json(item));
  EXPECT_EQ(this->ok(update_clipboard_item(*this->db, args(R"({"id":"a","updateTime":true})"))), "null");
  EXPECT_EQ(this->ids(get_clipboard_history(*this->db, args(R"({"offset":0})"))),
            (std::vector<std::string>{"a", "b"}));
}

TYPED_TEST(ClipboardCommandsTest, UpdateAndDeleteByIdAnswerNullForUnknownIds) {
  this->insert(clip("a", "hello"));
  EXPECT_EQ(this->ok(update_clipboard_item(
                *this->db, args(R"({"id":"a","favorite":true,"note":"n","value":"v2","search":"s2"})"))),
            "null");
  const ClipboardItem updated = **this->db->get_clipboard_item("a");
  EXPECT_TRUE(updated.favorite);
  EXPECT_EQ(updated.note, "n");
  EXPECT_EQ(updated.value, "v2");
  EXPECT_EQ(updated.search, "s2");
  // Null means leave alone: the whole item must still equal the one read before.
  EXPECT_EQ(this->ok(update_clipboard_item(*this->db, args(R"({"id":"a","favorite":null,"note":null})"))), "null");
  EXPECT_EQ(**this->db->get_clipboard_item("a"), updated);

  // An unknown id is not an error; the reply is the same null as for a change that was made.
  EXPECT_EQ(this->ok(update_clipboard_item(*this->db, args(R"({"id":"zz","favorite":true})"))), "null");
  EXPECT_EQ(this->ok(delete_clipboard_item(*this->db, args(R"({"id":"zz"})"))), "null");
  EXPECT_EQ(this->ok(delete_clipboard_item(*this->db, args(R"({"id":"a"})"))), "null");
  EXPECT_EQ(*this->db->get_clipboard_item("a"), std::nullopt);
}

TYPED_TEST(ClipboardCommandsTest, ClearAndCleanupAnswerTheirCounts) {
  EXPECT_EQ(this->ok(clear_clipboard_history(*this->db, args("{}"))), "0");
  for (int i = 0; i < 4; ++i) this->insert(clip("i" + std::to_string(i), "v", i));
  // With neither limit given nothing is removed. A maximum of 3 then drops one of the four, and
  // the clear reports the 3 left.
  EXPECT_EQ(this->ok(cleanup_clipboard_history(*this->db, args("{}"))), "0");
  EXPECT_EQ(this->ok(cleanup_clipboard_history(*this->db, args(R"({"maxCount":3,"maxDays":null})"))), "1");
  EXPECT_EQ(this->ok(clear_clipboard_history(*this->db, args("{}"))), "3");
  EXPECT_EQ(this->ok(get_clipboard_count(*this->db, args("{}"))), "0");
}

TYPED_TEST(ClipboardCommandsTest, SettingsAreSavedThenAnnounced) {
  EXPECT_EQ(this->ok(get_clipboard_config(*this->db, args("{}"))),
            db::clipboard_config_response(records::ClipboardConfig{}));
  // The keys stand in the order the commands write them, since the event and the later reply are
  // compared with this text character by character.
  const std::string config =
      R"({"enabled":false,"autoPaste":"double","copyPlain":true,"pastePlain":false,"autoSort":false,)"
      R"("maxCount":10,"duration":0,"position":"center","maxSize":5})";
  EXPECT_EQ(this->ok(set_clipboard_config(*this->db, this->events, args(R"({"config":)" + config + "}"))), "null");
  // The payload is the configuration itself, without the `config` key that wraps it in the
  // request.
  EXPECT_EQ(this->events.events(),
            (std::vector<fakes::RecordingEvents::Event>{{"", "clipboard-config-updated", config}}));  // every window
  EXPECT_EQ(this->ok(get_clipboard_config(*this->db, args("{}"))), config);
}

TYPED_TEST(ClipboardCommandsTest, BadArgumentsFailBeforeAnythingRuns) {
  for (int i = 0; i < 3; ++i) this->insert(clip("i" + std::to_string(i), "v", i));
  struct Case {
    // Only commands taking a database and arguments fit this pointer; set_clipboard_config also
    // needs the event sink, so it is tried separately at the end.
    CommandResult (*command)(db::Database&, const CommandArgs&);
    const char* json;
    const char* error;
  };
  // 4294967296 is 2^32, one more than a u32 holds. A missing required key and a null value give
  // different texts.
  const Case cases[] = {
      {cleanup_clipboard_history, R"({"maxCount":4294967296})",
       "invalid args `maxCount` for command `cleanup_clipboard_history`: invalid value: integer `4294967296`, "
       "expected u32"},
      {cleanup_clipboard_history, R"({"maxDays":-1})",
       "invalid args `maxDays` for command `cleanup_clipboard_history`: invalid value: integer `-1`, expected u32"},
      {get_clipboard_history, R"({"limit":-1})",
       "invalid args `limit` for command `get_clipboard_history`: invalid value: integer `-1`, expected u64"},
      {get_clipboard_history, R"({"group":3})",
       "invalid args `group` for command `get_clipboard_history`: invalid type: integer `3`, expected a string"},
      {search_clipboard_history, "{}",
       "invalid args `query` for command `search_clipboard_history`: command search_clipboard_history missing "
       "required key query"},
      {find_duplicate_clipboard, R"({"value":null})",
       "invalid args `value` for command `find_duplicate_clipboard`: invalid type: null, expected a string"},
      {update_clipboard_item, R"({"id":"i1","favorite":"yes"})",
       "invalid args `favorite` for command `update_clipboard_item`: invalid type: string \"yes\", expected a "
       "boolean"},
      {delete_clipboard_item, "{}",
       "invalid args `id` for command `delete_clipboard_item`: command delete_clipboard_item missing required key id"},
      {insert_clipboard_item, R"({"item":{"id":"x"}})",
       "invalid args `item` for command `insert_clipboard_item`: missing field `type`"},
  };
  for (const Case& c : cases) {
    auto result = c.command(*this->db, args(c.json));
    ASSERT_FALSE(result.has_value()) << c.json;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(this->db->get_clipboard_count(std::nullopt, false, std::nullopt), 3u);
  // The expected item needs its hash filled in, as inserting does. Equality shows that the
  // rejected favourite changed nothing.
  EXPECT_EQ(**this->db->get_clipboard_item("i1"), [] {
    ClipboardItem item = clip("i1", "v", 1);
    item.hash = db::content_hash("v");
    return item;
  }());
  auto config = set_clipboard_config(*this->db, this->events, args(R"({"config":{"maxCount":"x"}})"));
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(this->events.events().empty());
}

// Uses a database whose store is made to fail through the flags in `faults`.
class ClipboardCommandFaultTest : public db::testing::FaultyDatabaseTest {
 protected:
  fakes::RecordingEvents events;
};

TEST_F(ClipboardCommandFaultTest, StoreFailuresAnswerTheStoresText) {
  const std::string io = "IO error: Input/output error (os error 5)";
  // Failing reads are enough for all three commands, the update included, since it has to read the
  // store too.
  faults->fail_get = true;
  EXPECT_EQ(find_duplicate_clipboard(*db, args(R"({"value":"v"})")).error(), io);
  EXPECT_EQ(get_clipboard_config(*db, args("{}")).error(), io);
  EXPECT_EQ(update_clipboard_item(*db, args(R"({"id":"a","favorite":true})")).error(), io);
  faults->fail_insert = true;
  // An empty object passes as a configuration, so this failure comes from the store. The event may
  // only follow a successful save, so none is sent.
  EXPECT_EQ(set_clipboard_config(*db, events, args(R"({"config":{}})")).error(), io);
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace mq::commands
