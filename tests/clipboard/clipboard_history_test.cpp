// Clipboard history pages, search, counts and retention on both paths (the
// index, and the store scan before it is ready), on every store; the
// start-up step; and writes that land while a rebuild or a clean-up reads.
#include "clipboard/clipboard_history.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "base/log.hpp"
#include "clipboard/clipboard_fixture.hpp"
#include "db/support.hpp"
#include "records/kit.hpp"

namespace mq::db {
namespace {

using namespace testing;
using records::ClipboardConfig;
using records::ClipboardGroup;
using records::ClipboardItem;

// Runs the same history calls before and after the index is built, because the database answers by
// scanning the store until the index is ready and from the index afterwards. The typed tests write
// items, query, call build_index() and query again, so the scan half has to come first within a
// test. The race tests use a store with injectable faults: a hook fires in the middle of a scan
// and writes to the database, and the test then checks that a rebuild or clean-up respected that
// write. Items carry fixed past times, which makes the order predictable and an updated time the
// newest.
constexpr std::optional<ClipboardGroup> kAny;

// The base depends on Store, so inherited members need this-> to be found, here and in the tests.
template <class Store>
class ClipboardHistoryTest : public DatabaseTest<Store> {
 protected:
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the item
  // missing.
  void insert(const ClipboardItem& item) {
    auto done = this->db->insert_clipboard_item(item);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  void build_index() {
    auto built = this->db->clipboard_index().rebuild(this->db->store());
    ASSERT_TRUE(built.has_value()) << built.error();
  }
  // Items 0..n-1, item i created at second i, groups and favourites mixed.
  void insert_numbered(int n) {
    for (int i = 0; i < n; ++i) {
      // Text is 0 and Image is 1, so with i % 4 deciding favourites, the favourite images are the
      // items where i % 12 is 4.
      const auto group = static_cast<ClipboardGroup>(i % 3);
      insert(clip("id" + std::to_string(i), "text " + std::to_string(i), i, group, i % 4 == 0,
                  "note " + std::to_string(i)));
    }
  }
  std::vector<std::string> history(std::uint64_t limit, std::uint64_t offset,
                                   std::optional<ClipboardGroup> group = kAny, bool favorites = false) {
    return ids_of(this->db->get_clipboard_history(limit, offset, group, favorites));
  }
  std::vector<std::string> search(std::string_view query, std::uint64_t limit = 0, std::uint64_t offset = 0) {
    return ids_of(this->db->search_clipboard_history(query, limit, offset));
  }
  std::uint64_t count(std::optional<ClipboardGroup> group, bool favorites, std::optional<std::string_view> query) {
    return this->db->get_clipboard_count(group, favorites, query);
  }
  // Reads the keys from the store itself, so a deletion is checked without trusting the index. The
  // ids come in key order, not by time.
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids = *this->db->scan_keys("clipboard:", kScanAll);
    // "clipboard:" is 10 characters long.
    for (std::string& id : ids) id.erase(0, 10);
    return ids;
  }
};
// Each typed test is run once for each store type in Stores.
TYPED_TEST_SUITE(ClipboardHistoryTest, Stores);

TYPED_TEST(ClipboardHistoryTest, PagesAreNewestFirstOnBothPaths) {
  this->insert_numbered(150);
  for (bool indexed : {false, true}) {
    // The scan pass must be the first: once the index is ready, the same calls no longer reach the
    // scan.
    if (indexed) this->build_index();
    SCOPED_TRACE(indexed ? "index" : "scan");
    // Items 21 to 40 of the text group (every third id), newest first.
    std::vector<std::string> expected;
    // The newest text item is id147; skipping 20 of them, three ids apart, starts the page at id87
    // and ends it at id30.
    for (int i = 147 - 20 * 3; expected.size() < 20; i -= 3) expected.push_back("id" + std::to_string(i));
    EXPECT_EQ(this->history(20, 20, ClipboardGroup::Text), expected);
    EXPECT_EQ(this->history(2, 0, ClipboardGroup::Image, true), (std::vector<std::string>{"id148", "id136"}));
    EXPECT_EQ(this->history(0, 148).size(), 2u);  // limit 0: all after the offset
    EXPECT_EQ(this->history(0, 0).size(), 150u);
    EXPECT_EQ(this->history(5, 150), std::vector<std::string>{});
    EXPECT_EQ(this->count(ClipboardGroup::Image, true, std::nullopt), 13u);  // 4, 16, ..., 148
    // An empty query counts as no query, so it filters nothing.
    EXPECT_EQ(this->count(kAny, false, ""), 150u);
  }
}

TYPED_TEST(ClipboardHistoryTest, RandomHistoriesPageAlikeOnBothPaths) {
  // Distinct times, so the paths agree row for row.
  std::mt19937 rng(5);
  std::vector<int> seconds(80);
  std::iota(seconds.begin(), seconds.end(), 0);
  std::shuffle(seconds.begin(), seconds.end(), rng);
  for (int i = 0; i < 80; ++i) {
    // The suffix keeps ids unique when the random number repeats, while the random prefix makes
    // key order differ from time order, so a path that forgot to sort by time would show.
    this->insert(clip("k" + std::to_string(rng() % 1000) + "_" + std::to_string(i), "v", seconds[i],
                      static_cast<ClipboardGroup>(rng() % 3), rng() % 3 == 0));
  }
  struct Query {
    std::uint64_t limit, offset;
    std::optional<ClipboardGroup> group;
    bool favorites;
  };
  std::vector<Query> queries;
  for (int i = 0; i < 30; ++i) {
    // Limits run from 0, meaning no limit, to 11. One query in four asks for any group, and
    // offsets up to 39 can pass the end of a filtered list.
    queries.push_back({rng() % 12, rng() % 40, rng() % 4 == 3 ? kAny : std::optional(static_cast<ClipboardGroup>(rng() % 3)),
                       rng() % 2 == 0});
  }
  std::vector<std::vector<std::string>> scanned;
  // The answers are recorded now because building the index ends the scan path for this database.
  for (const Query& q : queries) scanned.push_back(this->history(q.limit, q.offset, q.group, q.favorites));
  this->build_index();
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    EXPECT_EQ(this->history(q.limit, q.offset, q.group, q.favorites), scanned[i]) << i;
  }
}

TYPED_TEST(ClipboardHistoryTest, TiesFollowThePathsOwnOrder) {
  this->insert(clip("b", "x", 5));
  this->insert(clip("a", "x", 5));
  this->insert(clip("c", "x", 5));
  EXPECT_EQ(this->history(0, 0), (std::vector<std::string>{"a", "b", "c"}));  // key order
  this->build_index();  // adds in key order
  // Its key sorts before "a", so finding it last shows that the index keeps ties in the order they
  // were added, not by key.
  this->insert(clip("0", "x", 5));  // added last
  EXPECT_EQ(this->history(0, 0), (std::vector<std::string>{"a", "b", "c", "0"}));
}

TYPED_TEST(ClipboardHistoryTest, SearchRulesOfEachPath) {
  this->insert(clip("t", "Hello World", 0, ClipboardGroup::Text, false, "holiday snap"));
  this->insert(clip("i", "C:/img.png", 1, ClipboardGroup::Image, false, "Beach Holiday"));
  this->insert(clip("f", "C:/docs", 2, ClipboardGroup::Files));
  this->insert(clip("c", "中文搜索引擎", 3));
  struct Case {
    std::string query;
    std::vector<std::string> scan, index;
  };
  // "wo lo" tells the paths apart: the scan wants it as one piece, which "hello world" lacks,
  // while the index finds "wo" in one token and "lo" in another. The files item is never found,
  // not even by the scan's empty query.
  const Case cases[] = {
      {"hello", {"t"}, {"t"}},
      {"ELL", {"t"}, {"t"}},
      {"lo wo", {"t"}, {"t"}},                 // one substring; two tokens each in some token
      {"wo lo", {}, {"t"}},
      {"holiday", {"i"}, {"i", "t"}},          // a text item's note only through the index
      {"png", {}, {}},                         // an image's value is never searched
      {"", {"c", "i", "t"}, {}},               // no token: no match on the index
      {" !? ", {}, {}},
      {"hello nothing", {}, {}},
      {"搜索", {"c"}, {"c"}},
      {"文搜", {"c"}, {"c"}},
      {"索", {"c"}, {"c"}},
  };
  for (bool indexed : {false, true}) {
    if (indexed) this->build_index();
    for (const Case& c : cases) {
      auto found = this->search(c.query);
      // Sorted by id, so the table states which items match and leaves their order to other tests.
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, indexed ? c.index : c.scan) << (indexed ? "index: " : "scan: ") << c.query;
      // An empty query counts all four items although the search finds three by scan and none by
      // index; for the other queries count and search agree.
      EXPECT_EQ(this->count(kAny, false, c.query), c.query.empty() ? 4u : found.size()) << c.query;
    }
  }
  // The index is ready here, so the text item's note matches "holiday" too; the group filter
  // leaves only the image, which is no favourite.
  EXPECT_EQ(this->count(ClipboardGroup::Image, false, "holiday"), 1u);
  EXPECT_EQ(this->count(ClipboardGroup::Image, true, "holiday"), 0u);
}

TYPED_TEST(ClipboardHistoryTest, SearchLoadsUpToItsCapNewestFirst) {
  for (int i = 0; i < 900; ++i) {
    const ClipboardItem item = clip("id" + std::to_string(1000 + i), "match", i);
    // Stored directly, past insert_clipboard_item, so the index learns of these items from the
    // rebuild below.
    this->put("clipboard:" + item.id, records::write_json(item));
  }
  this->build_index();
  const auto newest = [](int from, int n) {
    std::vector<std::string> ids;
    for (int i = from; i > from - n; --i) ids.push_back("id" + std::to_string(1000 + i));
    return ids;
  };
  EXPECT_EQ(this->search("match", 50, 0), newest(899, 50));
  EXPECT_EQ(this->search("match", 0, 0).size(), 500u);           // the cap alone
  // The newest is 899, so skipping 400 starts at 499. Loading only 500 items would leave 100 for
  // this page instead of 400.
  EXPECT_EQ(this->search("match", 400, 400), newest(499, 400));  // a cap of 800
  // Limit plus offset is 505, just above 500; a fixed cap would return five items, not ten. The
  // page runs from 899 - 495 = 404 down to 395.
  EXPECT_EQ(this->search("match", 10, 495), newest(404, 10));    // a cap of 505
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(this->search("match", huge, huge), std::vector<std::string>{});  // no overflow, no reservation
  EXPECT_EQ(this->search("match", huge, 0).size(), 900u);
}

TYPED_TEST(ClipboardHistoryTest, MovedToTheTopByAnUpdate) {
  this->insert_numbered(10);
  this->build_index();
  // The update sets the time to the present, which is later than the fixed times of the other
  // items, and the ready index has to move the item.
  ASSERT_TRUE(this->db->update_clipboard_item("id3", {.update_time = true}).has_value());
  EXPECT_EQ(this->history(2, 0), (std::vector<std::string>{"id3", "id9"}));
}

TYPED_TEST(ClipboardHistoryTest, CleanupKeepsTheNewestAndNeverAFavourite) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index" : "scan");
    // Both passes start from an empty history, as the scan pass leaves items behind.
    ASSERT_TRUE(this->db->clear_clipboard_history().has_value());
    // Five items, the second-oldest a favourite: a limit of 3 deletes the
    // oldest only.
    for (int i = 0; i < 5; ++i) this->insert(clip("i" + std::to_string(i), "v", i, ClipboardGroup::Text, i == 1));
    if (indexed) this->build_index();
    // The newest three are i4, i3 and i2. Of the two beyond them i1 is a favourite, so only i0
    // goes.
    auto deleted = this->db->cleanup_clipboard_history(3, 0);
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(*deleted, 1u);
    EXPECT_EQ(this->stored_ids(), (std::vector<std::string>{"i1", "i2", "i3", "i4"}));
    EXPECT_EQ(this->db->get_clipboard_count(kAny, false, std::nullopt), 4u);
    // Zero switches a rule off, and here both are off.
    EXPECT_EQ(*this->db->cleanup_clipboard_history(0, 0), 0u);
    EXPECT_EQ(*this->db->cleanup_clipboard_history(1, 0), 2u);  // i2, i3; the favourite stays
    EXPECT_EQ(this->stored_ids(), (std::vector<std::string>{"i1", "i4"}));
  }
}

TYPED_TEST(ClipboardHistoryTest, CleanupByAgeKeepsAnItemExactlyAtTheCutoff) {
  const records::UtcTime now{1'714'550'400 + 40 * 86400, 500};
  // Places an item relative to the cutoff 30 days before now: positive seconds are older, negative
  // ones newer. The nanoseconds are copied from now, so 0 falls exactly on the cutoff.
  const auto at = [&](std::string id, std::int64_t seconds_before_cutoff, bool favorite = false) {
    ClipboardItem item = clip(std::move(id), "v", 0, ClipboardGroup::Text, favorite);
    item.create_time = {now.seconds - 30 * 86400 - seconds_before_cutoff, now.nanos};
    return item;
  };
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index" : "scan");
    ASSERT_TRUE(this->db->clear_clipboard_history().has_value());
    this->insert(at("old", 1));
    this->insert(at("ancient", 400 * 86400));
    this->insert(at("old-favourite", 86400, true));
    this->insert(at("at-cutoff", 0));
    ClipboardItem just_before = at("just-before", 0);
    // 499 against the cutoff's 500 nanoseconds: one is enough to expire the item, so the
    // comparison must not stop at whole seconds.
    just_before.create_time.nanos -= 1;
    this->insert(just_before);
    this->insert(at("recent", -86400));
    if (indexed) this->build_index();
    auto deleted = this->db->cleanup_clipboard_history(0, 30, now);
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    // old, ancient and just-before go; old-favourite is past the cutoff too but is spared.
    EXPECT_EQ(*deleted, 3u);
    EXPECT_EQ(this->stored_ids(), (std::vector<std::string>{"at-cutoff", "old-favourite", "recent"}));
    // Ages beyond any date expire nothing.
    EXPECT_EQ(*this->db->cleanup_clipboard_history(0, std::numeric_limits<std::uint32_t>::max(), now), 0u);
  }
}

TYPED_TEST(ClipboardHistoryTest, CleanupByAgeLooksOnlyAtTheItemsTheCountKeeps) {
  const records::UtcTime now{1'714'550'400 + 100 * 86400, 0};
  for (int i = 0; i < 4; ++i) this->insert(clip("i" + std::to_string(i), "v", i * 86400));
  // Count 2 deletes i0 and i1; age 99 days then deletes nothing more (i2 is
  // 98 days old, i3 97).
  EXPECT_EQ(*this->db->cleanup_clipboard_history(2, 99, now), 2u);
  EXPECT_EQ(this->stored_ids(), (std::vector<std::string>{"i2", "i3"}));
  // i3 is exactly 97 days old and stays, as an item at the cutoff does.
  EXPECT_EQ(*this->db->cleanup_clipboard_history(2, 97, now), 1u);  // i2 is older than 97 days
}

// ---------------------------------------------------------------- the start-up step

TYPED_TEST(ClipboardHistoryTest, StartupCleansThenBuildsTheIndex) {
  ClipboardConfig config;
  config.max_count = 2;
  config.duration = 0;
  ASSERT_TRUE(this->db->save_clipboard_config(config).has_value());
  this->insert_numbered(5);
  base::log::ScopedCapture log;
  prepare_clipboard_history(*this->db);
  EXPECT_TRUE(this->db->clipboard_index().is_ready());
  // Favourites take up places in the limit: id4 is one and fills one of the two, id3 the other.
  // That leaves id1 and id2 to delete, while id0 is kept beyond the limit.
  EXPECT_EQ(this->stored_ids(), (std::vector<std::string>{"id0", "id3", "id4"}));  // id0 is a favourite
  const auto& sink = log.sink();
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Setup] Cleaning up expired clipboard history..."));
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Setup] Cleaned up 2 expired clipboard items"));
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Setup] Building clipboard search index..."));
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[ClipboardIndex] Index ready with 3 documents"));
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Setup] Built clipboard index with 3 items"));

  // With the duration already 0 no rule is left, so even the message about finding nothing to
  // clean is not logged, but the index is still built.
  config.max_count = 0;
  ASSERT_TRUE(this->db->save_clipboard_config(config).has_value());
  base::log::ScopedCapture again;
  prepare_clipboard_history(*this->db);
  EXPECT_FALSE(again.sink().contains(base::log::Level::Debug, "[Setup] No expired clipboard items to clean up"));
  EXPECT_TRUE(again.sink().contains(base::log::Level::Info, "[Setup] Built clipboard index with 3 items"));
}

// ---------------------------------------------------------------- writes while a scan reads

class ClipboardScanRaceTest : public FaultyDatabaseTest {
 protected:
  // The index is not built here, so a test that needs it ready rebuilds it first.
  void SetUp() override {
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(db->insert_clipboard_item(clip("i" + std::to_string(i), "word" + std::to_string(i), i)).has_value());
    }
  }
  // Runs `write` once, when the scan has read the entry of `id` and before
  // it is used.
  void when_scanned(std::string id, std::function<void()> write) {
    // The hook stays installed after firing, so the flag, kept in the lambda's own state, is what
    // limits it to one write. It is set before write() runs, so a scan started by the write cannot
    // fire it again. An empty entry is skipped.
    faults->on_scan_step = [this, key = "clipboard:" + id, write = std::move(write),
                            done = false](const std::optional<vellum::KeyValue>& entry) mutable {
      if (done || !entry || entry->first.as_string_view() != key) return;
      done = true;
      write();
    };
  }
  std::vector<std::string> found(std::string_view query) {
    auto ids = db->clipboard_index().search(query, 100);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<std::string> indexed() { return db->clipboard_index().list(0, 0, {}); }
  std::vector<std::string> history() { return ids_of(db->get_clipboard_history(0, 0, kAny, false)); }
};

TEST_F(ClipboardScanRaceTest, AnItemDeletedWhileTheRebuildReadsLeavesNoGhost) {
  when_scanned("i2", [&] { ASSERT_TRUE(db->delete_clipboard_item("i2").has_value()); });
  // The scan already holds i2's entry when the deletion happens; adding it afterwards would bring
  // back an item the store no longer has. The result counts the five others.
  EXPECT_EQ(*db->clipboard_index().rebuild(db->store()), 5u);
  EXPECT_EQ(indexed(), (std::vector<std::string>{"i5", "i4", "i3", "i1", "i0"}));
  EXPECT_EQ(db->get_clipboard_count(kAny, false, std::nullopt), 5u);
  EXPECT_EQ(found("word2"), std::vector<std::string>{});
}

TEST_F(ClipboardScanRaceTest, AWriteWhileTheRebuildReadsKeepsItsNewerState) {
  when_scanned("i1", [&] {
    // i1 has been read in its old state by now, so the rebuild must drop what it read in favour of
    // this update.
    ASSERT_TRUE(db->update_clipboard_item("i1", {.favorite = true, .search = "changed"}).has_value());
    ASSERT_TRUE(db->insert_clipboard_item(clip("i3", "rewritten", 30)).has_value());  // not scanned yet: read anew
    ASSERT_TRUE(db->insert_clipboard_item(clip("new", "fresh", 20)).has_value());
  });
  EXPECT_EQ(*db->clipboard_index().rebuild(db->store()), 4u);  // i1, i3 and new came from their writes
  EXPECT_EQ(found("changed"), std::vector<std::string>{"i1"});
  EXPECT_EQ(found("word1"), std::vector<std::string>{});
  EXPECT_EQ(found("rewritten"), std::vector<std::string>{"i3"});
  EXPECT_EQ(db->get_clipboard_count(kAny, true, std::nullopt), 1u);
  // i3 and new lead with their times 30 and 20; i1 keeps its old place because its update did not
  // touch the time.
  EXPECT_EQ(indexed(), (std::vector<std::string>{"i3", "new", "i5", "i4", "i2", "i1", "i0"}));
}

TEST_F(ClipboardScanRaceTest, AClearWhileTheRebuildReadsLeavesItEmpty) {
  when_scanned("i2", [&] {
    // Entries read before the clear, i2 among them, must not return to the index, whereas the item
    // inserted after it must stay.
    ASSERT_TRUE(db->clear_clipboard_history().has_value());
    ASSERT_TRUE(db->insert_clipboard_item(clip("after", "after clear", 9)).has_value());
  });
  ASSERT_TRUE(db->clipboard_index().rebuild(db->store()).has_value());
  EXPECT_EQ(indexed(), std::vector<std::string>{"after"});
}

TEST_F(ClipboardScanRaceTest, CleanupKeepsAnItemMadeAFavouriteOrCopiedAgainMeanwhile) {
  // The clean-up reads the history (here by a scan: the index is not
  // ready); before it deletes, i0 becomes a favourite and i1 is copied
  // again.
  when_scanned("i5", [&] {
    ASSERT_TRUE(db->update_clipboard_item("i0", {.favorite = true}).has_value());
    ASSERT_TRUE(db->update_clipboard_item("i1", {.update_time = true}).has_value());
  });
  const int flushes = faults->flushes;
  auto deleted = db->cleanup_clipboard_history(2, 0);
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  // By the state it read, i0 to i3 lie beyond the limit of 2. The two changed since are spared, so
  // the choice has to be checked again at deletion.
  EXPECT_EQ(*deleted, 2u);  // i2 and i3
  EXPECT_EQ(history(), (std::vector<std::string>{"i1", "i5", "i4", "i0"}));
  EXPECT_EQ(faults->flushes, flushes + 2 + 1);  // the two updates, then the clean-up's one flush
}

TEST_F(ClipboardScanRaceTest, CleanupFailsWholeOnAScanThatKeepsFailing) {
  faults->scan_steps_before_failure = 3;
  EXPECT_EQ(db->cleanup_clipboard_history(1, 0).error(), "IO error: Input/output error (os error 5)");
  // Switches the fault off, since history() scans the store as well.
  faults->scan_steps_before_failure = -1;
  EXPECT_EQ(history().size(), 6u);
}

TEST_F(ClipboardScanRaceTest, CleanupStopsAtTheFirstFailedDeletionAndKeepsTheOnesBefore) {
  ASSERT_TRUE(db->clipboard_index().rebuild(db->store()).has_value());
  // Overwrites the stored entry but leaves the index as it was, so the clean-up still picks i2 and
  // meets the damage only when it deletes.
  ASSERT_TRUE(db->put_raw("clipboard:i2", "damaged").has_value());
  const int flushes = faults->flushes;
  auto failed = db->cleanup_clipboard_history(2, 0);  // i3 goes first, then i2 cannot be read
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), db->get_clipboard_item("i2").error());
  EXPECT_EQ(faults->flushes, flushes + 1);  // flushed after the failure too
  // i1 and i0 were due as well but come after i2, so they remain. The keys are listed because that
  // does not need i2's damaged value to be parsed.
  EXPECT_EQ(*db->scan_keys("clipboard:", kScanAll),
            (std::vector<std::string>{"clipboard:i0", "clipboard:i1", "clipboard:i2", "clipboard:i4", "clipboard:i5"}));
}

}  // namespace
}  // namespace mq::db
