// Many threads install, replace and free pages while readers dereference
// what they loaded under pins. Run under ASan (a record freed too early is a
// use-after-free, one never freed a leak) and TSan (a missing ordering is a
// race).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "vellum/pagecache/pagetable.hpp"

namespace vellum {
namespace {

constexpr int kThreads = 8;
constexpr int kIterations = 40000;
constexpr size_t kFragmentLimit = 10;

// Ids in two leaves, so that leaf creation races too.
std::vector<PageId> page_ids() {
  std::vector<PageId> ids;
  for (PageId i = 0; i < 32; ++i) ids.push_back(i);
  for (PageId i = 0; i < 32; ++i) ids.push_back(7 * 262144 + i);
  return ids;
}

// A record whose parts agree with one another, so a reader can tell a whole
// record from a torn or freed one: every fragment's ts counts up to the
// page's ts, a counter holds that ts, a freed page's lone fragment has it.
std::unique_ptr<Page> next_state(const Page& old, bool free) {
  const uint64_t ts = old.ts() + 1;
  auto page = std::make_unique<Page>();
  const CacheInfo info{ts, static_cast<Lsn>(ts), DiskPtr::inline_at(ts), ts};
  if (free || old.cache_infos.size() >= kFragmentLimit || !old.update || old.update->is_free()) {
    page->cache_infos = {info};
  } else {
    page->cache_infos = old.cache_infos;
    page->cache_infos.push_back(info);
  }
  page->update = free ? Update::free() : Update::counter(ts);
  return page;
}

bool consistent(const Page& page) {
  if (page.cache_infos.empty()) return !page.update.has_value();
  const uint64_t ts = page.ts();
  uint64_t expect = ts - page.cache_infos.size() + 1;
  uint64_t size = 0;
  for (const auto& info : page.cache_infos) {
    if (info.ts != expect++ || info.log_size != info.ts) return false;
    size += info.log_size;
  }
  if (size != page.total_log_size()) return false;
  if (!page.update) return false;
  return page.update->is_free() ? page.cache_infos.size() == 1 : page.update->as_counter() == ts;
}

TEST(PageTableStress, InstallReplaceAndFreeUnderReaders) {
  const auto ids = page_ids();
  std::atomic<uint64_t> wins{0};
  std::atomic<uint64_t> bad{0};
  {
    PageTable table;
    std::vector<std::atomic<bool>> claimed(ids.size());
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937_64 rng(t);
        start.wait();
        for (int i = 0; i < kIterations; ++i) {
          const auto guard = ebr::pin();
          const size_t k = rng() % ids.size();
          PageSlot& slot = table.traverse(ids[k], guard);
          auto view = slot.load(guard);
          if (!view) {
            // The first to claim an id installs its first, empty record.
            if (!claimed[k].exchange(true)) slot.install(std::make_unique<Page>(), guard);
            continue;
          }
          if (!consistent(**view)) bad.fetch_add(1);
          switch (rng() % 4) {
            case 0:
            case 1: {  // replace or free
              auto result = slot.cas(view->read, next_state(**view, rng() % 8 == 0), guard);
              if (result) wins.fetch_add(1);
              if (!consistent(result ? **result : *result.error().current)) bad.fetch_add(1);
              break;
            }
            case 2: {  // a nested pin, and handing deferred work over early
              const auto inner = ebr::pin();
              if (rng() % 16 == 0) inner.flush();
              break;
            }
            default: break;
          }
          // The view read before any of the above is still whole.
          if (!consistent(**view)) bad.fetch_add(1);
        }
      });
    }
    go.set_value();
    for (auto& th : threads) th.join();

    // Every successful swap raised one page's ts by exactly one.
    uint64_t total_ts = 0;
    const auto guard = ebr::unprotected();
    for (PageId pid : ids) {
      if (auto view = table.traverse(pid, guard).load(guard)) total_ts += (*view)->ts();
    }
    EXPECT_EQ(total_ts, wins.load());
  }
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(ebr::collect(), 0u) << "every retired record was destroyed";
}

}  // namespace
}  // namespace vellum
