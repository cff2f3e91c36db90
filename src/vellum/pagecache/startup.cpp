// PageCache::start: rebuilding the page cache of an opened folder.
#include "base/log.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/pagecache.hpp"
#include "vellum/pagecache/recovered_log.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {
namespace {

// Turns a recovered Snapshot into a running cache. The replay yields the page states, the log is
// started from them, and the cache takes ownership of that log. Page states then become page
// records one by one, mostly just log positions without contents. A step that returns an error
// ends the start, and no cache is handed out.
constexpr std::string_view kTarget = "vellum::pagecache";

CacheInfo cache_info(const Fragment& fragment) {
  return CacheInfo{.ts = 0, .lsn = fragment.lsn, .pointer = fragment.pointer, .log_size = fragment.size};
}

// The page record of one recovered page state.
StoreResult<std::unique_ptr<Page>> recovered_page(const PageCache& cache, PageId pid, const PageState& state) {
  auto page = std::make_unique<Page>();
  if (const auto* present = std::get_if<PageState::Present>(&state.state)) {
    // The base goes first and the links follow oldest first, so the Lsns in cache_infos rise as
    // they do in Present.
    page->cache_infos.push_back(cache_info(present->base));
    for (const Fragment& frag : present->frags) page->cache_infos.push_back(cache_info(frag));
    // The catalogue and the id generator are needed at once; every other
    // page stays on disk until it is first read.
    if (pid == META_PID || pid == COUNTER_PID) {
      MQ_TRY(Update update, cache.pull(pid, present->base.lsn, present->base.pointer));
      page->update = std::move(update);
    }
  } else if (const auto* free = std::get_if<PageState::Free>(&state.state)) {
    MQ_TRACE(kTarget, "load_snapshot freeing pid {}", pid);
    // A Free state records no size, so log_size is a constant here.
    page->cache_infos.push_back(CacheInfo{.ts = 0, .lsn = free->lsn, .pointer = free->pointer, .log_size = 32});
    page->update = Update::free();
  } else {
    // Only an Uninitialized state gets here, which the replay should already have refused as
    // Corruption.
    VELLUM_CHECKF(false, "tried to load a {}", debug_string(state));
  }
  return page;
}

}  // namespace

StoreResult<std::shared_ptr<PageCache>> PageCache::start(RunningConfig config) {
  MQ_TRACE(kTarget, "starting pagecache");
  config.inner.reset_global_error();

  auto pool = threadpool::global().shared_from_this();
  // Must precede start_log: it zeroes the torn tail and fixes where the log continues.
  MQ_TRY(Snapshot snapshot, snapshot::read_or_advance(config, *pool));
  MQ_TRY(Log log, recovery::start_log(config, snapshot, pool));
  MQ_TRY(std::shared_ptr<PageCache> cache, create(config, std::move(log)));

  // pt is indexed by page id, so three entries mean ids 0 to 2 and a max of 3.
  const PageId max = snapshot.pt.size();
  cache->set_max(max);
  MQ_DEBUG(kTarget, "load_snapshot loading pages from 0..{}", max);
  for (PageId pid = 0; pid < max; ++pid) {
    const auto guard = ebr::pin();
    const PageState& state = snapshot.pt[pid];
    MQ_TRACE(kTarget, "load_snapshot pid {} {}", pid, vellum::debug_string(state));
    MQ_TRY(std::unique_ptr<Page> page, recovered_page(*cache, pid, state));
    MQ_TRACE(kTarget, "installing page for pid {}", pid);
    cache->load_page(pid, std::move(page), guard);
  }

  {
    const auto guard = ebr::pin();
    // Runs after the loop, so recovered META and counter pages are already installed; an empty pt
    // installs neither.
    MQ_TRY_VOID(cache->ensure_meta_and_counter(guard));
  }
  cache->started_from_ = snapshot.stable_lsn;
  MQ_TRACE(kTarget, "pagecache started");
  return cache;
}

}  // namespace vellum
