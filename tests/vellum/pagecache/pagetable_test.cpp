/*
 * Checks the page table that maps page ids to slots, each holding one record that is swapped
 * whole. A test reaches a slot through traverse, installs a first record, then replaces it with
 * cas, which compares against the record a view has read. Replaced records are retired, and the
 * epoch guards decide when they are destroyed, so views must not outlive their guard. Where no
 * other thread can reach the table, the tests use ebr::unprotected() instead of a pin.
 */
#include "vellum/pagecache/pagetable.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace vellum {
namespace {

// Derives the log position from the timestamp, so a reader can check that the parts belong
// together: timestamp 1 goes with lsn 100.
std::unique_ptr<Page> counter_page(uint64_t value, uint64_t ts) {
  return std::make_unique<Page>(
      Page{Update::counter(value), {CacheInfo{ts, static_cast<Lsn>(ts * 100), DiskPtr::inline_at(ts * 100), 20}}});
}

// std::less gives an ordering even for pointers into different arrays, where the built-in
// comparison is unspecified.
bool within(const PageSlot* p, const PageSlot* first, size_t n) {
  return !std::less<>()(p, first) && std::less<>()(p, first + n);
}

TEST(PageTable, IdsMapOntoLeavesOf262144Slots) {
  PageTable table;
  const auto guard = ebr::pin();
  PageSlot* first = &table.traverse(0, guard);
  EXPECT_EQ(&table.traverse(262143, guard), first + 262143) << "ids 0 to 262,143 share the first leaf";
  // 262,144 is 2^18, so this id is slot 0 of leaf 1 and must lie outside the first leaf's array.
  PageSlot* second = &table.traverse(262144, guard);
  EXPECT_FALSE(within(second, first, PageTable::kLeafSlots)) << "id 262,144 opens the second leaf";
  EXPECT_EQ(&table.traverse(262145, guard), second + 1);
  // The highest valid id: 2^37 ids over leaves of 2^18 slots make 2^19 leaves, and this is the
  // last slot of the last one.
  PageSlot& last = table.traverse((PageId{1} << 37) - 1, guard);
  EXPECT_FALSE(last.load(guard).has_value()) << "a never-used id has no record";
}

TEST(PageTable, LeafRaceEndsWithOneLeaf) {
  PageTable table;
  constexpr int kThreads = 8;
  std::vector<PageSlot*> seen(kThreads);
  // The shared future holds all threads until every one has been created, so that they ask for the
  // missing leaf at nearly the same moment.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.wait();
      // Each thread writes only its own element, and the joins come before the reads, so no lock
      // is needed. The slot address stays usable after the temporary pin ends because leaves stay
      // with the table.
      seen[t] = &table.traverse(5 * 262144 + 7, ebr::pin());
    });
  }
  go.set_value();
  for (auto& th : threads) th.join();
  for (auto* slot : seen) EXPECT_EQ(slot, seen[0]);
}

TEST(PageTable, SlotLifecycleInstallSwapAndLostRace) {
  PageTable table;
  const auto guard = ebr::pin();
  PageSlot& slot = table.traverse(2, guard);
  // A slot needs a record before cas can work on it, so an empty one with timestamp 0 goes in
  // first.
  const PageView fresh = slot.install(std::make_unique<Page>(), guard);
  EXPECT_EQ(fresh->ts(), 0u);
  EXPECT_FALSE(fresh->update.has_value());

  auto won = slot.cas(fresh.read, counter_page(1, 1), guard);
  ASSERT_TRUE(won);
  EXPECT_EQ(won->entry, &slot);
  EXPECT_EQ(won->as_counter(), 1u);
  EXPECT_EQ(slot.load(guard)->read, won->read);

  auto lost = slot.cas(fresh.read, counter_page(9, 2), guard);  // expects a record that is gone
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().current.read, won->read) << "the loser sees what is there";
  EXPECT_EQ(lost.error().fresh->update->as_counter(), 9u) << "and gets its record back";
}

TEST(PageTable, TimestampsSizesAndDebugText) {
  Page page{Update::counter(3), {CacheInfo{1, 0, DiskPtr::inline_at(0), 20}, CacheInfo{2, 40, DiskPtr::blob_at(40, 40), 13}}};
  EXPECT_EQ(page.ts(), 2u);
  EXPECT_EQ(page.total_log_size(), 33u);
  EXPECT_EQ(debug_string(page),
            "Page { update: Some(Counter(3)), cache_infos: [CacheInfo { ts: 1, lsn: 0, pointer: Inline(0), log_size: "
            "20 }, CacheInfo { ts: 2, lsn: 40, pointer: Blob(40, 40), log_size: 13 }] }");
  EXPECT_EQ(debug_string(Page{}), "Page { update: None, cache_infos: [] }");
  EXPECT_EQ(debug_string(Update::free()), "Free");
  EXPECT_EQ(debug_string(Update::meta(Meta{})), "Meta(Meta { inner: {} })");
}

TEST(PageTable, AViewOutlivesAConcurrentReplacementUntilUnpinned) {
  PageTable table;
  PageSlot& slot = table.traverse(3, ebr::unprotected());
  slot.install(counter_page(1, 1), ebr::unprotected());

  std::promise<void> loaded, replaced;
  auto replaced_done = replaced.get_future();
  std::thread reader([&] {
    const auto guard = ebr::pin();
    const PageView view = *slot.load(guard);
    loaded.set_value();
    replaced_done.wait();
    // Replaced and retired meanwhile, yet still whole while we are pinned.
    EXPECT_EQ(view.as_counter(), 1u);
    EXPECT_EQ(view->cache_infos.at(0).lsn, 100);
  });
  loaded.get_future().wait();
  {
    const auto guard = ebr::pin();
    // Each round loads the current record as the expected one, and with no other writer every one
    // of the 198 swaps succeeds.
    for (uint64_t v = 2; v < 200; ++v) ASSERT_TRUE(slot.cas(slot.load(guard)->read, counter_page(v, v), guard));
  }
  // This thread's guard has ended, so the reader's pin is what keeps retired records waiting; they
  // go once it has been joined.
  EXPECT_GT(ebr::collect(), 0u) << "the reader's record waits for it";
  replaced.set_value();
  reader.join();
  EXPECT_EQ(ebr::collect(), 0u);
}

TEST(PageTable, DroppingASparseTableFreesEveryRecordAndLeaf) {
  // Checked by LeakSanitizer in the sanitizer build.
  PageTable table;
  const auto guard = ebr::unprotected();
  // Three records share leaf 0, one sits in leaf 3 and one in the last slot of the last leaf, so
  // teardown has to cross long runs of missing leaves.
  for (PageId pid : {PageId{0}, PageId{1}, PageId{5}, PageId{3 * 262144 + 9}, (PageId{1} << 37) - 1}) {
    table.traverse(pid, guard).install(counter_page(pid, 1), guard);
  }
}

using PageTableDeathTest = ::testing::Test;

TEST(PageTableDeathTest, InvariantTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PageTable table;
  // 2^37 is the first id out of range; one less is still accepted.
  EXPECT_DEATH(table.traverse(PageId{1} << 37, ebr::unprotected()),
               "trying to access key of 137438953472, which is higher than 2 \\^ 37");

  const Page free_page{Update::free(), {}};
  const Page counter{Update::counter(3), {}};
  const Page meta{Update::meta(Meta{}), {}};
  const Page paged_out{std::nullopt, {CacheInfo{1, 0, DiskPtr::inline_at(0), 20}}};
  const Page node{Update::node(Node{}), {}};
  // These views belong to no slot, hence the null entry.
  const PageView of_free{&free_page, nullptr}, of_counter{&counter, nullptr}, of_meta{&meta, nullptr},
      of_paged_out{&paged_out, nullptr};
  EXPECT_DEATH((void)of_free.as_node(), "called as_node on non-Node: Free");
  EXPECT_DEATH((void)of_counter.as_meta(), "called as_meta on Counter\\(3\\)");
  EXPECT_DEATH((void)of_meta.as_counter(), "called as_counter on Meta\\(Meta \\{ inner: \\{\\} \\}\\)");
  EXPECT_DEATH((void)of_paged_out.as_node(), "called as_node on non-Node: None");
  EXPECT_DEATH((void)node.update->as_link(), "called as_link on non-Link: Node\\(Node \\{");
  Update link = Update::link(Link::child_merge_cap());
  EXPECT_DEATH((void)link.as_node_mut(), "called as_node_mut on non-Node: Link\\(ChildMergeCap\\)");

  PageSlot& slot = table.traverse(4, ebr::unprotected());
  EXPECT_DEATH((void)slot.cas(nullptr, counter_page(1, 1), ebr::unprotected()), "never-used page slot");
  // Death statements run in a child process and leave this table untouched, so the first record
  // has to be installed here before a second install can be refused.
  slot.install(counter_page(1, 1), ebr::unprotected());
  EXPECT_DEATH(slot.install(counter_page(2, 2), ebr::unprotected()), "over an existing one");
}

}  // namespace
}  // namespace vellum
