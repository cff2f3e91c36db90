// PageCache: the pages under the trees, kept in the page table, written to
// the log, pulled back from it when they were paged out.
//
// Every write is optimistic: read a PageView, build a new Page record,
// reserve its log message, publish the record with one compare-and-swap of
// the page's slot, then complete the reservation (or abort it on a lost
// race, so that no message for an unpublished record ever becomes valid).
// The log makes messages durable later; nothing here waits for the disk,
// except reading a paged-out page, which reads its fragments.
//
// A page holds at most 10 fragments: its base state and up to 9 links. The
// tenth link turns into a replace with the consolidated node.
//
// Timestamps: a logical change (link, new state, free) writes its fragment
// with the page's ts + 1; moving a page (rewriting it for cleaning) keeps
// the ts, and so do paging out and in. A writer that lost its
// compare-and-swap against a record of the same ts lost only to a move and
// retries by itself; against another ts it reports the lost race.
//
// Freed ids return to the free list only through the epoch guard, once no
// thread that may still hold a view of the freed page is pinned; the
// largest free id is reused first.
//
// Data read from disk never stops the process: a fragment that does not
// decode, does not belong to the page, or does not fit the node it would
// change is reported as Corruption at its pointer.
//
// Log target: vellum::pagecache.
//
// Thread-safety: every operation may run on any thread at once. Callers hold
// a pinned epoch guard for the whole call and for as long as they use a
// returned view. Locks: the free list's and `max`'s mutexes, each held only
// around its own data (max across the first logging of a fresh id, which
// makes first-time allocations run one at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/ebr.hpp"
#include "vellum/error.hpp"
#include "vellum/lru.hpp"
#include "vellum/pagecache/logger.hpp"
#include "vellum/pagecache/pagetable.hpp"

namespace vellum {

enum class PageWriteKind : uint8_t { Won, Lost, Freed };

// How a page write ended, when it ended without an error.
template <class T>
struct PageWrite {
  using Kind = PageWriteKind;

  // Won: the new record. Lost: the record that won instead. Freed: the
  // freed record that is there now.
  Kind kind;
  PageView view;
  // Lost and Freed: the caller's input, handed back unchanged.
  std::optional<T> input;

  bool won() const { return kind == Kind::Won; }
  bool lost() const { return kind == Kind::Lost; }
  bool freed() const { return kind == Kind::Freed; }
};

// The outcome of cas_root_in_meta: swapped, or the root META holds instead.
struct RootCas {
  bool swapped;
  std::optional<PageId> actual;
};

class PageCache {
 public:
  static constexpr size_t kMaxFragments = 10;

  // A page cache over a started log, with an empty page table. Unsupported
  // when cache_capacity is below 256 bytes. Start-up then installs the
  // recovered pages (load_page, set_max) and calls ensure_meta_and_counter.
  static StoreResult<std::unique_ptr<PageCache>> create(RunningConfig config, Log log);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // ---- start-up

  // Opening a store: recovers the newest snapshot and replays the log after
  // it, starts the log at the recovery point, installs every recovered page
  // (paged out, except META and COUNTER, which are read at once) and makes
  // sure META and COUNTER exist. Resets the background-error slot first.
  static StoreResult<std::shared_ptr<PageCache>> start(RunningConfig config);

  // Installs the record of a recovered page in its never-used slot; a freed
  // page's id goes onto the free list.
  void load_page(PageId pid, std::unique_ptr<Page> page, const ebr::Guard& guard);
  // The next never-used id.
  void set_max(PageId max);
  // Creates the META page (id 0, empty) and the COUNTER page (id 1, 0) when
  // they are missing, and sets the id generator from the counter.
  StoreResult<void> ensure_meta_and_counter(const ebr::Guard& guard);

  // ---- reads

  // The page's view, pulling and merging its fragments when it was paged
  // out; nothing for an id without a page, or a freed page. The META and
  // COUNTER pages and the batch-manifest id are Unsupported here.
  StoreResult<std::optional<PageView>> get(PageId pid, const ebr::Guard& guard);
  // Page 0, the tree catalogue.
  StoreResult<PageView> get_meta(const ebr::Guard& guard);
  // The root page id of tree `name`; CollectionNotFound when absent.
  StoreResult<PageId> meta_pid_for_name(Bytes name, const ebr::Guard& guard);
  // Page 1 and the counter value it holds.
  StoreResult<std::pair<PageView, uint64_t>> get_idgen(const ebr::Guard& guard);
  // The page's record as it is (resident, paged out or freed), without
  // pulling anything or counting an access; nothing for a never-used id.
  std::optional<PageView> peek(PageId pid, const ebr::Guard& guard);
  // Reads and decodes the fragment of `pid` written at `lsn` to `pointer`.
  StoreResult<Update> pull(PageId pid, Lsn lsn, const DiskPtr& pointer) const;

  // ---- writes

  // Appends `link` to the node page `old` was read from.
  StoreResult<PageWrite<Link>> link(PageId pid, PageView old, Link link, const ebr::Guard& guard);
  // Replaces the node page with `node`, then cleans one page on the side.
  StoreResult<PageWrite<Node>> replace(PageId pid, PageView old, Node node, const ebr::Guard& guard);
  // Replaces the page's whole state (a node, the counter, the catalogue, or
  // Free). `rewrite`: a move for cleaning that keeps the page's ts.
  StoreResult<PageWrite<Update>> cas_page(PageId pid, PageView old, Update update, bool rewrite,
                                          const ebr::Guard& guard);
  // Sets tree `name`'s root from `expected` to `new_root` (none: absent).
  StoreResult<RootCas> cas_root_in_meta(Bytes name, std::optional<PageId> expected, std::optional<PageId> new_root,
                                        const ebr::Guard& guard);

  // ---- allocation

  // Puts `first` on a new page: the largest free id, else a never-used one.
  StoreResult<std::pair<PageId, PageView>> allocate(Update first, const ebr::Guard& guard);
  // Frees the page `old` was read from; the id is reused once every thread
  // pinned now has unpinned. META, COUNTER and the batch-manifest id are
  // Unsupported.
  StoreResult<PageWrite<Update>> free(PageId pid, PageView old, const ebr::Guard& guard);

  // ---- cache and cleaning

  // Drops the materialised state of these pages (not META or COUNTER).
  StoreResult<void> page_out(const std::vector<PageId>& pids, const ebr::Guard& guard);
  // One step of segment cleaning: rewrites one page out of a segment being
  // cleaned. False only when no segment waits for cleaning: segments whose
  // pages have all been handed out are passed over, so that the flusher,
  // which stops at false, reaches the segments queued behind them.
  StoreResult<bool> attempt_gc();
  // Rewrites `pid` out of the segment at `segment_offset` as one fragment
  // holding its current state (a blob page: a new pointer to its blob).
  StoreResult<void> rewrite_page(PageId pid, LogOffset segment_offset, const ebr::Guard& guard);

  const Log& log() const { return log_; }
  const RunningConfig& config() const { return config_; }
  // The id generator's current value and its last persisted mark.
  uint64_t idgen_value() const { return idgen_value_.load(); }
  uint64_t idgen_mark() const { return idgen_mark_.load(); }

  // "PageCache { max: 7 free: [5, 3] }\n"
  std::string debug_string() const;

 private:
  // Free ids, largest first. Shared with the deferred frees, which may run
  // after the page cache is gone.
  struct FreeList {
    // Stops the process for an id that is already there (a double free).
    void push(PageId pid);
    std::optional<PageId> take();
    std::vector<PageId> ids() const;

    mutable std::mutex mutex;
    std::vector<PageId> heap;  // max-heap
  };

  PageCache(RunningConfig config, Log log, std::unique_ptr<Lru> lru);

  // At close: flushes the log and writes a snapshot of every page's state
  // at its end, unless the store did not start whole, failed or is
  // temporary, or the newest snapshot already holds it. Any failure only
  // leaves the log to be replayed at the next open.
  void write_closing_snapshot();

  // Reports an access to the cache and pages out what it names.
  StoreResult<void> accessed(PageId pid, const Page& page, const ebr::Guard& guard);
  // Pulls and merges every fragment of a paged-out record.
  StoreResult<Node> materialize(PageId pid, const Page& page) const;
  // One attempt to move a page that is a single blob fragment; true when it
  // won.
  StoreResult<bool> rewrite_blob_page(PageId pid, PageView view, const ebr::Guard& guard);

  RunningConfig config_;
  PageTable table_;
  std::shared_ptr<FreeList> free_;
  mutable std::mutex max_mutex_;
  PageId max_ = 0;
  Log log_;
  std::unique_ptr<Lru> lru_;
  // Set once start() has finished: the recovery point of the newest
  // snapshot on disk (none for a fresh store).
  std::optional<std::optional<Lsn>> started_from_;
  std::atomic<uint64_t> idgen_value_{0};
  std::atomic<uint64_t> idgen_mark_{0};
};

}  // namespace vellum
