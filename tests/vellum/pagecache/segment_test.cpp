#include "vellum/pagecache/segment.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "log_fixture.hpp"
#include "vellum/ebr.hpp"
#include "vellum/pagecache/blob_io.hpp"

namespace vellum {
namespace {

constexpr uint64_t S = 4096;

CacheInfo fragment(Lsn lsn, LogOffset lid, uint64_t size) { return {1, lsn, DiskPtr::inline_at(lid), size}; }
CacheInfo blob_fragment(Lsn lsn, LogOffset lid, Lsn blob) { return {1, lsn, DiskPtr::blob_at(lid, blob), 20}; }

// An accountant driven the way the log drives it: every call under one
// mutex.
struct Accountant {
  explicit Accountant(uint64_t segment_size = S,
                      std::shared_ptr<threadpool::Pool> pool = threadpool::global().shared_from_this())
      : fx(segment_size, false, std::move(pool)), sa(fx.accountant()) {}

  LogOffset next(Lsn lsn) {
    std::unique_lock lock(mutex);
    return sa.next(lsn, lock).value().offset;
  }
  // Uses the segments at Lsn 0, S, ... (count of them) in turn.
  void use_segments(int count) {
    for (int i = 0; i < count; ++i) next(static_cast<Lsn>(i * fx.config->segment_size));
  }
  bool in_to_clean(LogOffset offset) {
    std::lock_guard lock(sa.to_clean()->mutex);
    return sa.to_clean()->segments.contains(offset);
  }
  bool blob_exists(Lsn lsn) { return fx.fs->stat(fx.config.blob_path(lsn)).has_value(); }
  void make_blob(Lsn lsn) { ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, lsn, {})); }

  testing::LogFixture fx;
  std::mutex mutex;
  SegmentAccountant sa;
};

TEST(Segment, TransitionsCarryTheCounts) {
  Segment seg;
  seg.free_to_active(0);
  for (PageId pid : {1, 2, 3}) seg.insert_pid(pid, 0, 100);
  seg.remove_pid(2, 2 * S, 100);  // replaced into a later segment

  EXPECT_TRUE(seg.active_to_inactive(0).empty());
  const auto& inactive = std::get<Segment::Inactive>(seg.state());
  EXPECT_EQ(inactive.pids, (PidSet{1, 3}));
  EXPECT_EQ(inactive.rss, 200u);
  EXPECT_EQ(inactive.max_pids, 3u);
  EXPECT_EQ(inactive.replaced_pids, 1u);
  EXPECT_EQ(inactive.latest_replacement_lsn, Lsn{2 * S});

  EXPECT_EQ(seg.inactive_to_draining(0), (PidSet{1, 3}));
  seg.remove_pid(1, 2 * S, 100);
  seg.remove_pid(3, 3 * S, 100);
  EXPECT_EQ(std::get<Segment::Draining>(seg.state()).replaced_pids, 3u);
  seg.draining_to_free(3 * S);
  EXPECT_EQ(std::get<Segment::Free>(seg.state()).previous_lsn, Lsn{0});
  EXPECT_EQ(debug_string(seg), "Free(Free { previous_lsn: Some(0) })");
}

TEST(SegmentDeathTest, TransitionsFromTheWrongState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Segment free;
  EXPECT_DEATH((void)free.lsn(), "called lsn on Segment::Free");
  EXPECT_DEATH((void)free.active_to_inactive(0), "called active_to_inactive on Free");
  Segment active;
  active.free_to_active(S);
  EXPECT_DEATH(active.insert_pid(9, 0, 1), "insert_pid specified lsn 0 for pid 9 in segment Active");
  EXPECT_DEATH((void)active.inactive_to_draining(S), "called inactive_to_draining on Active");
}

TEST(SegmentAccountant, HandsOutTheLowestFreeOffsetElseTheTip) {
  Accountant a;
  EXPECT_EQ(a.next(0), 0u) << "an empty file starts at offset 0";
  EXPECT_EQ(a.sa.tip(), S);
  a.use_segments(0);
  for (int i = 1; i < 5; ++i) a.next(i * S);
  // Segments 0 and 2 hold live pages; 1 and 3 hold nothing.
  a.sa.mark_link(10, fragment(20, 20, 3000));
  a.sa.mark_link(11, fragment(2 * S + 20, 2 * S + 20, 3000));
  ASSERT_TRUE(a.sa.stabilize(4 * S + 100));
  EXPECT_EQ(a.sa.free_list(), (std::set<LogOffset>{S, 3 * S}));
  EXPECT_EQ(a.next(5 * S), S);
  EXPECT_EQ(a.next(6 * S), 3 * S);
  EXPECT_EQ(a.next(7 * S), 5 * S) << "the file grows only when nothing is free";
  EXPECT_EQ(a.sa.ordering().at(7 * S), 5 * S);
}

TEST(SegmentAccountant, StabilizeBelowTheFirstSegmentEndDoesNothing) {
  Accountant a;
  a.next(0);
  ASSERT_TRUE(a.sa.stabilize(100));
  EXPECT_TRUE(a.sa.segments()[0].is_active());
  EXPECT_EQ(a.sa.max_stabilized_lsn(), -1);
}

TEST(SegmentAccountant, CleaningThresholdIsAnIntegerPercentage) {
  constexpr uint64_t kDefault = 524288;
  struct Case {
    std::vector<uint64_t> sizes;  // pages 5, 6, ... in segment 0
    bool replace_page_6;          // then page 6 is rewritten elsewhere
    bool cleaned;
  };
  const Case cases[] = {
      {{267386}, false, true},        // 50 %
      {{267387}, false, false},       // 51 %
      {{0}, false, true},             // nothing live
      {{267386, 1}, false, false},    // 267,387 bytes live
      {{267386, 1}, true, true},      // re-examined when a page leaves
      {{267387, 1}, true, false},     // still 51 % after it left
  };
  for (const Case& c : cases) {
    Accountant a(kDefault);
    a.next(0);
    for (size_t i = 0; i < c.sizes.size(); ++i) a.sa.mark_link(5 + i, fragment(20 + i, 20 + i, c.sizes[i]));
    a.next(kDefault);
    ASSERT_TRUE(a.sa.stabilize(kDefault));
    if (c.replace_page_6) {
      ASSERT_TRUE(a.sa.mark_replace(6, kDefault + 20, std::vector{fragment(21, 21, 1)},
                                    fragment(kDefault + 20, kDefault + 20, 1)));
    }
    EXPECT_EQ(a.in_to_clean(0), c.cleaned) << c.sizes[0] << " bytes, page 6 replaced " << c.replace_page_6;
    EXPECT_EQ(a.sa.segments()[0].is_draining(), c.cleaned);
  }
}

TEST(SegmentAccountant, PressureCleansTheHighestInactiveSegment) {
  struct Case {
    int inactive, free;
    bool cleaned;
  };
  // Segments 0 .. inactive-1 are 73 % live, the next `free` ones empty, the
  // last one is where the log writes.
  for (const Case c : {Case{6, 7, true}, Case{6, 6, false}, Case{5, 9, false}}) {
    Accountant a;
    const int used = c.inactive + c.free + 1;
    a.use_segments(used);
    for (int i = 0; i < c.inactive; ++i) a.sa.mark_link(100 + i, fragment(i * S + 20, i * S + 20, 3000));
    ASSERT_TRUE(a.sa.stabilize((used - 1) * S + 20));
    const LogOffset highest = (c.inactive - 1) * S;
    EXPECT_EQ(a.in_to_clean(highest), c.cleaned) << c.inactive << " inactive, " << c.free << " free";
    EXPECT_FALSE(a.in_to_clean(0));
    auto page = SegmentAccountant::clean(*a.sa.to_clean());
    if (c.cleaned) {
      EXPECT_EQ(page, (std::pair<PageId, LogOffset>{100 + c.inactive - 1, highest}));
    } else {
      EXPECT_FALSE(page);
    }
  }
}

TEST(SegmentAccountant, AnEmptiedSegmentWaitsForItsReplacementToBeDurable) {
  Accountant a;
  a.next(0);
  a.sa.mark_link(5, fragment(20, 20, 100));
  a.next(S);
  ASSERT_TRUE(a.sa.stabilize(S));
  ASSERT_TRUE(a.sa.segments()[0].is_draining());
  EXPECT_EQ(SegmentAccountant::clean(*a.sa.to_clean()), (std::pair<PageId, LogOffset>{5, 0}));
  EXPECT_FALSE(SegmentAccountant::clean(*a.sa.to_clean())) << "an emptied entry gives nothing and goes";
  EXPECT_TRUE(a.sa.to_clean()->segments.empty());

  // Page 5 is rewritten into segment 1, which is still being written.
  ASSERT_TRUE(a.sa.mark_replace(5, S + 40, std::vector{fragment(20, 20, 100)}, fragment(S + 40, S + 40, 100)));
  EXPECT_TRUE(a.sa.segments()[0].is_free());
  EXPECT_TRUE(a.sa.free_list().empty());
  EXPECT_EQ(a.next(2 * S), 2 * S) << "not reused before the rewrite is durable";
  ASSERT_TRUE(a.sa.stabilize(2 * S));
  EXPECT_EQ(a.sa.free_list(), (std::set<LogOffset>{0}));
  EXPECT_FALSE(a.sa.ordering().contains(0));
  EXPECT_EQ(a.next(3 * S), 0u);
}

TEST(SegmentAccountant, ReplacementsWithinOneSegmentKeepThePage) {
  Accountant a;
  a.next(0);
  a.sa.mark_link(5, fragment(20, 20, 100));
  ASSERT_TRUE(a.sa.mark_replace(5, 200, std::vector{fragment(20, 20, 100)}, fragment(200, 200, 60)));
  a.next(S);
  ASSERT_TRUE(a.sa.stabilize(S));
  const auto& seg = std::get<Segment::Draining>(a.sa.segments()[0].state());
  EXPECT_EQ(seg.replaced_pids, 0u) << "the page still lives here";
  std::lock_guard lock(a.sa.to_clean()->mutex);
  EXPECT_EQ(a.sa.to_clean()->segments.at(0), (PidSet{5})) << "60 of 4096 bytes live";
}

// Blob deletions run once no reader is pinned; wait for them.
void run_deferred_deletions() {
  while (ebr::collect() != 0) std::this_thread::yield();
}

TEST(SegmentAccountant, ReplacedBlobsGoOnceTheReplacingMessageIsDurable) {
  Accountant a;
  for (Lsn blob : {100, 200, 300, 400, 500}) a.make_blob(blob);
  a.next(0);
  // Page 5: two blob fragments; page 6: one; page 7: one, moved by cleaning
  // (the new message points at the same blob).
  a.sa.mark_link(5, blob_fragment(100, 100, 100));
  a.sa.mark_link(5, blob_fragment(200, 200, 200));
  a.sa.mark_link(6, blob_fragment(300, 300, 300));
  a.sa.mark_link(7, blob_fragment(400, 400, 400));
  a.next(S);
  ASSERT_TRUE(a.sa.mark_replace(5, S + 20, std::vector{blob_fragment(100, 100, 100), blob_fragment(200, 200, 200)},
                                fragment(S + 20, S + 20, 50)));
  ASSERT_TRUE(a.sa.mark_replace(6, S + 80, std::vector{blob_fragment(300, 300, 300)}, fragment(S + 80, S + 80, 50)));
  ASSERT_TRUE(a.sa.mark_replace(7, S + 140, std::vector{blob_fragment(400, 400, 400)},
                                blob_fragment(S + 140, S + 140, 400)));

  a.sa.remove_replaced_blobs(S + 68);
  run_deferred_deletions();
  for (Lsn blob : {100, 200, 300}) EXPECT_TRUE(a.blob_exists(blob)) << blob << " before its replacement is durable";

  // Segment 1 has not rolled: the replacing message being durable is enough.
  a.sa.remove_replaced_blobs(S + 69);
  run_deferred_deletions();
  EXPECT_FALSE(a.blob_exists(100));
  EXPECT_FALSE(a.blob_exists(200));
  EXPECT_TRUE(a.blob_exists(300));
  a.sa.remove_replaced_blobs(S + 200);
  run_deferred_deletions();
  EXPECT_FALSE(a.blob_exists(300)) << "a page's only blob goes when the page is replaced";
  EXPECT_TRUE(a.blob_exists(400)) << "a moved page keeps its blob";
  EXPECT_TRUE(a.blob_exists(500));
}

// The log holds the accountant's mutex while it asks for the next segment,
// and the buffer writes on the IO pool need that mutex too. When `next`
// must wait for truncations queued behind such writes, waiting with the
// mutex held deadlocks: the writes block on the mutex, the truncations wait
// for a free pool thread, and `next` waits for the truncations. This test
// builds exactly that (every pool thread blocked on the mutex, two
// truncations queued behind them) and hangs unless `next` lets go of the
// mutex while it waits.
TEST(SegmentAccountantConcurrency, NextWaitsForTruncationsWithoutHoldingTheMutex) {
  auto pool = threadpool::Pool::start();
  Accountant a(S, pool);
  ASSERT_TRUE(a.fx.running.file->set_len(6 * S));

  std::latch gate(1);
  std::atomic<uint64_t> writes_done{0};
  for (uint64_t i = 0; i < threadpool::Pool::kPermanentThreads; ++i) {
    ASSERT_TRUE(pool->push(threadpool::Job([&] {
      gate.wait();
      { std::lock_guard lock(a.mutex); }  // a buffer write's bookkeeping
      ++writes_done;  // last: the test's state may go as soon as all are counted
    })));
  }
  while (pool->idle_threads() != 0) std::this_thread::yield();

  std::unique_lock lock(a.mutex);
  auto next = [&](Lsn lsn) { return a.sa.next(lsn, lock).value().offset; };
  for (int i = 0; i < 4; ++i) next(i * S);
  ASSERT_TRUE(a.sa.stabilize(3 * S + 20));  // segments 0-2 held nothing: free
  EXPECT_EQ(next(4 * S), 0u);
  EXPECT_EQ(next(5 * S), S);
  ASSERT_TRUE(a.sa.stabilize(5 * S + 20));  // frees 3S and 0; cuts the file to 3S, then 2S
  EXPECT_EQ(a.sa.tip(), 2 * S);
  EXPECT_EQ(a.sa.free_list(), (std::set<LogOffset>{0}));
  EXPECT_EQ(next(6 * S), 0u);

  gate.count_down();  // every pool thread now blocks on the mutex we hold
  EXPECT_EQ(next(7 * S), 2 * S) << "the old tip, once the truncations are done";
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_EQ(a.fx.running.file->size().value(), 2 * S);
  lock.unlock();
  while (writes_done.load() != threadpool::Pool::kPermanentThreads) std::this_thread::yield();
}

TEST(SegmentAccountantConcurrency, TruncationsLeaveTheFileAtTheTipWhateverTheirOrder) {
  for (int round = 0; round < 20; ++round) {
    Accountant a;
    ASSERT_TRUE(a.fx.running.file->set_len(10 * S));
    a.use_segments(10);
    ASSERT_TRUE(a.sa.stabilize(9 * S + 20));  // segments 0-8 held nothing
    EXPECT_EQ(a.next(10 * S), 0u);            // the log moves to offset 0
    ASSERT_TRUE(a.sa.stabilize(10 * S + 20));  // and 9S is free too: eight cuts run at once
    EXPECT_EQ(a.sa.tip(), 2 * S) << "cut down to the last free segment";
    EXPECT_EQ(a.sa.free_list(), (std::set<LogOffset>{S}));
    EXPECT_EQ(a.next(11 * S), S);
    EXPECT_EQ(a.next(12 * S), 2 * S);
    EXPECT_EQ(a.fx.running.file->size().value(), 2 * S);
  }
}

}  // namespace
}  // namespace vellum
