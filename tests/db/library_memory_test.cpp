// What the handle keeps in memory between operations (the record cache and
// the trigger rebuild's memo) must never change an answer: after seeded
// random library operations, raw writes among them, the trigger list kept
// up to date step by step equals a full rebuild by a fresh handle over the
// same store, and so do the listings, the searches and the export.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include "db/backup.hpp"
#include "db/file.hpp"
#include "db/groups.hpp"
#include "db/library_fixture.hpp"
#include "db/search.hpp"
#include "db/snippets.hpp"
#include "db/trigger.hpp"

namespace mq::db::testing {
namespace {

template <class Store>
class LibraryMemoryTest : public LibraryTest<Store> {
 protected:
  // A handle with nothing in memory, over the same store.
  std::shared_ptr<Database> fresh() {
    // Shares the backend and the secrets but not the memory of the first handle. The user id must
    // be copied, or the two would answer for different accounts.
    auto other = std::make_shared<Database>(vellum::Db(this->faults), this->secrets);
    other->set_user_id(this->db->get_user_id());
    return other;
  }

  // The same answer: equal values, or failures with the same text.
  template <class T>
  ::testing::AssertionResult same(const DbResult<T>& a, const DbResult<T>& b) {
    if (a.has_value() != b.has_value()) return ::testing::AssertionFailure() << "one failed, the other did not";
    if (!a) {
      // Two failures count as the same answer if their texts match, so a store that cannot be read
      // must be reported alike by both handles.
      if (a.error().to_string() == b.error().to_string()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << a.error().to_string() << " vs " << b.error().to_string();
    }
    if (*a == *b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "different results";
  }

  // Every answer of `db` equals a fresh handle's.
  void expect_same_as_fresh(const std::string& step) {
    SCOPED_TRACE(step);
    const auto other = fresh();
    // The first rebuild may use what the handle remembers, the second has to read everything. A
    // stale memory shows up as a difference between the two.
    auto kept = reset_triggers(*this->db);
    auto full = reset_triggers(*other);
    ASSERT_EQ(kept.has_value(), full.has_value());
    if (kept) {
      // The results hold pointers, so it takes two dereferences to compare the lists and not their
      // addresses.
      EXPECT_TRUE(**kept == **full) << "trigger lists differ";
    }
    EXPECT_TRUE(same(get_snippets(*this->db), get_snippets(*other)));
    EXPECT_TRUE(same(get_files(*this->db), get_files(*other)));
    EXPECT_TRUE(same(get_groups(*this->db), get_groups(*other)));
    // Each keyword is searched with no filter and with one that ignores case, since either path
    // could answer from remembered records.
    for (const char* keyword : {"", "s1", "T"}) {
      records::SearchFilter fold;
      fold.ignore_case = true;
      EXPECT_TRUE(
          same(this->db->search_snippets(keyword, std::nullopt), other->search_snippets(keyword, std::nullopt)));
      EXPECT_TRUE(same(this->db->search_snippets(keyword, fold), other->search_snippets(keyword, fold)));
      EXPECT_TRUE(same(this->db->search_files(keyword), other->search_files(keyword)));
    }
    auto exported = this->db->export_backup();
    auto fresh_export = other->export_backup();
    ASSERT_EQ(exported.has_value(), fresh_export.has_value());
    if (exported) {
      auto without_time = [](const std::string& text) {
        auto doc = records::read_json<records::Value>(text).value();
        // The two exports are made at different moments, so their timestamps may differ; the rest
        // must be equal.
        doc.erase("timestamp");
        return doc;
      };
      EXPECT_EQ(without_time(*exported), without_time(*fresh_export));
    }
  }
};
TYPED_TEST_SUITE(LibraryMemoryTest, Stores);

TYPED_TEST(LibraryMemoryTest, RandomOperationsGiveWhatAFreshHandleReads) {
  for (std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // The seed fixes the draws but not the keys. create_group makes a new UUID each time, so a
    // drawn index can select another record when the test is run again.
    std::mt19937_64 rng(seed);
    Database& db = *this->db;
    auto pick = [&](const std::vector<std::string>& keys) -> std::string {
      // With nothing to choose from, a key without a record is returned, so the operation is tried
      // on an absent key.
      if (keys.empty()) return "group_id_none";
      return keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    // Scans the store at each call, because the operations keep adding and removing keys.
    auto keys_of = [&](std::string_view prefix) { return db.scan_keys(prefix, kScanAll).value(); };
    auto groups = [&] {
      auto keys = keys_of("group_id_");
      // The root's key does not begin with "group_id_", so the scan misses it. Adding it also
      // keeps the list from ever being empty.
      keys.push_back(keys::root_group(db.get_user_id()));
      return keys;
    };
    // Builds a snippet of 0 to 3 files. About 70 in 100 files get an abbreviation out of just
    // five, s0 to s4, so different snippets often share one.
    auto raw_snippet = [&] {
      std::string files;
      const int count = std::uniform_int_distribution<int>(0, 3)(rng);
      for (int i = 0; i < count; ++i) {
        files += (i ? "," : "") + std::string(R"({"filename":"f)") + std::to_string(i) + R"(.txt","content":"Text )" +
                 std::to_string(rng() % 100) + R"(","env":"plain","abbr":")" +
                 (chance(70) ? "s" + std::to_string(rng() % 5) : "") + R"("})";
      }
      return R"({"public":false,"description":"s)" + std::to_string(rng() % 10) + R"(","files":[)" + files + "]}";
    };
    // Keeps the latest export within a seed. An import may run many steps later and so bring back
    // records that have since been changed or deleted.
    std::string document;

    using Op = std::function<void()>;
    // The number is a weight, and the weights add up to 89. create_snippet has 24 of them, enough
    // to keep the library growing against the deletions. Results are mostly discarded, because a
    // refused operation is a valid step too.
    const std::vector<std::pair<int, Op>> ops = {
        {6, [&] { (void)db.create_group("T" + std::to_string(rng() % 10), pick(groups())); }},
        {4, [&] { (void)db.move_group(pick(keys_of("group_id_")), pick(groups())); }},
        {1, [&] { (void)db.delete_group(pick(keys_of("group_id_"))); }},
        {3, [&] { (void)db.update_group_prefix(pick(groups()), chance(50) ? ";" : ""); }},
        {2,
         [&] {
           (void)db.update_group_expand_in(pick(groups()), {chance(50) ? "-" : "*", {"x.exe"}});
         }},
        {2, [&] { (void)db.update_group_expand_when(pick(groups()), "w" + std::to_string(rng() % 3)); }},
        {2, [&] { (void)db.update_group_title(pick(groups()), "T" + std::to_string(rng() % 10)); }},
        {3,
         [&] {
           const std::string g = pick(groups());
           auto group = db.get_group(g).value();
           if (!group) return;
           auto children = group->children;
           if (!children.empty() && chance(50)) {
             // Moves the first child to the end: a, b, c becomes b, c, a.
             std::rotate(children.begin(), children.begin() + 1, children.end());
           } else {
             std::shuffle(children.begin(), children.end(), rng);
           }
           // Drops the last child from the list while its record stays, so the store gains a group
           // or snippet that no parent lists.
           if (!children.empty() && chance(20)) children.pop_back();
           if (chance(20)) children.push_back("snippet_id_unknown");
           (void)db.reorder_group_children(g, children);
         }},
        {24, [&] { (void)db.create_snippet(raw_snippet(), pick(groups())); }},
        {3, [&] { (void)db.copy_snippet(pick(keys_of("snippet_id_"))); }},
        {5, [&] { (void)db.move_snippet(pick(keys_of("snippet_id_")), pick(groups())); }},
        {4, [&] { (void)db.delete_snippet(pick(keys_of("snippet_id_"))); }},
        {2, [&] { (void)db.set_snippet_flag(pick(keys_of("snippet_id_")), static_cast<std::int32_t>(rng() % 4)); }},
        {3,
         [&] { (void)db.update_snippet_description(pick(keys_of("snippet_id_")), "s" + std::to_string(rng() % 10)); }},
        {5,
         [&] {
           records::FileInput input;
           input.filename = "new.txt";
           input.content = "New " + std::to_string(rng() % 100);
           input.env = "plain";
           input.abbr = chance(70) ? "n" + std::to_string(rng() % 5) : "";
           (void)db.create_file(pick(keys_of("snippet_id_")), input);
         }},
        {5,
         [&] {
           auto file = db.get_file(pick(keys_of("file_id_"))).value();
           if (!file) return;
           file->abbr = chance(80) ? "u" + std::to_string(rng() % 5) : "";
           // Mostly 1, otherwise a value from 0 to 2, so files also go in and out of that state.
           file->valid = chance(80) ? 1 : static_cast<std::int32_t>(rng() % 3);
           (void)db.update_file(file->key, *file);
         }},
        {3,
         [&] {
           // Picks one of the snippet's own files. If it has none, any file in the store is taken,
           // which exercises deletion of a file the snippet does not list.
           const std::string s = pick(keys_of("snippet_id_"));
           auto snippet = db.get_snippet_raw(s).value();
           if (snippet)
             (void)db.delete_file_from_snippet(s, pick(snippet->files.empty() ? keys_of("file_id_") : snippet->files));
         }},
        {2,
         [&] {
           const std::string s = pick(keys_of("snippet_id_"));
           auto snippet = db.get_snippet_raw(s).value();
           if (!snippet) return;
           std::shuffle(snippet->files.begin(), snippet->files.end(), rng);
           (void)db.reorder_snippet_files(s, snippet->files);
         }},
        // Raw writes, announced by nothing: only the next rebuild sees them.
        {3,
         [&] {
           auto file = db.get_file(pick(keys_of("file_id_"))).value();
           if (!file) return;
           file->abbr = "raw" + std::to_string(rng() % 5);
           ASSERT_TRUE(db.put_raw(file->key, records::write_json(*file)).has_value());
         }},
        {1, [&] { ASSERT_TRUE(db.store().remove(pick(keys_of("file_id_"))).has_value()); }},
        // A snippet that does not read fails a rebuild, which must not leave
        // anything behind for the next one; then it is stored back.
        {1,
         [&] {
           const std::string s = pick(keys_of("snippet_id_"));
           // The exact text is kept so that the record can be put back byte for byte, whatever it
           // holds.
           const auto text = db.get_raw(s).value();
           if (!text) return;
           ASSERT_TRUE(db.put_raw(s, "not json").has_value());
           (void)reset_triggers(db);
           ASSERT_TRUE(db.put_raw(s, *text).has_value());
         }},
        {1, [&] { (void)db.delete_snippet(pick(keys_of("snippet_id_"))); }},
        {1, [&] { this->set_settings_account(chance(50) ? "local" : "github"); }},
        {1,
         [&] {
           // Switches between two accounts over one store. The new account needs its root before
           // the next step, because groups() offers that key; creating it must also succeed when
           // it is already there.
           db.set_user_id(db.get_user_id() == "local" ? "github" : "local");
           ASSERT_TRUE(create_root_group(db).has_value());
         }},
        {1,
         [&] {
           auto exported = db.export_backup();
           if (exported) document = *exported;
         }},
        {1, [&] { (void)db.import_backup(document.empty() ? "{}" : document); }},
    };
    int total = 0;
    for (const auto& [weight, op] : ops) total += weight;
    for (int step = 0; step < 250; ++step) {
      // Walks the table, subtracting weights. A roll of 11 loses 6, 4 and 1, reaches 0 and stops
      // at the fourth entry, the prefix update. As the roll is below the total, the walk ends
      // inside the table.
      int roll = std::uniform_int_distribution<int>(0, total - 1)(rng);
      std::size_t which = 0;
      while (roll >= ops[which].first) roll -= ops[which++].first;
      // Comparing this counter with its value after the step tells whether the operation published
      // a list. Steps that publish none are left to the fuller check below.
      const std::uint64_t rebuilds = db.triggers_published();
      ops[which].second();
      // A rebuild that ran published what a full rebuild reads.
      if (db.triggers_published() != rebuilds) {
        const auto other = this->fresh();
        auto full = reset_triggers(*other);
        if (full) {
          // Looks at the list the operation itself published. Calling reset_triggers on db first
          // would replace it and hide a wrong one.
          EXPECT_TRUE(*get_triggers(db) == **full) << "op " << which << " at step " << step;
        }
      }
      // Runs after steps 9, 19 and so on up to 249, so the last step of a seed is covered. Doing
      // it at every step would rebuild the kept handle's list each time and leave less to go
      // stale.
      if (step % 10 == 9) this->expect_same_as_fresh("step " + std::to_string(step));
    }
    // Empties the library for the next seed. The handle's user id is not put back, so a later seed
    // may begin on the other account.
    ASSERT_TRUE(delete_all_data(db).has_value());
  }
}

// Something remembered under the record's own key would mix up X and A here. The handle has to
// give what a fresh one gives even when the store key and the key inside the record disagree.
TYPED_TEST(LibraryMemoryTest, AGroupStoredUnderAnotherKeyThanItsOwn) {
  // root: A (";"): X, s1; X: s2. Then X's record says it is group_id_A.
  const std::string a = this->add_group(kRoot, "A", ";");
  const std::string x = this->add_group(a, "X");
  this->add_file(this->add_snippet(a, "s1"), "f1", "one");
  this->add_file(this->add_snippet(x, "s2"), "f2", "two");
  records::Group claims_a = this->group(x);
  claims_a.key = a;
  // Not put_record, which would write to the key in the record and so overwrite A itself.
  ASSERT_TRUE(this->db->put_raw(x, records::write_json(claims_a)).has_value());

  this->expect_same_as_fresh("built");
  // Addresses the record by its store key, though the record claims to be A.
  ASSERT_TRUE(this->db->update_group_prefix(x, "!").has_value());
  this->expect_same_as_fresh("prefix changed");
  ASSERT_TRUE(this->db->create_snippet(R"({"public":false,"description":"n","files":[)"
                                       R"({"filename":"n","content":"c","env":"plain","abbr":"new"}]})",
                                       x)
                  .has_value());
  this->expect_same_as_fresh("snippet added");
}

TYPED_TEST(LibraryMemoryTest, TwoRecordsClaimingOneGroupAndListingOneSnippet) {
  // root: A: X, s1; X: s2. Once the trigger list is built, X's record says
  // it is group_id_A and lists s1: both records walked as A hold s1.
  const std::string a = this->add_group(kRoot, "A");
  const std::string x = this->add_group(a, "X");
  const std::string s1 = this->add_snippet(a, "s1");
  this->add_file(s1, "f1", "one");
  this->add_file(this->add_snippet(x, "s2"), "f2", "two");
  // Fills the handle's memory from the intact tree, so the raw write that follows has something to
  // make stale.
  this->expect_same_as_fresh("built");

  records::Group claims_a = this->group(x);
  claims_a.key = a;
  claims_a.children = {s1};
  ASSERT_TRUE(this->db->put_raw(x, records::write_json(claims_a)).has_value());
  this->expect_same_as_fresh("claimed");
  // The walk meets s1 in A and again in the record stored for X, which gives two entries. s2 is in
  // no list any more, so its abbreviation drops out.
  EXPECT_EQ(get_triggers(*this->db)->size(), 2u);  // s1 under each record
}

TYPED_TEST(LibraryMemoryTest, AWrittenGroupReadsBackAsTheStoreHoldsIt) {
  records::Group root = this->group(kRoot);
  // The byte FF cannot occur in valid UTF-8. It comes back as EF BF BD, the replacement character,
  // so the handle must not hand out the object it was given but what a read of the store gives.
  root.title = "ill-formed \xFF title";
  ASSERT_TRUE(this->db->put_group(kRoot, root).has_value());
  EXPECT_EQ(this->db->get_group(kRoot).value()->title, "ill-formed \xEF\xBF\xBD title");  // as read from the store
  root.title = "Mine";
  ASSERT_TRUE(this->db->put_group(kRoot, root).has_value());
  EXPECT_EQ(this->db->get_group(kRoot).value(), root);
  // The fresh handle has nothing in memory, so this confirms that the store itself holds the
  // second title.
  EXPECT_EQ(this->fresh()->get_group(kRoot).value(), root);
}

// A store that runs a hook once, inside the first get of a key, after the
// value has been read: a write landing while a read is on its way back.
class RaceBackend : public vellum::Tree::Backend {
 public:
  // Set key and hook afterwards; as long as hook is empty, every call just goes to the inner
  // store.
  explicit RaceBackend(vellum::Db inner) : inner_(std::move(inner)) {}
  std::string key;
  std::function<void()> hook;

  vellum::StoreResult<std::optional<vellum::IVec>> insert(vellum::Bytes k, vellum::IVec value) override {
    return inner_.insert(k, value.as_slice());
  }
  vellum::StoreResult<std::optional<vellum::IVec>> get(vellum::Bytes k) override {
    // The value is fetched before the hook runs, so the caller receives the old one even if the
    // hook has just replaced it.
    auto value = inner_.get(k);
    // The hook is emptied before it is called. A get of the same key from inside it therefore does
    // not start it again.
    if (hook && vellum::IVec(k).as_string_view() == key) std::exchange(hook, nullptr)();
    return value;
  }
  vellum::StoreResult<std::optional<vellum::IVec>> remove(vellum::Bytes k) override { return inner_.remove(k); }
  // Scans the inner store directly, so walking over the keys does not set off the hook; only a get
  // does.
  vellum::Iter scan_prefix(vellum::Bytes prefix, std::shared_ptr<Backend>) override {
    return inner_.scan_prefix(prefix);
  }
  vellum::StoreResult<uint64_t> flush() override { return inner_.flush(); }

 private:
  vellum::Db inner_;
};

TEST(RecordCacheRaceTest, AReadOvertakenByAWriteKeepsNothingOlder) {
  vellum::testing::TempDir dir;
  auto race = std::make_shared<RaceBackend>(vellum::memory::open());
  auto db = std::make_shared<Database>(vellum::Db(race),
                                       std::make_shared<platform::DataProtection>(dir.path() / "secret.key"));
  records::File older = file("file_id_f", "f.txt", "old");
  records::File newer = file("file_id_f", "f.txt", "new");
  // Written while no hook is set. The race needs the later get_file to reach the store, since a
  // read answered from memory would not run the hook.
  ASSERT_TRUE(db->put_raw(older.key, records::write_json(older)).has_value());
  race->key = older.key;
  race->hook = [&] { ASSERT_TRUE(db->put_raw(newer.key, records::write_json(newer)).has_value()); };

  EXPECT_EQ(db->get_file(older.key).value(), older);  // read before the write landed
  // The first read fetched the old file but finished after the new one was written. Had it kept
  // its result in the cache, this read would return the old file again.
  EXPECT_EQ(db->get_file(older.key).value(), newer);
}

TEST(RecordCacheRaceTest, ASnippetRemovedDuringAListingDropsOutOfIt) {
  vellum::testing::TempDir dir;
  auto race = std::make_shared<RaceBackend>(vellum::memory::open());
  auto db = std::make_shared<Database>(vellum::Db(race),
                                       std::make_shared<platform::DataProtection>(dir.path() / "secret.key"));
  for (const char* key : {"snippet_id_a", "snippet_id_b", "snippet_id_c"}) {
    records::Snippet s;
    s.key = key;
    ASSERT_TRUE(db->put_raw(key, records::write_json(s)).has_value());
  }
  race->key = "snippet_id_a";  // listed, then read: b goes before its turn
  // Runs while the listing fetches a. By then b is among the listed keys but has not been read.
  race->hook = [&] { ASSERT_TRUE(db->store().remove("snippet_id_b").has_value()); };

  auto listed = get_snippets(*db);
  ASSERT_TRUE(listed.has_value());
  // The missing b is left out and does not fail the listing. The size is asserted before the
  // elements are accessed.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].key, "snippet_id_a");
  EXPECT_EQ((*listed)[1].key, "snippet_id_c");
}

// Reads that miss the record cache while writes land, on other threads:
// once the writes are done, every read gives the last.
using LibraryMemoryConcurrencyTest = LibraryTest<MemoryStore>;

TEST_F(LibraryMemoryConcurrencyTest, ReadsBesideWritesEndWithTheLastWrite) {
  const std::string g = add_group(kRoot, "G");
  const std::string s = add_snippet(g, "s");
  const std::string f = add_file(s, "f", "a");
  // Read by the reader threads while this one writes it, hence atomic.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // The three calls reach the same record by different ways: a single read, a search and a
    // rebuild of the trigger list, which competes with the rebuilds of the writer.
    readers.emplace_back([&] {
      while (!done) {
        ASSERT_TRUE(db->get_file(f).has_value());
        ASSERT_TRUE(db->search_files("v").has_value());
        ASSERT_TRUE(reset_triggers(*db).has_value());
      }
    });
  }
  records::File record = file(f);
  for (int i = 0; i < 200; ++i) {
    // Content and abbreviation carry the same number, so the final record can be told apart from
    // any earlier one.
    record.content = "v" + std::to_string(i);
    record.abbr = "a" + std::to_string(i);
    ASSERT_TRUE(db->update_file(f, record).has_value());
  }
  done = true;
  // After the join no reader can still be storing an older result, so the checks below see the
  // final state.
  for (auto& t : readers) t.join();
  EXPECT_EQ(db->get_file(f).value(), record);
  ASSERT_EQ(get_triggers(*db)->size(), 1u);
  // The last round has i = 199. No rebuild is asked for here, so a reader's rebuild that began
  // with older data must not have replaced the newest list.
  EXPECT_EQ(get_triggers(*db)->front().abbr_prefix, "a199");
  EXPECT_EQ(get_triggers(*db)->front().file, record);
}

}  // namespace
}  // namespace mq::db::testing
