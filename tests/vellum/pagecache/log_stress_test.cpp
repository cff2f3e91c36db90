// Many writers on a log of tiny segments, used the way the page cache uses
// it: every page change is reserved, then either told to the segment
// accountant and completed, or aborted as a lost race. Segments fill, get
// cleaned out by later replacements, are freed, reused and cut off the end
// of the file while the writers keep going; afterwards every live fragment
// must read back intact and no aborted message may read as valid.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "log_fixture.hpp"
#include "vellum/pagecache/blob_io.hpp"

namespace vellum {
namespace {

constexpr int kThreads = 8;
constexpr int kOpsPerThread = 600;
constexpr PageId kPagesPerThread = 24;
constexpr uint64_t kSegmentSize = 4096;

struct Fragment {
  CacheInfo info;
  std::vector<uint8_t> bytes;
};

struct Aborted {
  Lsn lsn;
  DiskPtr pointer;
};

struct ThreadResult {
  std::map<PageId, std::vector<Fragment>> pages;  // live fragments, oldest first
  std::vector<Aborted> aborted;
};

// Item sizes around the blob threshold (972 bytes with 4 KiB segments).
uint64_t pick_size(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return 3 + rng() % 60;
    case 1: return 60 + rng() % 600;
    case 2: return 900 + rng() % 120;
    default: return 973 + rng() % 3000;
  }
}

void writer(Log log, int thread, ThreadResult& out) {
  std::mt19937_64 rng(1000 + thread);
  const PageId first_pid = 2 + static_cast<PageId>(thread) * kPagesPerThread;
  std::map<PageId, uint64_t> ts;
  for (int op = 0; op < kOpsPerThread; ++op) {
    const PageId pid = first_pid + rng() % kPagesPerThread;
    auto& fragments = out.pages[pid];
    // A page's first state is a replacement; later ones link up to 4
    // fragments before the next replacement.
    const bool link = !fragments.empty() && fragments.size() < 4 && rng() % 3 == 0;
    const Meta item = testing::meta_of_size(pick_size(rng), static_cast<char>('a' + op % 26));
    auto reserved = log.reserve(link ? LogKind::Link : LogKind::Replace, pid, LogItem::meta(item));
    ASSERT_TRUE(reserved) << reserved.error().debug_string();

    if (rng() % 4 == 0) {  // a lost race
      out.aborted.push_back({reserved->lsn(), reserved->pointer()});
      ASSERT_TRUE(reserved->abort());
    } else {
      const CacheInfo info{++ts[pid], reserved->lsn(), reserved->pointer(), reserved->log_size()};
      if (link) {
        log.iobufs().defer_link(pid, info);
      } else {
        std::vector<CacheInfo> old;
        for (const auto& f : fragments) old.push_back(f.info);
        ASSERT_TRUE(log.iobufs().with_sa(pid, info.lsn, old, info));
        fragments.clear();
      }
      ASSERT_TRUE(reserved->complete());
      fragments.push_back({info, testing::encode(LogItem::meta(item))});
    }

    if (op % 97 == 0) {
      ASSERT_TRUE(log.roll_iobuf());
    }
    if (op % 151 == 0) {
      ASSERT_TRUE(log.flush());
    }
  }
}

TEST(LogStress, EightWritersReserveCompleteAbortAndReadBack) {
  testing::LogFixture fx(kSegmentSize);
  std::vector<ThreadResult> results(kThreads);
  {
    Log log = fx.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(writer, log, t, std::ref(results[t]));
    for (auto& t : threads) t.join();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(log.flush());

    for (const auto& result : results) {
      for (const auto& [pid, fragments] : result.pages) {
        for (const auto& f : fragments) {
          auto read = log.read(pid, f.info.lsn, f.info.pointer);
          ASSERT_TRUE(read) << read.error().debug_string();
          if (f.info.pointer.is_blob()) {
            auto* blob = std::get_if<log_read::Blob>(&*read);
            ASSERT_NE(blob, nullptr) << debug_string(*read);
            EXPECT_EQ(blob->item, f.bytes) << "pid " << pid << " at " << f.info.lsn;
          } else {
            auto* in = std::get_if<log_read::Inline>(&*read);
            ASSERT_NE(in, nullptr) << "pid " << pid << " at " << f.info.lsn << ": " << debug_string(*read);
            EXPECT_EQ(in->header.pid, pid);
            EXPECT_EQ(in->body, f.bytes);
            EXPECT_EQ(in->len, f.info.log_size);
          }
        }
      }
      for (const auto& a : result.aborted) {
        if (a.pointer.is_blob()) {
          EXPECT_FALSE(fx.fs->stat(fx.config.blob_path(a.pointer.blob_lsn))) << "aborted blob " << a.lsn << " left";
          continue;
        }
        // Canceled where it was written; Corrupted once its segment was
        // reused; never a valid message.
        auto read = log.read(0, a.lsn, a.pointer);
        ASSERT_TRUE(read) << read.error().debug_string();
        EXPECT_TRUE(std::holds_alternative<log_read::Canceled>(*read) ||
                    std::holds_alternative<log_read::Corrupted>(*read))
            << debug_string(*read);
      }
    }

    const auto tip = log.iobufs().with_accountant([](SegmentAccountant& sa) { return sa.tip(); });
    EXPECT_LT(static_cast<Lsn>(tip), log.iobufs().stable_lsn()) << "freed segments were reused";
  }
  EXPECT_TRUE(fx.config.global_error());
}

}  // namespace
}  // namespace vellum
