// The page cache: reads, links, replacements, pulls of paged-out pages,
// allocation and freeing, the META page and rewriting for cleaning.
#include "vellum/pagecache/pagecache.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "pagecache_fixture.hpp"

namespace vellum {
namespace {

using testing::keys_of;
using testing::leaf_of;
using testing::PageCacheFixture;

// Aborts both on an error and on a page that reads as nothing, so use it only for ids known to be
// live. The view is good only while `guard` stays pinned.
PageView must_get(PageCache& cache, PageId pid, const ebr::Guard& guard) {
  auto got = cache.get(pid, guard);
  if (!got || !*got) std::abort();
  return **got;
}

// Returns the new id with the view that the next link, replace or free of that page has to pass
// in.
std::pair<PageId, PageView> must_allocate(PageCache& cache, Node node, const ebr::Guard& guard) {
  auto allocated = cache.allocate(Update::node(std::move(node)), guard);
  if (!allocated) std::abort();
  return *allocated;
}

// Uses the same "v:" + key value as leaf_of, so pages built by links and pages built whole can be
// compared.
Link set(const std::string& key) { return Link::set(IVec(key), IVec("v:" + key)); }

// Waits until every deferred free has run (other tests' IO threads may be
// pinned for a moment).
void drain_epochs() {
  // Call this with no guard held by the calling thread, because its own pin would hold back the
  // work. It gives up quietly after 1000 rounds, leaving the caller's assertions to notice.
  for (int i = 0; i < 1000 && ebr::collect() != 0; ++i) std::this_thread::yield();
}

size_t blob_files(PageCacheFixture& fx) {
  auto listed = fx.disk.fs->list_dir("/store/blobs");
  if (!listed) std::abort();
  return listed->size();
}

TEST(PageCacheTest, ANewStoreHasAnEmptyCatalogueAndACounterAtZero) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto meta = fx.cache->get_meta(guard);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->as_meta().inner.empty());
  auto idgen = fx.cache->get_idgen(guard);
  ASSERT_TRUE(idgen);
  EXPECT_EQ(idgen->second, 0u);
  EXPECT_EQ(fx.cache->idgen_value(), 0u);
  // `max` is the next id never handed out: META and COUNTER hold 0 and 1, so the allocation below
  // gets 2.
  EXPECT_EQ(fx.cache->debug_string(), "PageCache { max: 2 free: [] }\n");
  EXPECT_EQ(must_allocate(*fx.cache, leaf_of({}), guard).first, 2u);
  EXPECT_EQ(fx.cache->meta_pid_for_name(IVec::as_bytes("t"), guard).error(),
            StoreError::collection_not_found(IVec("t")));
}

TEST(PageCacheTest, ReservedPagesCannotBeReadOrFreedAsTreePages) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  // The META view only fills free's argument for the expected page; the refusal is about the id,
  // so the same view serves all three.
  const auto meta = *fx.cache->get_meta(guard);
  for (const PageId pid : {META_PID, COUNTER_PID, BATCH_MANIFEST_PID}) {
    auto got = fx.cache->get(pid, guard);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), StoreError::unsupported("you are not able to iterate over the first couple pages, which "
                                                   "are reserved for storing metadata and monotonic ID generator info"));
    auto freed = fx.cache->free(pid, meta, guard);
    ASSERT_FALSE(freed);
    EXPECT_EQ(freed.error(), StoreError::unsupported("you are not able to free the first couple pages, which are "
                                                     "allocated for system internal purposes"));
  }
  // An id that was never allocated is not an error: the call succeeds and holds nothing.
  auto never = fx.cache->get(77, guard);
  ASSERT_TRUE(never);
  EXPECT_FALSE(never->has_value());
}

TEST(PageCacheTest, FreedIdsReadAsNothingAndComeBackLargestFirst) {
  PageCacheFixture fx;
  {
    auto guard = ebr::pin();
    std::vector<PageView> views;
    // Ids 2 to 9 land at views[pid - 2], which is why page 5 is views[3] below.
    for (PageId pid = 2; pid < 10; ++pid) views.push_back(must_allocate(*fx.cache, leaf_of({}), guard).second);
    for (const PageId pid : {PageId{5}, PageId{9}}) ASSERT_TRUE(fx.cache->free(pid, views[pid - 2], guard)->won());
    EXPECT_FALSE(fx.cache->get(5, guard)->has_value());
    // Freeing it again finds it freed.
    EXPECT_TRUE(fx.cache->free(5, views[3], guard)->freed());
  }
  // The freeing guard had to go out of scope first, since freed ids become reusable only once the
  // pins from that time are gone. Then 9 and 5 come back, and with none left the next id is the
  // unused 10.
  drain_epochs();
  auto guard = ebr::pin();
  EXPECT_EQ(must_allocate(*fx.cache, leaf_of({"a"}), guard).first, 9u);
  EXPECT_EQ(must_allocate(*fx.cache, leaf_of({"b"}), guard).first, 5u);
  EXPECT_EQ(must_allocate(*fx.cache, leaf_of({"c"}), guard).first, 10u);
  EXPECT_EQ(keys_of(must_get(*fx.cache, 5, guard).as_node()), std::vector<std::string>{"b"});
}

TEST(PageCacheTest, ANewIdWhoseFirstWriteFailsIsLoggedFreeSoTheStoreStillOpens) {
  PageCacheFixture fx;
  PageId failed_pid = 0;
  {
    auto guard = ebr::pin();
    // A node over the blob threshold, whose blob file cannot be created.
    Node big = leaf_of({"big"});
    big.data.leaf().values[0] = IVec(std::string(200'000, 'b'));
    // The fault fires once, so the later allocation and the restart run on a working file system.
    fx.disk.fs->inject({.op = fs::MemoryFs::Op::Open, .path_contains = "/blobs/", .error = ENOSPC, .times = 1});
    ASSERT_FALSE(fx.cache->allocate(Update::node(std::move(big)), guard));
    // A later page takes a higher id, which reaches the disk.
    const PageId later = must_allocate(*fx.cache, leaf_of({"a"}), guard).first;
    // Ids go up by one: the failed allocation took 2 and the later page 3. The pin held in this
    // scope keeps the failed id from being reused in between.
    failed_pid = later - 1;
    EXPECT_FALSE(fx.cache->get(failed_pid, guard)->has_value());
    // Recovery sees only what reached the disk, so both the free record and the higher page must
    // be flushed before the cache is dropped.
    ASSERT_TRUE(fx.cache->log().flush());
  }
  fx.cache.reset();
  auto restarted = PageCache::start(fx.disk.running);
  ASSERT_TRUE(restarted) << restarted.error().to_string();
  drain_epochs();
  auto guard = ebr::pin();
  EXPECT_FALSE((*restarted)->get(failed_pid, guard)->has_value());
  // Getting the failed id back shows that recovery took it as free, neither as a live page nor as
  // a lost one.
  EXPECT_EQ(must_allocate(**restarted, leaf_of({"b"}), guard).first, failed_pid);
}

TEST(PageCacheTest, AFreedIdWaitsForReadersPinnedWhenItWasFreed) {
  PageCacheFixture fx;
  PageId pid;
  {
    auto guard = ebr::pin();
    auto [allocated, view] = must_allocate(*fx.cache, leaf_of({}), guard);
    pid = allocated;
    std::promise<void> pinned, release;
    std::thread reader([&] {
      auto reader_guard = ebr::pin();
      pinned.set_value();
      release.get_future().wait();
    });
    // The reader must be pinned before the free happens; a pin taken later would not hold the id
    // back.
    pinned.get_future().wait();
    ASSERT_TRUE(fx.cache->free(pid, view, guard)->won());
    // Hands this thread's deferred work over, so that collect has the id's release in view and the
    // pins are what stop it.
    guard.flush();
    ebr::collect();
    EXPECT_NE(must_allocate(*fx.cache, leaf_of({}), guard).first, pid);
    release.set_value();
    reader.join();
  }
  // By now the reader has been joined and the outer guard is gone, so nothing holds the id any
  // longer.
  drain_epochs();
  auto guard = ebr::pin();
  EXPECT_EQ(must_allocate(*fx.cache, leaf_of({}), guard).first, pid);
}

TEST(PageCacheTest, ATenthLinkConsolidatesThePage) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto [pid, view] = must_allocate(*fx.cache, leaf_of({}), guard);
  std::vector<std::string> keys;
  for (int i = 1; i <= 10; ++i) {
    // Zero padding makes key order equal insertion order; unpadded, "k10" would sort before "k2"
    // and the final comparison would fail.
    keys.push_back(fmt::format("k{:02}", i));
    auto linked = fx.cache->link(pid, view, set(keys.back()), guard);
    ASSERT_TRUE(linked && linked->won());
    // Each link must start from the view the previous one returned, or it would lose to that link.
    view = linked->view;
    // The base is one fragment, so link i leaves i + 1: after link 9 there are 10. Link 10 folds
    // them all into a single new base. The timestamp does not restart with it: the base had 1, so
    // link 10 gives 11.
    EXPECT_EQ(view->cache_infos.size(), i < 10 ? size_t(i + 1) : size_t{1}) << "link " << i;
    EXPECT_EQ(view->ts(), uint64_t(i + 1));
  }
  EXPECT_EQ(keys_of(view.as_node()), keys);
}

TEST(PageCacheTest, ALinkLosesToAChangeButNotToAMove) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto [pid, view] = must_allocate(*fx.cache, leaf_of({}), guard);

  // Paging out swaps the page's record without changing its content, so `view` is outdated as a
  // pointer yet still describes the same version. The link must therefore win.
  ASSERT_TRUE(fx.cache->page_out({pid}, guard));
  auto after_move = fx.cache->link(pid, view, set("a"), guard);
  ASSERT_TRUE(after_move && after_move->won());
  EXPECT_EQ(keys_of(after_move->view.as_node()), std::vector<std::string>{"a"});

  // Both links below start from this view. The first changes the page, so the second must lose,
  // handing back its input for a retry together with the view that now includes "b".
  const PageView shared = after_move->view;
  ASSERT_TRUE(fx.cache->link(pid, shared, set("b"), guard)->won());
  auto lost = fx.cache->link(pid, shared, set("c"), guard);
  ASSERT_TRUE(lost && lost->lost());
  EXPECT_EQ(lost->input, set("c"));
  EXPECT_EQ(keys_of(lost->view.as_node()), (std::vector<std::string>{"a", "b"}));
}

TEST(PageCacheTest, APagedOutPageReadsBackAsItsBaseWithItsLinksApplied) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto [pid, view] = must_allocate(*fx.cache, leaf_of({"b", "d"}), guard);
  // Starting from b and d, the links add a, delete d and add c, which leaves a, b, c. Applying
  // them in another order than logged could not be told apart here, but dropping one would show.
  for (const Link& link : {set("a"), Link::del(IVec("d")), set("c")}) view = fx.cache->link(pid, view, link, guard)->view;
  // META and COUNTER are asked for too, yet keep their content in memory, as the next two checks
  // show.
  ASSERT_TRUE(fx.cache->page_out({pid, META_PID, COUNTER_PID}, guard));
  EXPECT_FALSE(fx.cache->get_meta(guard)->read->update == std::nullopt);
  EXPECT_FALSE(fx.cache->get_idgen(guard)->first->update == std::nullopt);

  // The record has no content now, so get has to read the base and its three links from the log
  // and apply them.
  const PageView out = *fx.cache->get(pid, guard).value();
  ASSERT_TRUE(out->update.has_value());
  EXPECT_EQ(out.as_node(), view.as_node());
  // Pulling a page restores its content only; its fragments stay where they are in the log.
  EXPECT_EQ(out->cache_infos, view->cache_infos);
  EXPECT_EQ(keys_of(out.as_node()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PageCacheTest, ReplaceRaisesTheTimestampAndARewriteKeepsIt) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto [pid, view] = must_allocate(*fx.cache, leaf_of({"a"}), guard);
  auto replaced = fx.cache->replace(pid, view, leaf_of({"b"}), guard);
  ASSERT_TRUE(replaced && replaced->won());
  EXPECT_EQ(replaced->view->ts(), 2u);
  // The `true` marks a rewrite: the content moves to a new place in the log while the timestamp
  // stays at 2, where a replace would make it 3.
  auto moved = fx.cache->cas_page(pid, replaced->view, Update::node(leaf_of({"b"})), true, guard);
  ASSERT_TRUE(moved && moved->won());
  EXPECT_EQ(moved->view->ts(), 2u);
  // `view` still has timestamp 1 and the page is at 2, so this replace loses and returns the node
  // it was given.
  auto stale = fx.cache->replace(pid, view, leaf_of({"c"}), guard);
  ASSERT_TRUE(stale && stale->lost());
  EXPECT_EQ(keys_of(*stale->input), std::vector<std::string>{"c"});
}

TEST(PageCacheTest, CasRootInMetaComparesWithTheCurrentRoot) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  const Bytes name = IVec::as_bytes("tree");
  struct Step {
    std::optional<PageId> expected, new_root;
    bool swapped;
    std::optional<PageId> actual;
  };
  // The steps run in order on one root, each starting from what the previous one left.
  const Step steps[] = {
      {std::nullopt, 7, true, 7},           // create
      {std::nullopt, 8, false, 7},          // expected none, but there is a root
      {6, 8, false, 7},                     // wrong root
      {7, 8, true, 8},                      // right root
      {8, std::nullopt, true, std::nullopt},  // remove
      {8, 9, false, std::nullopt},          // nothing there any more
  };
  for (const Step& step : steps) {
    auto cas = fx.cache->cas_root_in_meta(name, step.expected, step.new_root, guard);
    ASSERT_TRUE(cas);
    EXPECT_EQ(cas->swapped, step.swapped);
    EXPECT_EQ(cas->actual, step.actual);
    const auto root = fx.cache->get_meta(guard)->as_meta().root(name);
    // After a refused swap the root must still be what was reported as actual: step two expects
    // none, is told 7, and 7 stays.
    EXPECT_EQ(root, step.swapped ? step.new_root : step.actual);
  }
}

// A lost race aborts its reservation (or the log could never write that
// buffer, and flush would hang) and removes the blob it wrote.
TEST(PageCacheTest, LostRacesLeaveNoReservationOrBlobBehind) {
  PageCacheFixture fx;
  auto guard = ebr::pin();
  auto [pid, view] = must_allocate(*fx.cache, leaf_of({}), guard);
  const std::string big(3000, 'x');  // over the blob threshold of 4 KiB segments
  ASSERT_TRUE(fx.cache->link(pid, view, Link::set(IVec("a"), IVec(big)), guard)->won());
  EXPECT_EQ(blob_files(fx), 1u);
  // `view` predates the link that won, so this one loses, and the blob it wrote must be gone
  // again: the count below stays at 1.
  EXPECT_TRUE(fx.cache->link(pid, view, Link::set(IVec("b"), IVec(big)), guard)->lost());
  Node big_node = leaf_of({});
  big_node.data.leaf().keys.emplace_back("c");
  big_node.data.leaf().values.emplace_back(big);
  EXPECT_TRUE(fx.cache->replace(pid, view, big_node, guard)->lost());
  EXPECT_EQ(blob_files(fx), 1u);
  ASSERT_TRUE(fx.cache->log().flush());
}

// What one logged fragment of `pid` becomes in a page record.
CacheInfo logged(PageCache& cache, LogKind kind, PageId pid, const LogItem& item) {
  // Writes straight to the log, past the checks that link and replace make, so a test can store
  // fragments that do not fit. The position and size are copied before complete() ends the
  // reservation.
  Log log = cache.log();
  auto reserved = log.reserve(kind, pid, item);
  if (!reserved) std::abort();
  const CacheInfo info{1, reserved->lsn(), reserved->pointer(), reserved->log_size()};
  if (!reserved->complete()) std::abort();
  return info;
}

// Fragments read from disk that do not fit together are Corruption at the
// offending fragment, never a reason to stop.
TEST(PageCacheTest, FragmentsThatDoNotFitAreCorruption) {
  PageCacheFixture fx;
  auto& cache = *fx.cache;
  Node index;
  index.data = Index{{IVec()}, {3}};
  // The node starts at "a" but its first child covers keys only from "c", so a search for "b"
  // would find no child.
  Node gap_index;
  gap_index.lo = IVec("a");
  gap_index.data = Index{{IVec("c")}, {3}};
  Node merging_leaf = leaf_of({"a"});
  merging_leaf.merging_child = 3;
  const Link cap = Link::child_merge_cap();
  const Link confirm = Link::parent_merge_confirm();
  const Link stray_set = set("a");
  const Meta meta;

  struct Fragment {
    LogKind kind;
    LogItem item;
    PageId written_for = 0;  // 0: the page itself
  };
  struct Case {
    const char* name;
    std::vector<Fragment> fragments;
    size_t bad;  // which fragment the error points at
  };
  const Node plain = leaf_of({"a"});
  const std::vector<Case> cases = {
      {"a Set on an index node", {{LogKind::Replace, LogItem::node(index)}, {LogKind::Link, LogItem::link(stray_set)}}, 1},
      {"a confirm on a leaf", {{LogKind::Replace, LogItem::node(plain)}, {LogKind::Link, LogItem::link(confirm)}}, 1},
      {"a link after the cap",
       {{LogKind::Replace, LogItem::node(plain)}, {LogKind::Link, LogItem::link(cap)}, {LogKind::Link, LogItem::link(stray_set)}},
       2},
      {"a base that is a link", {{LogKind::Link, LogItem::link(stray_set)}}, 0},
      {"a base that is the catalogue", {{LogKind::Replace, LogItem::meta(meta)}}, 0},
      {"a fragment of another page", {{LogKind::Replace, LogItem::node(plain), 99}}, 0},
      {"a leaf with a merging child", {{LogKind::Replace, LogItem::node(merging_leaf)}}, 0},
      {"an index whose first key is above lo", {{LogKind::Replace, LogItem::node(gap_index)}}, 0},
  };
  PageId pid = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto guard = ebr::pin();
    // The record lists fragments but has no content, just like a paged-out page, so the get below
    // has to read and join them.
    auto page = std::make_unique<Page>();
    for (const Fragment& f : c.fragments) {
      page->cache_infos.push_back(logged(cache, f.kind, f.written_for ? f.written_for : pid, f.item));
    }
    // Taken before the record is moved into the cache, after which `page` is empty.
    const DiskPtr bad = page->cache_infos[c.bad].pointer;
    cache.load_page(pid, std::move(page), guard);
    auto got = cache.get(pid, guard);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), StoreError::corruption(bad));
    // Every case needs an unused id, because load_page has put a record in this one.
    ++pid;
  }
}

// Allocates filler pages until the log has moved past `segment`.
void leave_segment(PageCache& cache, uint64_t segment, const ebr::Guard& guard) {
  // A filler holds a 200-byte key and a 202-byte value, so about ten of them fill a 4096-byte
  // segment; the limit of 100 stops a log that does not advance. The fillers stay allocated.
  const uint64_t segment_size = cache.config()->segment_size;
  for (int i = 0;; ++i) {
    auto [pid, view] = must_allocate(cache, leaf_of({std::string(200, 'f')}), guard);
    if (view->cache_infos.front().pointer.offset / segment_size != segment) return;
    if (i > 100) std::abort();
  }
}

// Fragment 0 is the base and links follow in order. With 4096-byte segments an offset of 5000 lies
// in segment 1.
uint64_t segment_of(const PageCache& cache, const PageView& view, size_t fragment = 0) {
  return view->cache_infos[fragment].pointer.offset / cache.config()->segment_size;
}

TEST(PageCacheTest, RewritingMovesAPageOutOfItsSegmentWithoutChangingIt) {
  PageCacheFixture fx;
  auto& cache = *fx.cache;
  const uint64_t segment_size = cache.config()->segment_size;
  auto guard = ebr::pin();

  // A base in the cleaned segment and two links elsewhere, paged out.
  auto [linked, linked_view] = must_allocate(cache, leaf_of({"b"}), guard);
  const uint64_t cleaned = segment_of(cache, linked_view);
  // A page freed inside the cleaned segment.
  auto [freed, freed_view] = must_allocate(cache, leaf_of({}), guard);
  ASSERT_TRUE(cache.free(freed, freed_view, guard)->won());
  // A page that is one blob.
  Node big = leaf_of({"x"});
  big.data.leaf().values[0] = IVec(std::string(3000, 'y'));
  auto [blob, blob_view] = must_allocate(cache, big, guard);
  ASSERT_TRUE(blob_view->cache_infos.front().pointer.is_blob());
  // A blob page still has a pointer message in the log, and it is that message's segment which
  // matters for cleaning.
  ASSERT_EQ(segment_of(cache, blob_view), cleaned);

  leave_segment(cache, cleaned, guard);
  for (const char* key : {"a", "c"}) linked_view = cache.link(linked, linked_view, set(key), guard)->view;
  ASSERT_NE(segment_of(cache, linked_view, 1), cleaned);
  ASSERT_TRUE(cache.page_out({linked, blob}, guard));

  // A rewrite for a segment that holds none of the page's fragments must write nothing, so the
  // highest reserved position stays put.
  const Lsn before = cache.log().iobufs().max_reserved_lsn();
  ASSERT_TRUE(cache.rewrite_page(linked, (cleaned + 7) * segment_size, guard));  // not there
  EXPECT_EQ(cache.log().iobufs().max_reserved_lsn(), before);

  for (const PageId pid : {linked, freed, blob}) ASSERT_TRUE(cache.rewrite_page(pid, cleaned * segment_size, guard));

  // Only the base lay in the cleaned segment, yet the base and both links are folded into one new
  // fragment. The timestamp stays 3, from the base's 1 and two links.
  const PageView moved = *(*cache.get(linked, guard));
  EXPECT_EQ(moved->cache_infos.size(), 1u);
  EXPECT_NE(segment_of(cache, moved), cleaned);
  EXPECT_EQ(moved->ts(), 3u);
  EXPECT_EQ(keys_of(moved.as_node()), (std::vector<std::string>{"a", "b", "c"}));

  // Uses peek because get reports a freed page as nothing. The free record itself has to move, or
  // its id would look unaccounted for once the segment is reused.
  const PageView moved_free = *cache.peek(freed, guard);
  ASSERT_TRUE(moved_free->update && moved_free->update->is_free());
  EXPECT_NE(segment_of(cache, moved_free), cleaned);
  EXPECT_EQ(moved_free->ts(), 2u);

  const PageView moved_blob = *cache.peek(blob, guard);
  // The blob is moved without being read: the record still has no content, and the new message
  // points to the same blob file, hence the equal blob_lsn.
  EXPECT_FALSE(moved_blob->update.has_value());
  ASSERT_EQ(moved_blob->cache_infos.size(), 1u);
  EXPECT_EQ(moved_blob->cache_infos[0].pointer.blob_lsn, blob_view->cache_infos[0].pointer.blob_lsn);
  EXPECT_NE(segment_of(cache, moved_blob), cleaned);
  EXPECT_EQ((*cache.get(blob, guard))->as_node(), big);

  // Nothing has been queued for cleaning, so there is no work to report.
  auto gc = cache.attempt_gc();
  ASSERT_TRUE(gc);
  EXPECT_FALSE(*gc);
}

TEST(PageCacheTest, CleaningGoesOnPastASegmentWhosePagesWereAllHandedOut) {
  PageCacheFixture fx;
  auto& cache = *fx.cache;
  const uint64_t segment_size = cache.config()->segment_size;
  auto guard = ebr::pin();
  // Gets past segment 0, so that the page below lies in a different segment from the emptied entry
  // queued under offset 0.
  leave_segment(cache, 0, guard);
  auto [pid, view] = must_allocate(cache, leaf_of({"a"}), guard);
  const uint64_t segment = segment_of(cache, view);
  leave_segment(cache, segment, guard);
  {
    // Two segments queued: the first has handed out all its pages, the
    // second still holds `pid`.
    auto& to_clean = *cache.log().iobufs().to_clean();
    // The lock ends with this block, before attempt_gc turns to the same queue. Entries are keyed
    // by the segment's byte offset, not its number.
    std::lock_guard lock(to_clean.mutex);
    to_clean.segments[0] = {};
    to_clean.segments[segment * segment_size] = {pid};
  }

  auto gc = cache.attempt_gc();
  ASSERT_TRUE(gc);
  EXPECT_TRUE(*gc) << "an emptied segment at the front hid the work behind it";
  EXPECT_NE(segment_of(cache, *cache.peek(pid, guard)), segment);
  // Nothing is left to move now, and both entries, the emptied one included, have been dropped
  // from the queue.
  gc = cache.attempt_gc();
  ASSERT_TRUE(gc);
  EXPECT_FALSE(*gc);
  EXPECT_TRUE(cache.log().iobufs().to_clean()->segments.empty());
}

}  // namespace
}  // namespace vellum
