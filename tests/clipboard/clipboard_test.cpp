// The clipboard item store on every store: the content hash, duplicates,
// writes and their index entries, the settings, failures, and writes racing
// each other.
#include "clipboard/clipboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.hpp"
#include "clipboard/clipboard_fixture.hpp"
#include "clipboard/clipboard_history.hpp"
#include "db/support.hpp"
#include "records/kit.hpp"

namespace mq::db {
namespace {

using namespace testing;
using records::ClipboardConfig;
using records::ClipboardGroup;
using records::ClipboardItem;
using records::ClipboardItemType;

// The failure tests compare with this text for equality, so a prefix or suffix added on the way up
// from the store would fail them.
const std::string kIoText = "IO error: Input/output error (os error 5)";

// The digests are fixed because the hash is part of stored keys, "clipboard_hash:" and then the
// hash: another function would no longer find the entries already on disk. With the end byte,
// "abcdefg" fills exactly one block of 8 bytes, "abcdefgh" starts a second, and "中文" is hashed as
// its 6 UTF-8 bytes.
TEST(ContentHashTest, SipHash13OfTheValueAndAnEndByte) {
  struct Case {
    std::string value, hash;
  };
  const Case cases[] = {
      {"abc", "ef09e0f4895a251d"},
      {"", "30406ea523c53def"},
      {"abcdefg", "2295ef44bd078ae9"},  // the end byte completes the first block
      {"abcdefgh", "5cd7657fa7f96c16"},
      {"中文", "6e986496eccfd88b"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_hash(c.value), c.hash) << c.value;
}

TEST(NewClipboardItemTest, GroupFollowsTheType) {
  // Read before any item is made, so it is a lower bound for the creation times. The comparison
  // allows equality, since two readings of the clock can be the same.
  const records::UtcTime before = records::UtcTime::now();
  struct Case {
    ClipboardItemType type;
    ClipboardGroup group;
  };
  for (const Case c : {Case{ClipboardItemType::Text, ClipboardGroup::Text},
                       Case{ClipboardItemType::Html, ClipboardGroup::Text},
                       Case{ClipboardItemType::Rtf, ClipboardGroup::Text},
                       Case{ClipboardItemType::Image, ClipboardGroup::Image},
                       Case{ClipboardItemType::Files, ClipboardGroup::Files}}) {
    const ClipboardItem item = new_clipboard_item("id", c.type, "abc");
    EXPECT_EQ(item.group, c.group);
    EXPECT_EQ(item.value, "abc");
    EXPECT_EQ(item.search, "abc");
    EXPECT_EQ(item.hash, "ef09e0f4895a251d");
    EXPECT_FALSE(item.favorite);
    EXPECT_GE(item.create_time, before);
    // A note that is present but empty would count as set here, so the check tells "none" from
    // "empty".
    EXPECT_FALSE(item.subtype || item.width || item.height || item.x || item.y || item.note || item.path);
  }
}

// The helpers turn a failed call into a test failure that carries the store's error text, so the
// tests can work with plain values. Members of the base need this-> because the base depends on
// the template parameter.
template <class Store>
class ClipboardStoreTest : public DatabaseTest<Store> {
 protected:
  // A failed ASSERT returns from this helper only, and the calling test goes on. The error text is
  // streamed only on failure, so error() is not called on a result that holds a value.
  void insert(const ClipboardItem& item) {
    auto done = this->db->insert_clipboard_item(item);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  // There are two levels: the call can fail, and a call that succeeds can find no item. Both give
  // nullopt here, but a failed call has by then marked the test as failed, so a nullopt in a
  // passing test means absent.
  std::optional<ClipboardItem> get(std::string_view id) {
    auto item = this->db->get_clipboard_item(id);
    EXPECT_TRUE(item.has_value()) << item.error();
    return item ? *item : std::nullopt;
  }
  // Folds the two levels in the same way as get, here for a lookup that starts from the value and
  // not the id.
  std::optional<ClipboardItem> duplicate(std::string_view value) {
    auto item = this->db->find_duplicate_clipboard(value);
    EXPECT_TRUE(item.has_value()) << item.error();
    return item ? *item : std::nullopt;
  }
  void update(std::string_view id, ClipboardUpdate update) {
    auto done = this->db->update_clipboard_item(id, std::move(update));
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  void remove(std::string_view id) {
    auto done = this->db->delete_clipboard_item(id);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  // The ids are sorted, so the tests state which items match and not in which order the search
  // returns them. The limit of 100 is far above what a test inserts.
  std::vector<std::string> found(std::string_view query) {
    auto ids = this->db->clipboard_index().search(query, 100);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};
// Has to stand before the first TYPED_TEST. Each test below is then built once for every type in
// Stores.
TYPED_TEST_SUITE(ClipboardStoreTest, Stores);

TYPED_TEST(ClipboardStoreTest, InsertStoresTheItemWithItsHashEntryAndIndexesIt) {
  ClipboardItem item = clip("a", "Hello World", 0, ClipboardGroup::Text, false, "a Note");
  item.hash = "0000000000000000";  // a wrong hash is replaced
  item.width = 3;
  this->insert(item);
  // The local copy gets the right hash only after the insert. The comparison of the whole item
  // then shows that the hash was replaced and the other members, such as the width, were kept.
  item.hash = content_hash("Hello World");
  EXPECT_EQ(this->get("a"), item);
  EXPECT_EQ(this->raw("clipboard:a"), records::write_json(item));
  // The entry holds just the id, so finding a duplicate takes a second read to get the item
  // itself.
  EXPECT_EQ(this->raw("clipboard_hash:" + item.hash), "a");
  // Stored as "Hello World" and "a Note" but searched in lower case: the index ignores case and
  // covers both the value and the note.
  EXPECT_EQ(this->found("world"), std::vector<std::string>{"a"});
  EXPECT_EQ(this->found("note"), std::vector<std::string>{"a"});

  // An empty hash is filled in just as a wrong one is replaced, so callers need not compute it.
  ClipboardItem unhashed = clip("b", "abc");
  unhashed.hash.clear();
  this->insert(unhashed);
  EXPECT_EQ(this->get("b")->hash, "ef09e0f4895a251d");
  EXPECT_EQ(this->get("absent"), std::nullopt);
}

// The values here are paths. Their parts, such as "cat" or "report", must not turn up in a text
// search, so an image is found by its note and files without a note are not found by their path.
TYPED_TEST(ClipboardStoreTest, ImagesAndFilesAreIndexedByTheirNoteOnly) {
  this->insert(clip("img", "C:/pictures/cat.png", 0, ClipboardGroup::Image, false, "tabby"));
  this->insert(clip("files", "C:/docs/report.pdf", 0, ClipboardGroup::Files));
  EXPECT_EQ(this->found("tabby"), std::vector<std::string>{"img"});
  EXPECT_EQ(this->found("cat"), std::vector<std::string>{});
  EXPECT_EQ(this->found("report"), std::vector<std::string>{});
}

TYPED_TEST(ClipboardStoreTest, DuplicatesAreFoundByHashAndCheckedByValue) {
  this->insert(clip("a", "same text"));
  EXPECT_EQ(this->duplicate("same text")->id, "a");
  // One trailing space makes another value: nothing is trimmed before hashing or comparing.
  EXPECT_EQ(this->duplicate("same text "), std::nullopt);
  EXPECT_EQ(this->duplicate("never stored"), std::nullopt);

  // Equal values of another type share the entry; the last written owns it.
  ClipboardItem html = clip("b", "same text");
  // The type takes no part in the hash, so this insert overwrites the entry that named "a".
  html.type = ClipboardItemType::Html;
  this->insert(html);
  EXPECT_EQ(this->raw("clipboard_hash:" + content_hash("same text")), "b");
  EXPECT_EQ(this->duplicate("same text")->id, "b");

  // Deleting the older of the two removes the shared entry: the newer is not
  // found again until it is written again.
  this->remove("a");
  EXPECT_EQ(this->raw("clipboard_hash:" + content_hash("same text")), std::nullopt);
  EXPECT_EQ(this->duplicate("same text"), std::nullopt);
  // An update of nothing but the time still writes the hash entry, which is what repairs the
  // lookup here.
  this->update("b", {.update_time = true});
  EXPECT_EQ(this->duplicate("same text")->id, "b");

  // An entry naming a deleted item, or an item whose value differs (a stale
  // entry or a collision), finds nothing.
  this->put("clipboard_hash:" + content_hash("ghost"), "deleted-id");
  // The lookup goes from the value to its hash, to the id in the entry, to the item, and then
  // compares the values. Here it stops at the missing item, in the next case at the comparison.
  EXPECT_EQ(this->duplicate("ghost"), std::nullopt);
  this->put("clipboard_hash:" + content_hash("other"), "b");
  EXPECT_EQ(this->duplicate("other"), std::nullopt);
  // The entry's bytes are read as UTF-8 with replacements.
  this->insert(clip("\xEF\xBF\xBD", "lossy"));
  this->put("clipboard_hash:" + content_hash("lossy"), "\xFF");
  EXPECT_EQ(this->duplicate("lossy")->id, "\xEF\xBF\xBD");
}

TYPED_TEST(ClipboardStoreTest, UpdateChangesTheMembersGiven) {
  this->insert(clip("a", "first value", 0, ClipboardGroup::Text, false, "old note"));
  // A copy of the stored item, kept so that later reads can be compared with its time and its
  // hash.
  const ClipboardItem before = *this->get("a");

  // Members left out of the update stay as they were. The note is given as an empty string, which
  // replaces the old one and does not count as left out.
  this->update("a", {.favorite = true, .note = ""});
  ClipboardItem now = *this->get("a");
  EXPECT_TRUE(now.favorite);
  EXPECT_EQ(now.note, "");  // an empty note, not none
  EXPECT_EQ(now.create_time, before.create_time);
  // The update also renews the index entry, or the words of the old note would still find the
  // item.
  EXPECT_EQ(this->found("old"), std::vector<std::string>{});

  // Only the time: same hash, a newer time, first in the history.
  this->insert(clip("b", "newer", 10));
  this->update("a", {.update_time = true});
  now = *this->get("a");
  EXPECT_GT(now.create_time, before.create_time);
  EXPECT_EQ(now.hash, before.hash);
  // Asked for a single item, the history returns "a" although "b" was newer before the update.
  EXPECT_EQ(ids_of(this->db->get_clipboard_history(1, 0, std::nullopt, false)), std::vector<std::string>{"a"});

  // A new value moves the hash entry; search text changes only when given.
  this->update("a", {.value = "second value"});
  now = *this->get("a");
  EXPECT_EQ(now.hash, content_hash("second value"));
  EXPECT_EQ(now.search, "first value");
  // Both halves of the move are checked: the entry of the old hash is gone, and the one of the new
  // hash names the item. A leftover entry would send a lookup of the old value to an item that no
  // longer has it.
  EXPECT_EQ(this->raw("clipboard_hash:" + before.hash), std::nullopt);
  EXPECT_EQ(this->raw("clipboard_hash:" + now.hash), "a");
  this->update("a", {.search = "third"});
  EXPECT_EQ(this->found("third"), std::vector<std::string>{"a"});
  // "first" came from the old search text, which has now been replaced in the index as well.
  EXPECT_EQ(this->found("first"), std::vector<std::string>{});
}

// An unknown id is no error: the helpers assert success for both the update and the removal. The
// update must not create an item from the members given, nor a hash entry for the value "v".
TYPED_TEST(ClipboardStoreTest, UnknownIdsChangeNothing) {
  this->update("absent", {.favorite = true, .update_time = true, .value = "v"});
  EXPECT_EQ(this->get("absent"), std::nullopt);
  EXPECT_EQ(this->raw("clipboard_hash:" + content_hash("v")), std::nullopt);
  this->remove("absent");
}

TYPED_TEST(ClipboardStoreTest, DeleteRemovesItemHashEntryAndIndexEntry) {
  this->insert(clip("a", "delete me"));
  this->remove("a");
  EXPECT_EQ(this->raw("clipboard:a"), std::nullopt);
  EXPECT_EQ(this->raw("clipboard_hash:" + content_hash("delete me")), std::nullopt);
  EXPECT_EQ(this->found("delete"), std::vector<std::string>{});
  // An index entry without its item goes too.
  this->db->clipboard_index().add("orphan", "orphan text", std::nullopt, ClipboardGroup::Text, false, {});
  this->remove("orphan");
  EXPECT_EQ(this->found("orphan"), std::vector<std::string>{});
}

// The three kinds of key share the prefix "clipboard", and the settings must survive a clear that
// removes the two others.
TYPED_TEST(ClipboardStoreTest, ClearRemovesItemsAndHashEntriesButNotTheSettings) {
  auto empty = this->db->clear_clipboard_history();
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, 0u);

  // Built before the clear, so that the check of is_ready afterwards shows that clearing does not
  // put the index back to its unbuilt state.
  ASSERT_TRUE(this->db->clipboard_index().rebuild(this->db->store()).has_value());
  ClipboardConfig config;
  config.max_count = 7;
  ASSERT_TRUE(this->db->save_clipboard_config(config).has_value());
  this->insert(clip("a", "one", 0, ClipboardGroup::Text, true));
  this->insert(clip("b", "two", 1, ClipboardGroup::Image));
  // No item has this hash. It goes only if the clear removes hash entries by their prefix and not
  // just those that belong to the items it finds.
  this->put("clipboard_hash:0123456789abcdef", "stale");
  auto cleared = this->db->clear_clipboard_history();
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  // Only items are counted, not hash entries: "a" and "b" make 2, the stale entry adds nothing.
  // The favorite "a" is removed like the other.
  EXPECT_EQ(*cleared, 2u);
  EXPECT_EQ(*this->db->scan_keys("clipboard", kScanAll), std::vector<std::string>{"clipboard_config"});
  EXPECT_EQ(this->db->get_clipboard_count(std::nullopt, false, std::nullopt), 0u);
  EXPECT_EQ(this->db->get_clipboard_config()->max_count, 7u);

  // The index stays ready and goes on indexing.
  EXPECT_TRUE(this->db->clipboard_index().is_ready());
  this->insert(clip("c", "three"));
  EXPECT_EQ(this->found("three"), std::vector<std::string>{"c"});
}

TYPED_TEST(ClipboardStoreTest, SettingsAreTheDefaultsUntilSaved) {
  auto defaults = this->db->get_clipboard_config();
  ASSERT_TRUE(defaults.has_value()) << defaults.error();
  EXPECT_EQ(clipboard_config_response(*defaults),
            R"({"enabled":true,"autoPaste":"single","copyPlain":false,"pastePlain":false,"autoSort":true,)"
            R"("maxCount":500,"duration":30,"position":"cursor","maxSize":50})");
  // Reading the defaults does not write them, so the key stays absent until the first save.
  EXPECT_EQ(this->raw("clipboard_config"), std::nullopt);

  ClipboardConfig config;
  config.enabled = false;
  config.position = "center";
  // Zero is stored and read back as zero; it is not taken for a missing value and replaced by the
  // default of 500.
  config.max_count = 0;
  ASSERT_TRUE(this->db->save_clipboard_config(config).has_value());
  EXPECT_EQ(*this->db->get_clipboard_config(), config);

  this->put("clipboard_config", R"({"maxCount": 9})");  // members left out take their defaults
  ClipboardConfig partial;
  partial.max_count = 9;
  EXPECT_EQ(*this->db->get_clipboard_config(), partial);
}

TYPED_TEST(ClipboardStoreTest, UnreadableRecordsFailWithTheReadersText) {
  // A complete record followed by more text. The reader must refuse it and not accept the valid
  // part at the front.
  this->put("clipboard:bad", records::write_json(clip("bad", "x")) + " trailing");
  auto item = this->db->get_clipboard_item("bad");
  ASSERT_FALSE(item.has_value());
  EXPECT_TRUE(item.error().starts_with("trailing characters at line 1 column")) << item.error();
  // A delete reads the item first, so it fails with the reader's text and leaves the record in the
  // store, as the next line relies on.
  EXPECT_EQ(this->db->delete_clipboard_item("bad").error(), item.error());
  // This parser reports the same record as nullopt, without an error text.
  EXPECT_EQ(parse_clipboard_item(*this->raw("clipboard:bad")), std::nullopt);
  // Scans pass over it.
  EXPECT_EQ(this->db->get_clipboard_history(0, 0, std::nullopt, false).size(), 0u);
  // The rebuild succeeds and returns the number of items indexed: the bad record is skipped and
  // does not end the scan.
  EXPECT_EQ(*this->db->clipboard_index().rebuild(this->db->store()), 0u);

  // The count is an unsigned 32-bit number, so -1 is refused and not wrapped to a huge limit.
  // Counted from 1, column 14 is the minus sign.
  this->put("clipboard_config", "{\"maxCount\": -1}");
  auto config = this->db->get_clipboard_config();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error(), "invalid value: integer `-1`, expected u32 at line 1 column 14");
}

// ---------------------------------------------------------------- failures

class ClipboardFaultTest : public FaultyDatabaseTest {
 protected:
  void SetUp() override { ASSERT_TRUE(db->insert_clipboard_item(clip("a", "value a")).has_value()); }
};

TEST_F(ClipboardFaultTest, StoreFailuresCarryTheStoresTextAlone) {
  // The update and the delete fail here too, because both read the item before they write.
  faults->fail_get = true;
  EXPECT_EQ(db->get_clipboard_item("a").error(), kIoText);
  EXPECT_EQ(db->find_duplicate_clipboard("value a").error(), kIoText);
  EXPECT_EQ(db->update_clipboard_item("a", {.favorite = true}).error(), kIoText);
  EXPECT_EQ(db->delete_clipboard_item("a").error(), kIoText);
  EXPECT_EQ(db->get_clipboard_config().error(), kIoText);
  faults->fail_get = false;

  faults->fail_insert = true;
  EXPECT_EQ(db->insert_clipboard_item(clip("b", "b")).error(), kIoText);
  EXPECT_EQ(db->save_clipboard_config({}).error(), kIoText);
  faults->fail_insert = false;

  // The hash entry fails after the item is written: the item stays, not
  // indexed.
  faults->inserts_before_failure = 1;
  EXPECT_EQ(db->insert_clipboard_item(clip("c", "value c")).error(), kIoText);
  faults->inserts_before_failure = -1;
  EXPECT_TRUE((*db->get_clipboard_item("c")).has_value());
  EXPECT_EQ(db->clipboard_index().search("c", 10), std::vector<std::string>{});

  faults->fail_remove = true;
  EXPECT_EQ(db->delete_clipboard_item("a").error(), kIoText);
  EXPECT_EQ(db->clear_clipboard_history().error(), kIoText);
  faults->fail_remove = false;

  // A write whose flush fails is reported as failed, even though the store accepted the change
  // itself.
  faults->fail_flush = true;
  EXPECT_EQ(db->insert_clipboard_item(clip("d", "d")).error(), kIoText);
  EXPECT_EQ(db->delete_clipboard_item("d").error(), kIoText);
  EXPECT_EQ(db->clear_clipboard_history().error(), kIoText);
}

TEST_F(ClipboardFaultTest, EveryWriteFlushesButAnUpdateOfNothing) {
  // Flushes are compared with this count because the insert in SetUp has already gone through the
  // same store.
  const int before = faults->flushes;
  ASSERT_TRUE(db->update_clipboard_item("absent", {.favorite = true}).has_value());
  EXPECT_EQ(faults->flushes, before);
  ASSERT_TRUE(db->update_clipboard_item("a", {.favorite = true}).has_value());
  ASSERT_TRUE(db->delete_clipboard_item("absent").has_value());
  ASSERT_TRUE(db->save_clipboard_config({}).has_value());
  ASSERT_TRUE(db->clear_clipboard_history().has_value());
  // Four calls, four flushes in all. The delete of an absent id is among these calls, while the
  // update of an absent id above left the count alone.
  EXPECT_EQ(faults->flushes, before + 4);
}

TEST_F(ClipboardFaultTest, AFailedRemovalOfTheOldHashEntryIsHarmless) {
  faults->fail_remove = true;
  // The update succeeds although the old entry cannot be removed. The lookup of "value a" then
  // follows that entry to item "a", finds "value b" there and rejects it.
  ASSERT_TRUE(db->update_clipboard_item("a", {.value = "value b"}).has_value());
  faults->fail_remove = false;
  EXPECT_EQ(*db->get_raw("clipboard_hash:" + content_hash("value a")), "a");  // stale
  EXPECT_EQ(*db->find_duplicate_clipboard("value a"), std::nullopt);
  EXPECT_EQ((*db->find_duplicate_clipboard("value b"))->id, "a");
}

TEST_F(ClipboardFaultTest, AScanThatKeepsFailingEnds) {
  // A failed step does not move the iterator: every retry fails alike.
  ASSERT_TRUE(db->insert_clipboard_item(clip("b", "value b")).has_value());
  base::log::ScopedCapture log;
  // One step of the scan passes, then reading fails. The number is set again before each of the
  // three scans below.
  faults->scan_steps_before_failure = 1;
  // The clear must finish its scan before it removes anything, or a failure halfway would leave
  // the history partly deleted.
  EXPECT_EQ(db->clear_clipboard_history().error(), kIoText);  // nothing removed
  EXPECT_TRUE((*db->get_clipboard_item("a")).has_value());

  faults->scan_steps_before_failure = 1;
  // The history has no way to report the error, so it returns what was read before the failure:
  // "a", but not "b".
  EXPECT_EQ(ids_of(db->get_clipboard_history(0, 0, std::nullopt, false)), std::vector<std::string>{"a"});

  faults->scan_steps_before_failure = 1;
  // The rebuild does report the error, yet leaves the index ready with the one item it reached.
  EXPECT_EQ(db->clipboard_index().rebuild(db->store()).error(), kIoText);
  EXPECT_TRUE(db->clipboard_index().is_ready());
  EXPECT_EQ(db->clipboard_index().count({}), 1u);

  int cut_lines = 0;
  for (const auto& line : log.sink().lines()) {
    // The comparison adds 1 for a matching line and 0 for another, so other log lines do not
    // disturb the count.
    cut_lines += line.message == "[Clipboard] Scan of \"clipboard:\" ended after 3 failed reads in a row: " + kIoText;
  }
  EXPECT_EQ(cut_lines, 3);  // one per scan
}

// ---------------------------------------------------------------- writes racing

// Two threads start `a` and `b` together, many times over; `check` runs
// after each round.
template <class A, class B, class Check>
void race(int rounds, A&& a, B&& b, Check&& check) {
  for (int round = 0; round < rounds; ++round) {
    // A new counter for each round. Both threads add to it and spin until it reads 2; without
    // that, the time it takes to start a thread would let `a` finish before `b` begins.
    std::atomic<int> ready{0};
    const auto start = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
    };
    std::thread other([&] {
      start();
      b(round);
    });
    start();
    a(round);
    // The join comes before the check, so `check` sees the store after both operations have ended.
    other.join();
    check(round);
    // An ASSERT inside one of the lambdas leaves only that lambda. This stops the remaining rounds
    // after the first failure.
    if (::testing::Test::HasFailure()) return;
  }
}

// An update reads the item and writes it back. If a delete could run between the two steps, the
// write would restore the deleted item, so the two operations must exclude each other. Whichever
// goes first, the item must be gone at the end.
TEST_F(ClipboardFaultTest, AnUpdateRacingADeleteNeverBringsTheItemBack) {
  ASSERT_TRUE(db->insert_clipboard_item(clip("r0", "v")).has_value());
  race(
      300,
      [&](int round) { (void)db->update_clipboard_item("r" + std::to_string(round), {.favorite = true}); },
      [&](int round) { ASSERT_TRUE(db->delete_clipboard_item("r" + std::to_string(round)).has_value()); },
      [&](int round) {
        const std::string id = "r" + std::to_string(round);
        EXPECT_EQ(*db->get_clipboard_item(id), std::nullopt) << id;
        // Each round uses a new id: round 0 races on "r0", and its check inserts "r1" for round 1.
        ASSERT_TRUE(db->insert_clipboard_item(clip("r" + std::to_string(round + 1), "v")).has_value());
      });
}

// The same danger as with a single delete, but the clear covers the whole history and has to
// exclude updates from its scan to its last removal.
TEST_F(ClipboardFaultTest, AnUpdateRacingAClearNeverBringsTheItemBack) {
  ASSERT_TRUE(db->insert_clipboard_item(clip("r", "v")).has_value());
  race(
      300, [&](int) { (void)db->update_clipboard_item("r", {.update_time = true}); },
      [&](int) { ASSERT_TRUE(db->clear_clipboard_history().has_value()); },
      [&](int round) {
        EXPECT_EQ(*db->get_clipboard_item("r"), std::nullopt) << round;
        // Inserted again under the same id, so the next round has an item to race for.
        ASSERT_TRUE(db->insert_clipboard_item(clip("r", "v")).has_value());
      });
}

}  // namespace
}  // namespace mq::db
