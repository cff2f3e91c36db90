/*
 * Keeps a table from page id to an immutable page record, made of an optional in-memory state and
 * the list of log fragments it can be rebuilt from. A write reserves log space, builds a fresh
 * record around the reservation's position, swaps it into the slot by compare-and-swap, and then
 * completes the reservation, or aborts it if the swap lost. A read returns the resident state, or
 * pulls the fragments from the log, merges them and swaps the result in. Eviction drops the state
 * but keeps the fragments, and cleaning writes a page again elsewhere under its old ts. That ts
 * tells a real change from a mere move: a writer that loses to a record with the same ts tries
 * again.
 */
#include "vellum/pagecache/pagecache.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"
#include "vellum/invariant.hpp"
#include "vellum/prefetch.hpp"

namespace vellum {
namespace {

constexpr const char* kTarget = "vellum::pagecache";
// The largest id that fits in MAX_PID_BITS bits. Ids read from disk can exceed it, so get, peek
// and page_out test against it before they touch the table.
constexpr PageId kMaxPid = (PageId{1} << MAX_PID_BITS) - 1;

// get and free refuse these ids and page_out skips them. The last matters: get_meta and get_idgen
// don't read from the log, and report a bug when the state isn't resident.
bool is_reserved(PageId pid) { return pid == META_PID || pid == COUNTER_PID || pid == BATCH_MANIFEST_PID; }

StoreError corruption_at(const DiskPtr& pointer) { return StoreError::corruption(pointer); }

// Starts loading every line of a page record at once. A read checks its
// fragments, then its state, then the node's fields, which lie on different
// lines; loaded one after the other they are a chain of cache misses.
void prefetch_record(const Page* page) {
  prefetch_bytes(page, sizeof(Page));
}

// Whether this thread should record a read of the resident page `pid` of
// `size` log bytes in `lru`. Every descent reads the root and the upper
// index pages, so recording each read would have every thread write to the
// same few recency shards on every get. A read of a page unchanged since
// this thread last recorded it is recorded once in kReadsPerRecord: a page
// read that often stays among the most recent anyway. Writes always record.
bool record_read(const Lru* lru, PageId pid, uint64_t size) {
  // After a recorded read the counter runs from 0 to 63 while reads are skipped, and the next one
  // is recorded again: 63 skipped for each one that reaches the cache.
  constexpr uint32_t kReadsPerRecord = 64;
  struct Recorded {
    const Lru* lru;
    PageId pid;
    uint64_t size;
    uint32_t skipped;
  };
  // One slot per id modulo 64 and no locking, since each thread has its own array. Ids 5 and 69
  // share slot 5 and overwrite each other, which costs extra recordings but can't give a wrong
  // answer. Zeroed slots hold a null lru and so match no real cache.
  thread_local std::array<Recorded, 64> recorded{};
  Recorded& slot = recorded[pid % recorded.size()];
  // The lru pointer keeps several caches used by one thread apart. The size stands in for
  // "unchanged": a page that grew from 300 to 340 log bytes is recorded at once, so the cache
  // learns its new weight.
  if (slot.lru == lru && slot.pid == pid && slot.size == size && slot.skipped + 1 < kReadsPerRecord) {
    ++slot.skipped;
    return false;
  }
  slot = Recorded{lru, pid, size, 0};
  return true;
}

// What the log writes for a page state. Borrows from `update`.
LogItem item_of(const Update& update) {
  // The item points into the update for nodes and meta, so the update must stay alive and unmoved
  // while the reservation is being written. Links don't come through here: PageCache::link logs
  // them itself, and one arriving here ends in the invariant failure below.
  switch (update.kind()) {
    case Update::Kind::Node: return LogItem::node(update.as_node());
    case Update::Kind::Counter: return LogItem::counter(update.as_counter());
    case Update::Kind::Meta: return LogItem::meta(update.as_meta());
    case Update::Kind::Free: return LogItem::free();
    case Update::Kind::Link: break;
  }
  invariant_failure(fmt::format("non-replacement used in cas_page: {}", debug_string(update)), __FILE__, __LINE__);
}

// A lost race, told apart from a page that was freed meanwhile.
template <class T>
PageWrite<T> not_won(PageView current, T input) {
  // A record without a state is paged out, not freed, and counts as Lost. The input goes back to
  // the caller, who can retry without building it again.
  const bool freed = current->update && current->update->is_free();
  return PageWrite<T>{freed ? PageWrite<T>::Kind::Freed : PageWrite<T>::Kind::Lost, current, std::move(input)};
}

template <class T>
PageWrite<T> won(PageView view) {
  return PageWrite<T>{PageWrite<T>::Kind::Won, view, std::nullopt};
}

// The position is known as soon as space is reserved, before the message is valid. That lets the
// record be complete when the swap publishes it.
CacheInfo info_of(const Reservation& reservation, uint64_t ts) {
  return CacheInfo{ts, reservation.lsn(), reservation.pointer(), reservation.log_size()};
}

// After a won compare-and-swap the message must become valid whatever else
// fails, or the published record would have a canceled message behind it.
StoreResult<void> finish_won(StoreResult<void> accounted, Reservation& reservation) {
  // Runs before either result is looked at, so a failed accounting step can't skip it. If both
  // fail, the accounting error is the one returned.
  auto completed = reservation.complete();
  if (!accounted) return accounted;
  if (!completed) return store_err(std::move(completed).error());
  return {};
}

// A page to copy out of a segment being cleaned; nothing only when no
// segment waits for cleaning. SegmentAccountant::clean hands out nothing
// when the first segment's pages have all been taken (it drops that segment
// then), however many segments wait behind it: asking again reaches them.
std::optional<std::pair<PageId, LogOffset>> next_to_clean(ToClean& to_clean) {
  for (;;) {
    if (auto work = SegmentAccountant::clean(to_clean)) return work;
    // Taken anew on each pass and released before clean is called again.
    std::lock_guard lock(to_clean.mutex);
    if (to_clean.segments.empty()) return std::nullopt;
  }
}

}  // namespace

// Setting up the Lru can fail, which a constructor can't report as a StoreResult, so it happens
// here first.
StoreResult<std::unique_ptr<PageCache>> PageCache::create(RunningConfig config, Log log) {
  MQ_TRY(auto lru, Lru::create(config->cache_capacity));
  return std::unique_ptr<PageCache>(new PageCache(std::move(config), std::move(log), std::move(lru)));
}

// The free list is shared because the callbacks deferred by free hold their own reference and may
// run after this object is gone.
PageCache::PageCache(RunningConfig config, Log log, std::unique_ptr<Lru> lru)
    : config_(std::move(config)), free_(std::make_shared<FreeList>()), log_(std::move(log)), lru_(std::move(lru)) {}

PageCache::~PageCache() { write_closing_snapshot(); }

// ---- start-up

void PageCache::load_page(PageId pid, std::unique_ptr<Page> page, const ebr::Guard& guard) {
  // Read before the record is moved into the table, as the pointer is null afterwards. The id is
  // pushed at once here, whereas free waits for pinned readers.
  const bool freed = page->update && page->update->is_free();
  table_.traverse(pid, guard).install(std::move(page), guard);
  if (freed) free_->push(pid);
}

// max_ is the next fresh id, one past the highest in use: after set_max(7) the next first-time
// allocation gets 7.
void PageCache::set_max(PageId max) {
  std::lock_guard lock(max_mutex_);
  max_ = max;
}

// Creates the two pages if they are missing. Fresh ids are handed out in ascending order and both
// checks demand a fixed id, so the meta page has to be allocated before the counter, and both
// before ordinary pages.
StoreResult<void> PageCache::ensure_meta_and_counter(const ebr::Guard& guard) {
  bool created = false;
  if (auto meta = get_meta(guard); !meta && meta.error().kind() == StoreError::Kind::ReportableBug) {
    MQ_TRY(const auto allocated, allocate(Update::meta(Meta{}), guard));
    VELLUM_CHECKF(allocated.first == META_PID, "we expect the meta page to have pid {}, but it had pid {} instead",
                  META_PID, allocated.first);
    created = true;
  }
  if (auto idgen = get_idgen(guard); !idgen && idgen.error().kind() == StoreError::Kind::ReportableBug) {
    MQ_TRY(const auto allocated, allocate(Update::counter(0), guard));
    VELLUM_CHECKF(allocated.first == COUNTER_PID, "we expect the counter to have pid {}, but it had pid {} instead",
                  COUNTER_PID, allocated.first);
    created = true;
  }
  MQ_TRY(const auto idgen, get_idgen(guard));
  const uint64_t counter = idgen.second;
  const uint64_t interval = config_->idgen_persist_interval;
  // With a logged counter of 250 and an interval of 100, the generator resumes at 450 and the mark
  // becomes 200, the interval start at or below the logged value.
  idgen_value_.store(created ? 0 : counter + 2 * interval);
  idgen_mark_.store(counter - counter % interval);
  return {};
}

// ---- reads

StoreResult<std::optional<PageView>> PageCache::get(PageId pid, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "getting page iterator for pid {}", pid);
  if (is_reserved(pid)) {
    return store_err(StoreError::unsupported(
        "you are not able to iterate over the first couple pages, which are reserved for storing metadata and "
        "monotonic ID generator info"));
  }
  // Only damaged data can name an id beyond the table; it has no page.
  if (pid > kMaxPid) return std::optional<PageView>();
  PageSlot& slot = table_.traverse(pid, guard);
  // A pass ends with a result, or starts over because another thread changed the record in
  // between. No lock is held while the log is read.
  for (;;) {
    const std::optional<PageView> loaded = slot.load(guard);
    if (loaded) prefetch_record(loaded->read);
    // An empty fragment list means allocate has installed the record but no state of the page has
    // been logged yet, so to readers the page doesn't exist.
    if (!loaded || (*loaded)->cache_infos.empty()) return std::optional<PageView>();
    const Page& page = **loaded;
    if (page.update) {
      if (page.update->is_free()) return std::optional<PageView>();
      // Recording may page out other pages or even this one. The view returned stays readable,
      // because the guard keeps a replaced record from being reclaimed.
      if (record_read(lru_.get(), pid, page.total_log_size())) MQ_TRY_VOID(accessed(pid, page, guard));
      return loaded;
    }

    MQ_TRACE(kTarget, "pulling pid {} view {} deref {}", pid, vellum::debug_string(*loaded),
             vellum::debug_string(page));
    auto merged = materialize(pid, page);
    if (!merged) {
      // Cleaning may have moved the page while we read it: read the new
      // place, unless the page is still where the read failed.
      const std::optional<PageView> reloaded = slot.load(guard);
      if (reloaded && !(*reloaded)->cache_infos.empty() &&
          (*reloaded)->cache_infos.front() == page.cache_infos.front()) {
        return store_err(std::move(merged).error());
      }
      continue;
    }
    // The fragments are copied unchanged and nothing is logged, so the ts stays the same. A writer
    // still holding the paged-out view therefore retries instead of losing to this read.
    auto fresh = std::make_unique<Page>(Page{Update::node(std::move(merged).value()), page.cache_infos});
    auto swapped = slot.cas(loaded->read, std::move(fresh), guard);
    if (swapped) {
      MQ_TRACE(kTarget, "fix-up for pid {} succeeded", pid);
      MQ_TRY_VOID(accessed(pid, **swapped, guard));
      return std::optional<PageView>(*swapped);
    }
    MQ_TRACE(kTarget, "fix-up for pid {} failed", pid);
  }
}

// Returns the record as it stands, possibly freed, empty or paged out. It neither reads the log
// nor counts as a use for eviction.
std::optional<PageView> PageCache::peek(PageId pid, const ebr::Guard& guard) {
  if (pid > kMaxPid) return std::nullopt;
  return table_.traverse(pid, guard).load(guard);
}

// Fragments are merged in list order: the first must be a whole node, each later one a link on top
// of it. For node, link, link, the first pull sets the base and the next two are applied to it.
// Any other sequence is corruption at the fragment that broke it.
StoreResult<Node> PageCache::materialize(PageId pid, const Page& page) const {
  std::optional<Node> node;
  for (const CacheInfo& info : page.cache_infos) {
    MQ_TRY(Update fragment, pull(pid, info.lsn, info.pointer));
    if (!node) {
      if (fragment.kind() != Update::Kind::Node) return store_err(corruption_at(info.pointer));
      node = std::move(fragment.as_node_mut());
      continue;
    }
    // Tested before apply, so a link that doesn't suit this node is reported as corruption and
    // never merged.
    if (fragment.kind() != Update::Kind::Link || !node->accepts(fragment.as_link())) {
      return store_err(corruption_at(info.pointer));
    }
    node->apply(fragment.as_link());
  }
  VELLUM_CHECK(node.has_value(), "merged a paged-out page without fragments");
  // Tested once all links are in, since it is the merged node that enters the tree. No single
  // fragment is known to be at fault, so the error names the first.
  if (!node->fits_tree()) return store_err(corruption_at(page.cache_infos.front().pointer));
  return std::move(*node);
}

StoreResult<PageView> PageCache::get_meta(const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "getting page iter for META");
  const std::optional<PageView> view = table_.traverse(META_PID, guard).load(guard);
  if (!view || !(*view)->update) {
    return store_err(StoreError::reportable_bug("failed to retrieve META page which should always be present"));
  }
  return *view;
}

// Returns a plain id that isn't tied to the view. The root may change right after, and
// cas_root_in_meta is what checks it against the current meta.
StoreResult<PageId> PageCache::meta_pid_for_name(Bytes name, const ebr::Guard& guard) {
  MQ_TRY(const PageView view, get_meta(guard));
  if (auto root = view.as_meta().root(name)) return *root;
  return store_err(StoreError::collection_not_found(IVec(name)));
}

// The value comes from the returned view, so a caller can pass that view to cas_page and know the
// number belongs to it.
StoreResult<std::pair<PageView, uint64_t>> PageCache::get_idgen(const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "getting page iter for idgen");
  const std::optional<PageView> view = table_.traverse(COUNTER_PID, guard).load(guard);
  if (!view || !(*view)->update) {
    return store_err(StoreError::reportable_bug("failed to retrieve counter page which should always be present"));
  }
  return std::pair{*view, view->as_counter()};
}

StoreResult<Update> PageCache::pull(PageId pid, Lsn lsn, const DiskPtr& pointer) const {
  MQ_TRACE(kTarget, "pulling pid {} lsn {} pointer {} from disk", pid, lsn, vellum::debug_string(pointer));
  // The cast below would turn a negative lsn into a huge segment number.
  if (lsn < 0) return store_err(corruption_at(pointer));
  // With segments of 1024 bytes, lsn 3100 belongs to segment number 3. A message left from an
  // earlier use of the same slot carries another number and is refused below, even if its checksum
  // and pid match.
  const auto expected_segment = static_cast<SegmentNumber>(lsn) / config_->segment_size;
  auto read = log_.read(pid, lsn, pointer);
  if (!read) {
    MQ_DEBUG(kTarget, "failed to read page: {}", read.error().debug_string());
    return store_err(std::move(read).error());
  }
  // Stays null when the read gave neither an inline message nor a blob, and the test below turns
  // that into corruption.
  const MessageHeader* header = nullptr;
  Bytes body;
  if (const auto* inline_read = std::get_if<log_read::Inline>(&*read)) {
    header = &inline_read->header;
    body = inline_read->body;
  } else if (const auto* blob = std::get_if<log_read::Blob>(&*read)) {
    header = &blob->header;
    body = blob->item;
  }
  if (header == nullptr || header->pid != pid || header->segment_number != expected_segment) {
    MQ_DEBUG(kTarget, "read unexpected page: {}", vellum::debug_string(*read));
    return store_err(corruption_at(pointer));
  }

  // A lambda, so that a failed MQ_TRY leaves only the decoding. Decoders don't know where their
  // bytes came from; corruption they report gets this pointer attached afterwards, and other
  // errors pass unchanged.
  auto decoded = [&]() -> StoreResult<Update> {
    switch (header->kind) {
      case MessageKind::Counter: {
        MQ_TRY(const uint64_t value, deserialize<uint64_t>(body));
        return Update::counter(value);
      }
      case MessageKind::InlineMeta:
      case MessageKind::BlobMeta: {
        MQ_TRY(Meta meta, deserialize<Meta>(body));
        return Update::meta(std::move(meta));
      }
      case MessageKind::InlineNode:
      case MessageKind::BlobNode: {
        MQ_TRY(Node node, deserialize<Node>(body));
        return Update::node(std::move(node));
      }
      case MessageKind::InlineLink:
      case MessageKind::BlobLink: {
        MQ_TRY(Link link, deserialize<Link>(body));
        return Update::link(std::move(link));
      }
      // Reported as a bug rather than as damage: page_out leaves freed pages resident, so their
      // fragment shouldn't need pulling.
      case MessageKind::Free:
        return store_err(StoreError::reportable_bug(fmt::format("non-link/replace found in pull of pid {}", pid)));
      default:
        return store_err(StoreError::corruption());
    }
  }();
  if (!decoded && decoded.error().is_corruption()) return store_err(corruption_at(pointer));
  return decoded;
}

// ---- writes

StoreResult<PageWrite<Link>> PageCache::link(PageId pid, PageView old, Link link, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "linking pid {} with {}", pid, vellum::debug_string(link));
  // The merged node is built before anything is logged, so `old` must have its state in memory.
  // The log gets just the link, and the link is also what a losing caller gets back.
  Node node = old.as_node().with_link(link);

  // Writing the whole node leaves a single fragment, which bounds how many reads a paged-out page
  // costs. The caller still asked for a link, so a lost replace is answered with the link, not the
  // node.
  if (old->cache_infos.size() >= kMaxFragments) {
    MQ_TRY(PageWrite<Node> replaced, replace(pid, old, std::move(node), guard));
    if (replaced.won()) return won<Link>(replaced.view);
    return PageWrite<Link>{replaced.kind, replaced.view, std::move(link)};
  }

  auto fresh = std::make_unique<Page>(Page{Update::node(std::move(node)), {}});
  std::optional<Reservation> reservation;
  PageView expected = old;
  for (;;) {
    MQ_TRY(Reservation reserved, log_.reserve(LogKind::Link, pid, LogItem::link(link)));
    reservation.emplace(std::move(reserved));
    // A link is a change of content: on a page at ts 7 it becomes fragment 8.
    const CacheInfo info = info_of(*reservation, expected->ts() + 1);
    // Must be done before the swap, after which other threads can read the record. Built again on
    // each retry, because both the reserved position and the current fragments may differ.
    fresh->cache_infos.assign_with(expected->cache_infos, info);

    auto swapped = expected.entry->cas(expected.read, std::move(fresh), guard);
    if (swapped) {
      // The older fragments stay in use, so there is nothing to report as replaced, unlike in
      // cas_page, which hands over the old list as well.
      log_.iobufs().defer_link(pid, info);
      MQ_TRY_VOID(reservation->complete());
      MQ_TRACE(kTarget, "link of pid {} succeeded", pid);
      MQ_TRY_VOID(accessed(pid, **swapped, guard));
      return won<Link>(*swapped);
    }
    CasLost lost = std::move(swapped).error();
    // The lost swap gives the record back, so a retry reuses the node already built.
    fresh = std::move(lost.fresh);
    // The reserved space can't be taken back; it becomes a canceled message that readers skip. It
    // has to be settled before the next pass reserves again.
    MQ_TRY_VOID(reservation->abort());
    reservation.reset();
    if (lost.current->ts() != expected->ts()) {
      MQ_TRACE(kTarget, "link of pid {} failed due to new update", pid);
      return not_won(lost.current, std::move(link));
    }
    // Only moved or paged: the new node is still the right one.
    MQ_TRACE(kTarget, "link of pid {} failed due to movement, retrying", pid);
    expected = lost.current;
  }
}

StoreResult<PageWrite<Node>> PageCache::replace(PageId pid, PageView old, Node node, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "replacing pid {} with {}", pid, vellum::debug_string(node));
  MQ_TRY(PageWrite<Update> result, cas_page(pid, old, Update::node(std::move(node)), false, guard));

  // One step of cleaning on the side, so that writers keep the log compact.
  if (auto work = SegmentAccountant::clean(*log_.iobufs().to_clean())) {
    MQ_TRY_VOID(rewrite_page(work->first, work->second, guard));
  }

  if (result.won()) return won<Node>(result.view);
  // The input is present only when the swap was not won, hence the test above comes first.
  return PageWrite<Node>{result.kind, result.view, std::move(result.input->as_node_mut())};
}

// Replaces a page's whole state with one new fragment. With `rewrite` the content is the same and
// only its place in the log changes, so the ts is kept and any lost swap goes back to the caller.
StoreResult<PageWrite<Update>> PageCache::cas_page(PageId pid, PageView old, Update update, bool rewrite,
                                                   const ebr::Guard& guard) {
  const LogKind log_kind = update.is_free() ? LogKind::Free : LogKind::Replace;
  MQ_TRACE(kTarget, "cas_page called on pid {} to {} with old ts {}", pid, vellum::debug_string(update), old->ts());
  MQ_TRACE(kTarget, "cas_page on pid {} has log kind: {}", pid, vellum::debug_string(log_kind));

  // The update moves into the record first because the log item borrows from it. Reserving must
  // come before the swap takes the record away.
  auto fresh = std::make_unique<Page>(Page{std::move(update), {}});
  PageView expected = old;
  for (;;) {
    MQ_TRY(Reservation reservation, log_.reserve(log_kind, pid, item_of(*fresh->update)));
    // At ts 7 a replacement gets 8 and a rewrite stays at 7. Raising it for a rewrite would make
    // concurrent writers lose, though the content they built on hasn't changed.
    const uint64_t ts = rewrite ? expected->ts() : expected->ts() + 1;
    const CacheInfo info = info_of(reservation, ts);
    fresh->cache_infos = {info};

    auto swapped = expected.entry->cas(expected.read, std::move(fresh), guard);
    if (swapped) {
      MQ_TRACE(kTarget, "cas_page succeeded on pid {}", pid);
      // Passes the replaced fragments along with the new one, so segment accounting sees both
      // sides of the change. The old record is still readable here, as the guard is pinned.
      MQ_TRY_VOID(
          finish_won(log_.iobufs().with_sa(pid, reservation.lsn(), expected->cache_infos, info), reservation));
      MQ_TRY_VOID(accessed(pid, **swapped, guard));
      return won<Update>(*swapped);
    }
    MQ_TRACE(kTarget, "cas_page failed on pid {}", pid);
    CasLost lost = std::move(swapped).error();
    fresh = std::move(lost.fresh);
    MQ_TRY_VOID(reservation.abort());
    // The same ts means the page was only moved or paged, so the update still applies to the newer
    // record. A rewrite doesn't retry here: the page may have left the segment already, which
    // rewrite_page has to test again.
    if (!rewrite && lost.current->ts() == expected->ts()) {
      MQ_TRACE(kTarget, "retrying CAS on pid {} with same ts of {}", pid, expected->ts());
      expected = lost.current;
      continue;
    }
    return not_won(lost.current, std::move(*fresh->update));
  }
}

// An absent `expected` requires that the name has no root, and an absent `new_root` removes the
// name. So absent and 9 creates a root, 9 and absent drops it. On a mismatch the actual root is
// returned and nothing is written.
StoreResult<RootCas> PageCache::cas_root_in_meta(Bytes name, std::optional<PageId> expected,
                                                 std::optional<PageId> new_root, const ebr::Guard& guard) {
  for (;;) {
    MQ_TRY(const PageView view, get_meta(guard));
    const Meta& meta = view.as_meta();
    const std::optional<PageId> actual = meta.root(name);
    if (actual != expected) return RootCas{false, actual};

    // Changes go into a copy, since other threads may be reading the published meta.
    Meta changed = meta;
    if (new_root) {
      changed.inner.insert_or_assign(IVec(name), *new_root);
    } else {
      changed.inner.erase(IVec(name));
    }
    MQ_TRY(const PageWrite<Update> result, cas_page(META_PID, view, Update::meta(std::move(changed)), false, guard));
    // A lost swap may be due to a change under another name, so it isn't a failure yet: the loop
    // reads the meta again and repeats the comparison.
    if (result.won()) return RootCas{true, new_root};
  }
}

// ---- allocation

void PageCache::FreeList::push(PageId pid) {
  std::lock_guard lock(mutex);
  // Two entries for one id would let two allocations share a page. The scan is linear in the
  // number of free ids.
  VELLUM_CHECKF(std::find(heap.begin(), heap.end(), pid) == heap.end(), "pid {} was double-freed", pid);
  heap.push_back(pid);
  // A max-heap, so take hands out the largest id first: after pushing 3, 9 and 5 it returns 9.
  std::push_heap(heap.begin(), heap.end());
}

std::optional<PageId> PageCache::FreeList::take() {
  std::lock_guard lock(mutex);
  if (heap.empty()) return std::nullopt;
  std::pop_heap(heap.begin(), heap.end());
  const PageId pid = heap.back();
  heap.pop_back();
  return pid;
}

// The ids come in heap order, not sorted.
std::vector<PageId> PageCache::FreeList::ids() const {
  std::lock_guard lock(mutex);
  return heap;
}

StoreResult<std::pair<PageId, PageView>> PageCache::allocate(Update first, const ebr::Guard& guard) {
  // Moves `first` away, so it can run once per call; each path below does that. No one else should
  // be writing to the id yet, which is why a lost swap breaks an invariant instead of being
  // retried.
  auto install = [&](PageId pid, PageView expected) -> StoreResult<std::pair<PageId, PageView>> {
    MQ_TRY(PageWrite<Update> result, cas_page(pid, expected, std::move(first), false, guard));
    VELLUM_CHECKF(result.won(), "should always be able to install a new page during allocation, but failed for pid {}: {}",
                  pid, vellum::debug_string(result.view));
    return std::pair{pid, result.view};
  };

  if (const std::optional<PageId> reused = free_->take()) {
    const PageId pid = *reused;
    MQ_TRACE(kTarget, "re-allocating pid {}", pid);
    // The freed record is what the new page is swapped against, so the ts carries on: freed at 8,
    // the new page starts at 9. A writer with a view from the id's earlier life then loses.
    const std::optional<PageView> loaded = table_.traverse(pid, guard).load(guard);
    VELLUM_CHECKF(loaded.has_value(), "expected to find existing stack for re-allocated pid {}", pid);
    const Page& page = **loaded;
    // The empty case is an id whose first state and whose Free both failed to reach the log,
    // pushed back at the end of this function.
    VELLUM_CHECKF((page.update && page.update->is_free()) || page.cache_infos.empty(),
                  "failed to re-allocate pid {} which contained unexpected state {}", pid, vellum::debug_string(page));
    auto installed = install(pid, *loaded);
    // The id is still free: give it back rather than lose it.
    if (!installed) free_->push(pid);
    return installed;
  }

  // Held until the first state is logged, so fresh ids get their states one after another in
  // ascending order and a higher id can't overtake a lower one.
  std::lock_guard lock(max_mutex_);
  const PageId pid = max_++;
  MQ_TRACE(kTarget, "allocating pid {} for the first time", pid);
  // The swap needs an existing record to compare with. Until it succeeds, readers find no
  // fragments and treat the page as absent.
  const PageView empty = table_.traverse(pid, guard).install(std::make_unique<Page>(), guard);
  auto installed = install(pid, empty);
  if (!installed && !is_reserved(pid)) {
    // The id's first state never reached the log. Log it as freed instead:
    // start-up refuses an id without any state below ids that have one, so
    // a lost id would keep the store from opening again. When even that
    // fails, at least let this process reuse the id.
    auto freed = free(pid, empty, guard);
    if (!freed) free_->push(pid);
  }
  return installed;
}

StoreResult<PageWrite<Update>> PageCache::free(PageId pid, PageView old, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "attempting to free pid {}", pid);
  if (is_reserved(pid)) {
    return store_err(StoreError::unsupported(
        "you are not able to free the first couple pages, which are allocated for system internal purposes"));
  }
  // Of several threads freeing the same view, one wins and pushes the id; the others get Lost or
  // Freed and must not push it.
  MQ_TRY(PageWrite<Update> result, cas_page(pid, old, Update::free(), false, guard));
  if (result.won()) {
    // Readers pinned now may still look at the page: reuse waits for them.
    guard.defer([free_list = free_, pid] { free_list->push(pid); });
  }
  return result;
}

// ---- cache and cleaning

StoreResult<void> PageCache::accessed(PageId pid, const Page& page, const ebr::Guard& guard) {
  // Bringing one page in can push the cache over its limit, so the thread that recorded the use
  // also pages out what the Lru picked.
  const std::vector<PageId> evicted = lru_->access(pid, page.total_log_size(), guard);
  if (evicted.empty()) return {};
  MQ_TRACE(kTarget, "accessed pid {} -> paging out pids {}", pid, evicted);
  return page_out(evicted, guard);
}

// Drops the in-memory state but keeps the fragments, from which get rebuilds it. The ts is
// unchanged, so writers holding the old view can still succeed by retrying.
StoreResult<void> PageCache::page_out(const std::vector<PageId>& pids, const ebr::Guard& guard) {
  for (const PageId pid : pids) {
    if (is_reserved(pid) || pid > kMaxPid) continue;
    PageSlot& slot = table_.traverse(pid, guard);
    for (;;) {
      const std::optional<PageView> loaded = slot.load(guard);
      // Freed pages have nothing to drop, pages without fragments nothing to
      // read back from, and paged-out ones are out already.
      if (!loaded) break;
      const Page& page = **loaded;
      if (!page.update || page.update->is_free() || page.cache_infos.empty()) break;
      // A lost swap means the record changed, so the tests are repeated on the new one before
      // trying again.
      if (slot.cas(loaded->read, std::make_unique<Page>(Page{std::nullopt, page.cache_infos}), guard)) break;
    }
  }
  return {};
}

// True means a page was dealt with and more may be waiting, false that no segment waits for
// cleaning. The admission covers just the rewrite and is released before the flush.
StoreResult<bool> PageCache::attempt_gc() {
  auto guard = ebr::pin();
  StoreResult<bool> result = false;
  {
    auto admitted = ConcurrencyControl::global().read();
    if (auto work = next_to_clean(*log_.iobufs().to_clean())) {
      auto rewritten = rewrite_page(work->first, work->second, guard);
      result = rewritten ? StoreResult<bool>(true) : store_err(std::move(rewritten).error());
    }
  }
  // Reclaim what the rewrite retired promptly.
  guard.flush();
  return result;
}

StoreResult<void> PageCache::rewrite_page(PageId pid, LogOffset segment_offset, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "rewriting pid {}", pid);
  const uint64_t segment_size = config_->segment_size;
  // The index of the slot in the data file: with 1024-byte segments, offset 5120 is slot 5, and so
  // is a fragment at 5300.
  const uint64_t segment = segment_offset / segment_size;
  PageSlot& slot = table_.traverse(pid, guard);
  for (;;) {
    const std::optional<PageView> loaded = slot.load(guard);
    if (!loaded) {
      return store_err(StoreError::reportable_bug(fmt::format("rewriting pid {} failed (no longer exists)", pid)));
    }
    const Page& page = **loaded;
    // The page may have been replaced or moved since it was queued. With no fragment left in the
    // segment the work is done, and this test is also what ends the loop after lost swaps.
    const bool in_segment = std::any_of(page.cache_infos.begin(), page.cache_infos.end(), [&](const CacheInfo& info) {
      return info.pointer.offset / segment_size == segment;
    });
    if (!in_segment) return {};

    // A lone blob needs just a new pointer message, without reading or writing the blob itself. A
    // blob with links on top is merged into one node below.
    if (page.cache_infos.size() == 1 && page.cache_infos.front().pointer.is_blob()) {
      MQ_TRY(const bool moved, rewrite_blob_page(pid, *loaded, guard));
      if (moved) return {};
      continue;
    }

    MQ_TRACE(kTarget, "rewriting page with pid {}", pid);
    std::optional<PageView> view;
    std::optional<Update> state;
    // get refuses reserved ids, so meta and counter are copied through their own getters. In each
    // case view and state come from the same record, so a won swap can't bring back older content.
    if (pid == META_PID) {
      MQ_TRY(const PageView meta, get_meta(guard));
      view = meta;
      state = Update::meta(meta.as_meta());
    } else if (pid == COUNTER_PID) {
      MQ_TRY(const auto idgen, get_idgen(guard));
      view = idgen.first;
      state = Update::counter(idgen.second);
    } else {
      // get may have swapped in a merged record, so its view has to be the one compared against,
      // not `loaded`.
      MQ_TRY(const std::optional<PageView> current, get(pid, guard));
      if (current) {
        view = current;
        state = Update::node(current->as_node());
      } else {
        const std::optional<PageView> reloaded = slot.load(guard);
        if (!reloaded) return store_err(StoreError::reportable_bug("expected page missing in rewrite"));
        const Page& now = **reloaded;
        if (!((now.update && now.update->is_free()) || now.cache_infos.empty())) {
          MQ_DEBUG(kTarget,
                   "when rewriting pid {} we encountered a rewritten node with a link {} that we previously witnessed "
                   "a Free for (PageCache::get returned None), assuming we can just return now since the Free was "
                   "replace'd",
                   pid, vellum::debug_string(now));
          return {};
        }
        view = reloaded;
        // A freed page has a message worth keeping too: the Free is written again so that the id
        // still has a logged state once the segment is reused.
        state = Update::free();
      }
    }
    // After a loss the loop loads the page again; whoever won may already have moved it out of the
    // segment.
    MQ_TRY(const PageWrite<Update> result, cas_page(pid, *view, std::move(*state), true, guard));
    MQ_TRACE(kTarget, "rewriting pid {} success: {}", pid, result.won());
    if (result.won()) return {};
  }
}

// Logs the existing blob's lsn in a new place and swaps in a record pointing there. Returns false
// on a lost race, with the reservation aborted, so that rewrite_page looks at the page afresh.
StoreResult<bool> PageCache::rewrite_blob_page(PageId pid, PageView view, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "rewriting blob with pid {}", pid);
  const Page& page = *view;
  const Lsn blob_lsn = page.cache_infos.front().pointer.blob_lsn;
  MQ_TRY(Reservation reservation,
         log_.reserve_inner(LogKind::Replace, pid, LogItem::blob_lsn(blob_lsn), std::optional<Lsn>(blob_lsn)));
  const CacheInfo info = info_of(reservation, page.ts());
  // The state is copied as it is, so a paged-out page stays out, and the ts is kept because the
  // content is the same.
  auto fresh = std::make_unique<Page>(Page{page.update, {info}});

  auto swapped = view.entry->cas(view.read, std::move(fresh), guard);
  if (!swapped) {
    MQ_TRY_VOID(reservation.abort());
    MQ_TRACE(kTarget, "rewriting pid {} failed", pid);
    return false;
  }
  MQ_TRY_VOID(finish_won(log_.iobufs().with_sa(pid, reservation.lsn(), page.cache_infos, info), reservation));
  MQ_TRY_VOID(accessed(pid, **swapped, guard));
  MQ_TRACE(kTarget, "rewriting pid {} succeeded", pid);
  return true;
}

// Takes the free list's lock while holding max_mutex_, the same order as allocate when it gives
// back a lost id. Code taking them the other way round could deadlock with either.
std::string PageCache::debug_string() const {
  std::lock_guard lock(max_mutex_);
  return fmt::format("PageCache {{ max: {} free: {} }}\n", max_, free_->ids());
}

}  // namespace vellum
