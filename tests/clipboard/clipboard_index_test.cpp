// The clipboard search index: its rules case by case, a model test against
// a plain transcription of those rules, and writers racing each other and
// readers.
#include "clipboard/clipboard_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "clipboard/clipboard.hpp"
#include "clipboard/clipboard_fixture.hpp"
#include "clipboard/clipboard_tokens.hpp"
#include "db/support.hpp"

namespace mq::db {
namespace {

using namespace testing;
using records::ClipboardGroup;
using records::UtcTime;

// Checks the clipboard search index at three levels that build on each other. The fixture tests
// pin single rules on small hand-made sets: token matching, replacement, ordering, filters, caps
// and readiness. The model test then sends random inserts, updates, deletes, clears and rebuilds
// through a Database, copies the stored result into ReferenceIndex, and after each step compares
// searches, lists and counts. The last tests run threads against one bare index and check what
// must hold whatever the interleaving. Expected results depend on the order of additions, because
// items with equal times are listed in that order.
constexpr std::uint64_t kUncapped = std::numeric_limits<std::uint64_t>::max();

// Offsets a fixed base by a few seconds, so a test can order its items with small numbers: at(9)
// is newer than at(1).
UtcTime at(std::int64_t seconds) { return {1'714'550'400 + seconds, 0}; }

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ClipboardIndexTest : public ::testing::Test {
 protected:
  void add(std::string id, std::string text, std::int64_t seconds = 0, ClipboardGroup group = ClipboardGroup::Text,
           bool favorite = false, std::optional<std::string> note = std::nullopt) {
    index.add(id, text, note, group, favorite, at(seconds));
  }
  // Sorts by id, so it shows which items matched but hides their order; tests of newest-first
  // order call index.search directly. The default cap lets every match through.
  std::vector<std::string> found(std::string_view query, std::uint64_t cap = kUncapped) {
    return sorted(index.search(query, cap));
  }
  ClipboardIndex index;
};

// A query token may sit anywhere inside an item's token: "r" finds "a" through "world" and "b"
// through "there". Characters must be adjacent and in order, so "文搜" matches inside "中文搜索" while
// "搜中" does not. A query without tokens, empty or punctuation only, finds nothing rather than
// everything.
TEST_F(ClipboardIndexTest, QueryTokensMustEachBeContainedInSomeToken) {
  add("a", "Hello, World 42");
  add("b", "hello there");
  add("c", "中文搜索");
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"hello", {"a", "b"}},
      {"ELL", {"a", "b"}},  // containment, any case
      {"HeLLo WORLD", {"a"}},
      {"world nothing", {}},  // one query token matching nothing
      {"4", {"a"}},
      {"r", {"a", "b"}},
      {"", {}},
      {" .,!? ", {}},
      {"文", {"c"}},
      {"文搜", {"c"}},
      {"搜中", {}},
      {"中文 hello", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.query), c.ids) << c.query;
}

// Text and note tokens count as one document, so "some this" matches with one word from each. The
// third item has neither text nor note and must still be accepted.
TEST_F(ClipboardIndexTest, NotesAreIndexedForEveryGroup) {
  add("text", "some words", 0, ClipboardGroup::Text, false, "Remember This");
  add("image", "", 0, ClipboardGroup::Image, false, "holiday photo");
  add("files", "", 0, ClipboardGroup::Files);
  EXPECT_EQ(found("remember"), std::vector<std::string>{"text"});
  EXPECT_EQ(found("words"), std::vector<std::string>{"text"});
  EXPECT_EQ(found("photo"), std::vector<std::string>{"image"});
  EXPECT_EQ(found("some this"), std::vector<std::string>{"text"});  // text and note together
}

// The second add carries an older time, another group and the favourite flag, so the checks show
// that the row is replaced as well as the tokens, even when the new time is earlier.
TEST_F(ClipboardIndexTest, AddingAnIdAgainReplacesItsDocumentAndRow) {
  add("a", "first words", 5);
  add("a", "second", 1, ClipboardGroup::Image, true);
  EXPECT_EQ(found("first"), std::vector<std::string>{});
  EXPECT_EQ(found("second"), std::vector<std::string>{"a"});
  EXPECT_EQ(index.count({}), 1u);
  EXPECT_EQ(index.count({ClipboardGroup::Image, true}), 1u);
  EXPECT_EQ(index.entries(), (std::vector<ClipboardEntry>{{"a", at(1), true}}));

  index.remove("a");
  EXPECT_EQ(found("second"), std::vector<std::string>{});
  EXPECT_EQ(index.count({}), 0u);
  index.remove("a");  // absent: nothing happens
}

TEST_F(ClipboardIndexTest, ListIsNewestFirstWithTiesInOrderOfAddition) {
  add("old", "x", 1);
  add("new", "x", 9);
  add("tie1", "x", 5);
  add("mid", "x", 3);
  add("tie2", "x", 5);
  EXPECT_EQ(index.list(0, 0, {}), (std::vector<std::string>{"new", "tie1", "tie2", "mid", "old"}));
  add("tie1", "x", 5);  // added again: now after tie2
  EXPECT_EQ(index.list(0, 0, {}), (std::vector<std::string>{"new", "tie2", "tie1", "mid", "old"}));
  // Limit comes first, then offset: "new" is skipped and the next two are returned. A limit of 0
  // in the other calls means no limit, unlike a search cap of 0, which returns nothing.
  EXPECT_EQ(index.list(2, 1, {}), (std::vector<std::string>{"tie2", "tie1"}));
  EXPECT_EQ(index.list(0, 5, {}), std::vector<std::string>{});
  EXPECT_EQ(index.list(0, 50, {}), std::vector<std::string>{});
}

// A false favourites flag means "do not filter", not "non-favourites only": {Image, false} counts
// both i1, a favourite, and i2. The last check caps the count at 2 although three favourites
// match.
TEST_F(ClipboardIndexTest, FiltersSelectGroupAndFavourites) {
  add("t", "x", 1, ClipboardGroup::Text, true);
  add("i1", "x", 2, ClipboardGroup::Image, true);
  add("i2", "x", 3, ClipboardGroup::Image, false);
  add("f", "x", 4, ClipboardGroup::Files, true);
  EXPECT_EQ(index.count({ClipboardGroup::Image, true}), 1u);
  EXPECT_EQ(index.count({ClipboardGroup::Image, false}), 2u);
  EXPECT_EQ(index.count({std::nullopt, true}), 3u);
  EXPECT_EQ(index.list(0, 0, {ClipboardGroup::Image, false}), (std::vector<std::string>{"i2", "i1"}));
  EXPECT_EQ(index.list(0, 0, {std::nullopt, true}), (std::vector<std::string>{"f", "i1", "t"}));
  EXPECT_EQ(sorted(index.search("x", kUncapped, {ClipboardGroup::Files, false})), std::vector<std::string>{"f"});
  EXPECT_EQ(index.count_matches("x", {std::nullopt, true}, 2), 2u);
}

TEST_F(ClipboardIndexTest, ACapKeepsTheNewestMatches) {
  for (int i = 0; i < 10; ++i) add("m" + std::to_string(i), "match", i);
  EXPECT_EQ(index.search("match", 3), (std::vector<std::string>{"m9", "m8", "m7"}));  // newest first
  EXPECT_EQ(found("match", 0), std::vector<std::string>{});
  EXPECT_EQ(index.count_matches("match", {}, 4), 4u);

  // Past the point where walking the history is cheaper than the candidates.
  for (int i = 10; i < 2000; ++i) {
    add("m" + std::to_string(i), i % 20 == 0 ? "match other rare" : i % 2 ? "match" : "match other", i);
  }
  std::vector<std::string> newest;
  // Ids here all have four digits, so the id order that found() gives equals numeric order and
  // this ascending list can be compared directly.
  for (int i = 1995; i < 2000; ++i) newest.push_back("m" + std::to_string(i));
  EXPECT_EQ(found("mat", 5), newest);
  EXPECT_EQ(found("match oth", 2), (std::vector<std::string>{"m1996", "m1998"}));
  // Few candidates among many items: taken from the posting lists, the
  // newest kept.
  EXPECT_EQ(found("rare", 3), (std::vector<std::string>{"m1940", "m1960", "m1980"}));
  EXPECT_EQ(found("rare mat", 2), (std::vector<std::string>{"m1960", "m1980"}));
}

// The store holds one item key and one "clipboard_hash:" key, and rebuild must report 1, so the
// second is not taken for an item. An entry added beforehand but absent from the store disappears.
// Clearing empties the index without making it unready.
TEST_F(ClipboardIndexTest, ReadinessComesWithTheFirstRebuildAndStays) {
  EXPECT_FALSE(index.is_ready());
  auto store = vellum::memory::open();
  ASSERT_TRUE(store.insert("clipboard:a", records::write_json(clip("a", "indexed"))).has_value());
  ASSERT_TRUE(store.insert("clipboard_hash:x", "a").has_value());
  add("stale", "gone after the rebuild");
  EXPECT_EQ(*index.rebuild(store), 1u);
  EXPECT_TRUE(index.is_ready());
  EXPECT_EQ(index.list(0, 0, {}), std::vector<std::string>{"a"});
  index.clear();
  EXPECT_TRUE(index.is_ready());
  EXPECT_EQ(index.count({}), 0u);
}

TEST_F(ClipboardIndexTest, ManyTokensComeAndGo) {
  // Enough distinct long tokens to fill and compact the token arena several
  // times over, with survivors that must stay findable.
  std::mt19937 rng(9);
  const auto word = [&](int i) { return "tok" + std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i); };
  for (int round = 0; round < 4; ++round) {
    // Ids repeat in every round while the words are new, so from the second round on these adds
    // also replace the 30 survivors of the round before.
    for (int i = 0; i < 3000; ++i) add("r" + std::to_string(i), word(round * 3000 + i) + " common", i);
    for (int i = 0; i < 3000; ++i) {
      // Keeps r0, r100, up to r2900, which makes 30 survivors. The checks below look up r500,
      // which is kept, and r501, which is removed.
      if (i % 100 != 0) index.remove("r" + std::to_string(i));
    }
    EXPECT_EQ(index.count({}), 30u);
    EXPECT_EQ(found(word(round * 3000 + 500)), std::vector<std::string>{"r500"});
    EXPECT_EQ(found(word(round * 3000 + 501)), std::vector<std::string>{});
    EXPECT_EQ(found("common").size(), 30u);
  }
}

// ---------------------------------------------------------------- model test

// The index's rules written out plainly: token sets per id, a row list
// sorted when it is read, containment by find.
class ReferenceIndex {
 public:
  void add(const std::string& id, const std::string& text, const std::optional<std::string>& note,
           ClipboardGroup group, bool favorite, UtcTime created) {
    // Dropping the old entry first makes a repeated add a replacement. The new row then goes to
    // the back, which places it after older rows of the same time once the stable sort has run.
    remove(id);
    std::vector<std::string> tokens = tokenize(text);
    if (note) {
      for (std::string& t : tokenize(*note)) tokens.push_back(std::move(t));
    }
    for (const std::string& t : tokens) postings_[t].insert(id);
    docs_[id] = tokens;
    rows_.push_back({id, group, created, favorite});
    sorted_ = false;
  }
  void remove(const std::string& id) {
    auto doc = docs_.find(id);
    if (doc != docs_.end()) {
      for (const std::string& t : doc->second) {
        // A token that occurs twice in a document comes round twice. The second time operator[]
        // creates an empty set, which the next line erases again, so no empty posting stays
        // behind.
        postings_[t].erase(id);
        if (postings_[t].empty()) postings_.erase(t);
      }
      // Must follow the loop, which reads its tokens out of this entry.
      docs_.erase(doc);
    }
    // Removing rows keeps the order of the rest, so sorted_ can stay as it is.
    std::erase_if(rows_, [&](const Row& r) { return r.id == id; });
  }
  void clear() {
    postings_.clear();
    docs_.clear();
    rows_.clear();
    sorted_ = false;
  }
  std::vector<std::string> search(const std::string& query) const {
    const std::vector<std::string> tokens = tokenize(query);
    if (tokens.empty()) return {};
    // Unset means no query token has been handled yet, which differs from an empty set. Starting
    // from an empty set would make every intersection empty.
    std::optional<std::set<std::string>> result;
    for (const std::string& q : tokens) {
      std::set<std::string> matches;
      for (const auto& [token, ids] : postings_) {
        if (token.find(q) != std::string::npos) matches.insert(ids.begin(), ids.end());
      }
      if (!result) {
        result = matches;
      } else {
        std::set<std::string> both;
        // Needs both ranges sorted, which std::set guarantees. The returned ids are therefore in
        // id order too, matching what sorted() makes of the index's answer.
        std::set_intersection(result->begin(), result->end(), matches.begin(), matches.end(),
                              std::inserter(both, both.end()));
        result = both;
      }
    }
    return {result->begin(), result->end()};
  }
  // Sorts only when rows were added since the last read, hence not const. Offset and limit count
  // rows that pass the filter, and a limit of 0 returns all of them.
  std::vector<std::string> list(std::uint64_t limit, std::uint64_t offset, const ClipboardFilter& filter) {
    if (!sorted_) {
      std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.created > b.created; });
      sorted_ = true;
    }
    std::vector<std::string> ids;
    for (const Row& r : rows_) {
      if ((filter.group && r.group != *filter.group) || (filter.favorites_only && !r.favorite)) continue;
      if (offset > 0) {
        --offset;
        continue;
      }
      if (limit != 0 && ids.size() == limit) break;
      ids.push_back(r.id);
    }
    return ids;
  }
  std::uint64_t count(const ClipboardFilter& filter) {
    return list(0, 0, filter).size();
  }

 private:
  struct Row {
    std::string id;
    ClipboardGroup group;
    UtcTime created;
    bool favorite;
  };
  // Token to the ids holding it; a token is dropped with its last id.
  std::map<std::string, std::set<std::string>> postings_;
  // Id to its tokens, repeats included, so that remove() knows which postings to visit.
  std::map<std::string, std::vector<std::string>> docs_;
  std::vector<Row> rows_;
  // True while rows_ is known to be newest first; add() resets it.
  bool sorted_ = false;
};

TEST(ClipboardIndexModelTest, RandomWritesGiveTheSameAnswersAsTheRules) {
  const std::vector<std::string> words = {"alpha", "Alphabet", "beta", "gamma", "delta", "http", "https", "example",
                                          "com",   "中文",     "文字", "é",     "ΟΔΟΣ",  "42",   "4242",    "x"};
  const std::vector<std::string> queries = {"a",  "al",    "alpha", "ph",  "https", "http com", "ex am", "文",
                                            "中", "中文字", "ς",     "42",  "2",     "x a",      "zzz",   "!"};
  // Fixed seeds make a failure repeatable, and the trace names the seed that failed.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto phrase = [&] {
      std::string text;
      for (std::size_t n = 1 + pick(4); n > 0; --n) text += words[pick(words.size())] + (pick(3) ? " " : "-");
      return text;
    };
    // Clipboard operations never touch the handle's secrets.
    auto db = std::make_shared<Database>(vellum::memory::open(), nullptr);
    ReferenceIndex model;
    // Mirror a stored item into the model as the item store indexes it.
    const auto mirror = [&](const std::string& id) {
      auto item = *db->get_clipboard_item(id);
      if (!item) return model.remove(id);
      model.add(item->id, std::string(indexed_text(*item)), item->note, item->group, item->favorite,
                item->create_time);
    };
    for (int step = 0; step < 250; ++step) {
      // Only twelve ids for 250 steps, so inserts often replace an item and updates and deletes
      // often hit an existing one.
      const std::string id = "id" + std::to_string(pick(12));
      // Of twenty values, 0 to 2 update, 3 to 5 delete, 6 clears and 7 rebuilds; the other twelve
      // insert, so the history refills after a clear.
      switch (pick(20)) {
        default: {  // insert
          records::ClipboardItem item = clip(id, phrase(), static_cast<std::int64_t>(pick(6)),
                                             static_cast<ClipboardGroup>(pick(3)), pick(3) == 0);
          if (pick(2)) item.note = phrase();
          ASSERT_TRUE(db->insert_clipboard_item(item).has_value());
          mirror(id);
          break;
        }
        case 0: case 1: case 2: {  // update
          // Each field is drawn independently, so an update may also change nothing.
          ClipboardUpdate update;
          if (pick(2)) update.favorite = pick(2) == 0;
          if (pick(2)) update.note = phrase();
          if (pick(3) == 0) update.update_time = true;
          if (pick(3) == 0) update.search = phrase();
          // The id may be absent, and the call must still succeed.
          ASSERT_TRUE(db->update_clipboard_item(id, update).has_value());
          // Mirroring adds the row again, so even an update with no field set moves the item
          // behind others of the same time; the index has to agree in the list comparison below.
          if (*db->get_clipboard_item(id)) mirror(id);
          break;
        }
        case 3: case 4: case 5:
          ASSERT_TRUE(db->delete_clipboard_item(id).has_value());
          model.remove(id);
          break;
        case 6:
          ASSERT_TRUE(db->clear_clipboard_history().has_value());
          model.clear();
          break;
        case 7: {
          ASSERT_TRUE(db->clipboard_index().rebuild(db->store()).has_value());
          model.clear();
          const std::vector<std::string> keys = *db->scan_keys("clipboard:", kScanAll);
          // Adds in scan order, which decides how equal times are listed after a rebuild. The
          // prefix "clipboard:" is 10 characters long, so "clipboard:id7" gives "id7".
          for (const std::string& key : keys) mirror(key.substr(10));
          break;
        }
      }
      const ClipboardIndex& index = db->clipboard_index();
      for (const std::string& q : queries) ASSERT_EQ(sorted(index.search(q, kUncapped)), model.search(q)) << q;
      // No group in one case out of four, otherwise one of three; favourites only in half of them.
      // Limits run from 0 to 4 and offsets from 0 to 5, so unlimited lists and offsets past the
      // last row both occur.
      const ClipboardFilter filter{pick(4) == 3 ? std::nullopt : std::optional(static_cast<ClipboardGroup>(pick(3))),
                                   pick(2) == 0};
      const std::uint64_t limit = pick(5), offset = pick(6);
      ASSERT_EQ(index.list(limit, offset, filter), model.list(limit, offset, filter)) << step;
      ASSERT_EQ(index.count(filter), model.count(filter)) << step;
    }
  }
}

// ---------------------------------------------------------------- races

TEST(ClipboardIndexRaceTest, ConcurrentAddsOfOneIdLeaveOneDocument) {
  // Each thread adds the id with a text of its own token; whichever wins,
  // the id must be found by exactly that token and by no other.
  ClipboardIndex index;
  constexpr int kThreads = 4;
  for (int round = 0; round < 200; ++round) {
    // Start gate: each thread spins until all four have arrived, so that the adds overlap instead
    // of running one after another as threads start.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it; the rest is captured by reference and
      // outlives the threads, which are joined within the round.
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        index.add("same", "token" + std::to_string(t) + " shared", std::nullopt, ClipboardGroup::Text, false,
                  at(round));
      });
    }
    for (auto& thread : threads) thread.join();
    int finding = 0;
    // Counts how many of the four tokens still find the id. If thread 2 wins, only "token2" may; a
    // higher sum would mean that a losing document left postings behind.
    for (int t = 0; t < kThreads; ++t) finding += !index.search("token" + std::to_string(t), 10).empty();
    ASSERT_EQ(finding, 1) << round;
    ASSERT_EQ(index.count({}), 1u);
  }
}

TEST(ClipboardIndexRaceTest, ReadersSeeWholeWrites) {
  // Writers add and remove items that always hold both words; readers never
  // see one word's match without the other's.
  ClipboardIndex index;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      index.add("w" + std::to_string(i % 50), "left right " + std::to_string(i), std::nullopt,
                static_cast<ClipboardGroup>(i % 3), i % 2 == 0, at(i));
      // Removes a different id from the one just added in most cases, sometimes one not yet
      // present: at i = 7 it is w41, since 91 % 50 = 41.
      if (i % 7 == 0) index.remove("w" + std::to_string((i * 13) % 50));
    }
    stop = true;
  });
  std::thread reader([&] {
    while (!stop) {
      // Each call may see a different moment of the writer's work, so the results are not compared
      // with each other. Each is held to 50, the number of distinct ids, which a replacement
      // showing its old and new row together could exceed.
      const auto both = index.count_matches("left right", {}, kUncapped);
      const auto all = index.count({});
      const auto listed = index.list(0, 0, {}).size();
      ASSERT_LE(both, 50u);
      ASSERT_LE(all, 50u);
      ASSERT_LE(listed, 50u);
      (void)index.entries();
    }
  });
  writer.join();
  reader.join();
  // With both threads joined the index is at rest, and since each item's text contains "left", the
  // matches must equal the item count.
  EXPECT_EQ(index.count_matches("left", {}, kUncapped), index.count({}));
}

}  // namespace
}  // namespace mq::db
