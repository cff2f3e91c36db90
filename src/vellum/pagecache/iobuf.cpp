/*
 * Carries log bytes from claimed buffers to the data file and works out how far the log is
 * durable. seal closes the current buffer by exchanging its header word and puts the next one in
 * place; the write falls to the sealer, or to the last writer leaving through exit_reservation.
 * write_to_log reports a finished write to mark_interval, which moves stable_lsn_ over gapless
 * ranges and wakes threads sleeping in make_stable. A failed write goes through fail, which stores
 * the error before it wakes them. Accountant updates that could not get its mutex wait on a stack,
 * drained by a later write or with_sa call.
 */
#include "vellum/pagecache/iobuf.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log.hpp"
#include "vellum/ebr.hpp"
#include "vellum/invariant.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

constexpr std::string_view kIobufTarget = "vellum::pagecache::iobuf";
constexpr std::string_view kLoggerTarget = "vellum::pagecache::logger";

// Raises the word to `value` and never lowers it. A failed exchange reloads `current`, so the loop
// ends once this value is stored or another thread has stored one at least as high: with 5 in the
// word, a call with 3 changes nothing.
template <class T>
void raise_to(std::atomic<T>& word, T value) {
  T current = word.load();
  while (current < value && !word.compare_exchange_weak(current, value)) {
  }
}

std::string ranges_text(const std::vector<std::pair<Lsn, Lsn>>& ranges) {
  std::vector<std::string> items;
  for (const auto& [low, high] : ranges) items.push_back(fmt::format("({}, {})", low, high));
  return fmt::format("[{}]", fmt::join(items, ", "));
}

}  // namespace

// ---- AlignedBuf, IoBuf

AlignedBuf::AlignedBuf(uint64_t len) : data_(nullptr), len_(len) {
  // The nothrow form returns null instead of throwing, so that running out of memory ends in the
  // check below.
  data_ = static_cast<uint8_t*>(::operator new(len, std::align_val_t{kAlignment}, std::nothrow));
  VELLUM_CHECK(data_ != nullptr, "failed to allocate critical IO buffer");
  std::memset(data_, 0, len);
}

// Memory from an aligned new must go back through the delete that is given the same alignment.
AlignedBuf::~AlignedBuf() { ::operator delete(data_, std::align_val_t{kAlignment}); }

// The mutex covers only the pop; zeroing and allocating happen after it is released. A spare block
// of another length is freed when the new one replaces it.
std::shared_ptr<AlignedBuf> SpareBufs::take(uint64_t len) {
  std::unique_ptr<AlignedBuf> block;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (block && block->size() == len) {
    // A reused block still carries the bytes of its previous segment.
    std::memset(block->data(), 0, len);
  } else {
    block = std::make_unique<AlignedBuf>(len);
  }
  return std::shared_ptr<AlignedBuf>(block.release(),
                                     [self = shared_from_this()](AlignedBuf* done) { self->give_back(done); });
}

// `owned` is declared before the lock and so destroyed after it: a block beyond the kKept spares
// is freed once the mutex is released.
void SpareBufs::give_back(AlignedBuf* block) {
  std::unique_ptr<AlignedBuf> owned(block);
  std::lock_guard lock(mutex_);
  if (spare_.size() < kKept) spare_.push_back(std::move(owned));
}

// `offset` counts from the window's start, not from the block's: with base 4096, offset 20 is
// index 4116 of buf. The check holds the range to the window and to the memory behind it.
std::span<uint8_t> IoBuf::bytes(uint64_t offset, uint64_t len) const {
  VELLUM_CHECK(offset + len <= capacity && base + offset + len <= buf->size(), "IoBuf::bytes out of range");
  return {buf->data() + base + offset, len};
}

// The bytes go to the start of the block, not to `base`, so the buffer must have base 0. It must
// not be installed yet either, as plain fields are written here that claiming threads read.
void store_segment_header(IoBuf& iobuf, header::Header old_header, Lsn lsn, Lsn max_stable_lsn) {
  MQ_DEBUG(kIobufTarget, "storing lsn {} in beginning of buffer", lsn);
  VELLUM_CHECK(iobuf.capacity >= SEG_HEADER_LEN, "segment header does not fit in the buffer");
  iobuf.stored_max_stable_lsn = max_stable_lsn;
  iobuf.lsn = lsn;
  const auto encoded = SegmentHeader::encode(lsn, max_stable_lsn);
  std::memcpy(iobuf.buf->data(), encoded.data(), encoded.size());
  // bump_salt leaves the offset, writer and flag bits zero, so the OR simply sets the offset: the
  // header counts as bytes already claimed, with no writer inside and the buffer unsealed.
  iobuf.header.store(header::bump_salt(old_header) | SEG_HEADER_LEN);
}

// ---- IoBufs: start and tear-down

struct IoBufs::DeferredSegmentOp {
  // Link ends in mark_link, which takes only pid and new_info; Replace ends in mark_replace, which
  // also needs lsn and old_infos.
  enum class Kind { Link, Replace };
  Kind kind;
  PageId pid;
  Lsn lsn;                           // Replace: Lsn of the new state
  std::vector<CacheInfo> old_infos;  // Replace: the page's previous fragments
  CacheInfo new_info;
  DeferredSegmentOp* next = nullptr;
};

// to_clean_ is read from accountant_, which works because the class declares accountant_ first;
// members are initialised in declaration order, whatever the order of this list.
IoBufs::IoBufs(RunningConfig config, SegmentAccountant accountant, std::shared_ptr<threadpool::Pool> pool)
    : config_(std::move(config)),
      pool_(std::move(pool)),
      accountant_(std::move(accountant)),
      to_clean_(accountant_.to_clean()),
      max_header_stable_lsn_(std::make_shared<std::atomic<Lsn>>(0)) {}

// Builds the first buffer and sets the counters before any other thread can see the object. A
// position without active_lid takes the same path as a fresh store, a new segment from the
// accountant, but begins at the recovered Lsn instead of 0.
StoreResult<std::shared_ptr<IoBufs>> IoBufs::start(RunningConfig config, SegmentAccountant accountant,
                                                  std::optional<RecoveredPosition> position,
                                                  std::shared_ptr<threadpool::Pool> pool) {
  std::shared_ptr<IoBufs> iobufs(new IoBufs(std::move(config), std::move(accountant), std::move(pool)));
  const uint64_t segment_size = iobufs->config_->segment_size;
  auto [recorder, recorded] = iobufs->accountant_.take_len_recorder();
  iobufs->len_recorder_ = std::move(recorder);
  // At least one segment counts as recorded, so record_len_for returns at once for writes that end
  // inside the first slot.
  iobufs->recorded_len_.store(std::max(recorded, segment_size));

  Lsn next_lsn = 0;
  LogOffset next_lid = 0;
  bool over_old_header = false;
  const bool resumes_segment = position && position->active_lid;
  if (resumes_segment) {
    next_lsn = position->lsn;
    next_lid = *position->active_lid;
    MQ_DEBUG(kIobufTarget, "starting log at recovered active offset {}, recovered lsn {}", next_lid, next_lsn);
  } else {
    next_lsn = position ? position->lsn : 0;
    std::unique_lock lock(iobufs->sa_mutex_);
    MQ_TRY(const NextSegment next, iobufs->accountant_.next(next_lsn, lock));
    next_lid = next.offset;
    over_old_header = next.over_old_header;
    if (position) {
      MQ_DEBUG(kIobufTarget, "starting log at clean offset {}, recovered lsn {}", next_lid, next_lsn);
    } else {
      MQ_DEBUG(kIobufTarget, "starting log for a totally fresh system");
    }
  }
  // The first half protects the second: an offset above INT64_MAX would turn negative in the cast
  // and pass the comparison.
  VELLUM_CHECK(next_lid <= static_cast<LogOffset>(INT64_MAX) && next_lsn >= static_cast<Lsn>(next_lid),
               "recovered lsn below its file offset");
  MQ_DEBUG(kIobufTarget, "starting IoBufs with next_lsn: {} next_lid: {}", next_lsn, next_lid);

  auto first = std::make_shared<IoBuf>();
  first->buf = iobufs->spare_bufs_->take(segment_size);
  // With 4096-byte segments and next_lid 9000, base is 808 and capacity 3288. A new segment has
  // base 0 and the full capacity.
  first->base = next_lid % segment_size;
  first->lid = next_lid;
  first->lsn = next_lsn;
  first->capacity = segment_size - first->base;
  // A resumed segment's header is on disk already.
  if (!resumes_segment) store_segment_header(*first, 0, next_lsn, next_lsn - 1);
  // Taken before `first` is moved into the box; the buffer itself does not move, so the reference
  // stays good.
  IoBuf& claims_go_to = *first;
  iobufs->iobuf_.store(new std::shared_ptr<IoBuf>(std::move(first)));
  if (over_old_header) MQ_TRY_VOID(iobufs->write_header_over_old(claims_go_to));
  // Everything before next_lsn counts as stable, so the first written range, starting at next_lsn,
  // joins without a gap. A fresh store starts at -1. With the reserved Lsn equal to the stable
  // one, a flush before any claim finds nothing to wait for.
  iobufs->intervals_.contiguous_lsn = next_lsn - 1;
  iobufs->stable_lsn_.store(next_lsn - 1);
  iobufs->max_reserved_lsn_.store(next_lsn - 1);
  iobufs->max_header_stable_lsn_->store(next_lsn);
  return iobufs;
}

IoBufs::~IoBufs() {
  // No member can still be running on this object, so the box is deleted directly rather than
  // through the epoch as in install_iobuf.
  auto* box = iobuf_.exchange(nullptr);
  VELLUM_CHECK(box != nullptr, "IoBufs dropped without a current buffer");
  delete box;
  // Bookkeeping nobody applied dies with the log.
  for (auto* op = deferred_segment_ops_.exchange(nullptr); op != nullptr;) delete std::exchange(op, op->next);
}

void IoBufs::close() {
  // The result tests false once an error is stored; a failed log is left as it is. Later failures
  // in here can only be logged, since there is no caller to return them to.
  if (!config_.inner.global_error()) return;
  if (auto flushed = flush(); !flushed) {
    MQ_ERROR(kLoggerTarget, "failed to flush from IoBufs::drop: {}", flushed.error().debug_string());
  }
  if (!config_->temporary) {
    if (auto synced = config_.file->sync(); !synced) {
      MQ_ERROR(kLoggerTarget, "failed to sync the data file while closing the log: {}",
               synced.error().debug_string());
    }
  }
  // The blob deletions queued by the last writes wait for readers that may
  // still hold the replaced states; this store has none left. (Threads of
  // other stores may still hold the epoch back: start-up collects whatever
  // stays behind.)
  ebr::collect();
  MQ_DEBUG(kLoggerTarget, "IoBufs dropped");
}

// ---- the current buffer and the error slot

std::shared_ptr<IoBuf> IoBufs::current_iobuf() const {
  // The pin has to come before the load: it keeps install_iobuf's deferred delete from freeing the
  // box while the shared pointer is copied out of it. Once copied, the pointer alone keeps the
  // buffer alive.
  const auto guard = ebr::pin();
  return *iobuf_.load(std::memory_order_seq_cst);
}

// Only the box is retired here. The old IoBuf lives on through the shared pointers held by its
// writers and its write job.
void IoBufs::install_iobuf(std::shared_ptr<IoBuf> next) {
  const auto guard = ebr::pin();
  {
    std::lock_guard lock(intervals_mutex_);
    auto* old = iobuf_.exchange(new std::shared_ptr<IoBuf>(std::move(next)), std::memory_order_seq_cst);
    // A reader that loaded the old box while pinned may still copy from it.
    guard.defer_destroy(old);
  }
  interval_updated_.notify_all();
}

void IoBufs::raise_max_reserved_lsn(Lsn lsn) { raise_to(max_reserved_lsn_, lsn); }

void IoBufs::wake_waiters() {
  // Taking the mutex orders this wake-up after any waiter's last check.
  { std::lock_guard lock(intervals_mutex_); }
  interval_updated_.notify_all();
}

StoreResult<void> IoBufs::check_global_error() {
  auto stored = config_.inner.global_error();
  if (!stored) wake_waiters();
  return stored;
}

// The error is stored before the wake-up, so a woken thread finds it when it checks again.
void IoBufs::fail(StoreError error) {
  config_.inner.set_global_error(std::move(error));
  wake_waiters();
}

// ---- sealing

StoreResult<void> IoBufs::maybe_seal_and_write_iobuf(const std::shared_ptr<IoBuf>& iobuf, header::Header h,
                                                     bool from_reserve) {
  // An empty result is a success too: another thread changed the word first, or writers are still
  // inside and the last one will queue the write.
  MQ_TRY(const std::shared_ptr<IoBuf> owned, seal(iobuf, h, from_reserve));
  if (!owned) return {};
  MQ_TRACE(kIobufTarget, "asynchronously writing iobuf with lsn {} to log from maybe_seal", iobuf->lsn);
  return queue_write(owned, kIobufTarget);
}

// `h` is the word the caller judged the buffer by. The exchange succeeds only if the whole word,
// salt included, is still the same, so a claim or exit in between makes this call do nothing and
// return none. From a successful exchange on, this thread alone must install the successor.
StoreResult<std::shared_ptr<IoBuf>> IoBufs::seal(const std::shared_ptr<IoBuf>& iobuf, header::Header h,
                                                 bool from_reserve) {
  const std::shared_ptr<IoBuf> none;
  if (header::is_sealed(h)) return none;  // someone else sealed it
  const uint64_t res_len = header::offset(h);
  // Past this point capacity - res_len is computed unsigned and would wrap if the offset exceeded
  // the capacity.
  if (iobuf->capacity < res_len) return none;

  // A rest shorter than MAX_MSG_HEADER_LEN closes the segment even without a failed claim, since
  // the next window might not hold a message header.
  const bool maxed = from_reserve || iobuf->capacity - res_len < MAX_MSG_HEADER_LEN;
  if (maxed) MQ_TRACE(kIobufTarget, "setting maxed to true for iobuf with lsn {}", iobuf->lsn);
  const header::Header sealed = maxed ? header::mk_maxed(h) : header::mk_sealed(h);
  if (!iobuf->header.compare_exchange_strong(h, sealed)) return none;  // the caller looks again
  MQ_TRACE(kIobufTarget, "sealed iobuf with lsn {}", iobuf->lsn);
  // Counted until write_or_fail has dealt with the buffer; wait_for_room compares this number with
  // its limit.
  writes_in_flight_.fetch_add(1);
  VELLUM_CHECKF(iobuf->lid != UINT64_MAX, "sealing something that should never have been claimed (iobuf lsn {})\n",
                iobuf->lsn);

  const uint64_t segment_size = config_->segment_size;
  auto next = std::make_shared<IoBuf>();
  next->stored_max_stable_lsn = -1;
  if (maxed) {
    const auto size = static_cast<Lsn>(segment_size);
    // Rounds up to the next segment boundary, strictly above iobuf->lsn: with 4096-byte segments,
    // 5000 gives 8192, and 8192 gives 12288.
    const Lsn next_lsn = (iobuf->lsn / size + 1) * size;
    MQ_DEBUG(kIobufTarget, "rolling to new segment after clearing {}-{}", iobuf->lid, iobuf->lid + res_len);
    StoreResult<NextSegment> next_segment = NextSegment{};
    {
      // The accountant's mutex is released at the end of this block, before any file write and
      // before install_iobuf takes the `intervals` mutex.
      std::unique_lock lock(sa_mutex_);
      next_segment = accountant_.next(next_lsn, lock);
    }
    // The current buffer is sealed by now and has no successor, so no claim could succeed again.
    // Storing the error lets waiting threads return instead of sleeping on.
    if (!next_segment) {
      fail(next_segment.error());
      return store_err(std::move(next_segment).error());
    }
    next->buf = spare_bufs_->take(segment_size);
    next->base = 0;
    next->lid = next_segment->offset;
    next->capacity = segment_size;
    store_segment_header(*next, sealed, next_lsn, stable_lsn());
    if (next_segment->over_old_header) {
      if (auto written = write_header_over_old(*next); !written) {
        fail(written.error());
        return store_err(std::move(written).error());
      }
    }
  } else {
    MQ_DEBUG(kIobufTarget, "advancing offset within the current segment from {} to {}", iobuf->lid,
             iobuf->lid + res_len);
    // The window moves forward while its end stays put. After 300 bytes of a full 4096-byte
    // segment at lsn 4096, the next one has base 300, lsn 4396 and capacity 3796.
    next->buf = iobuf->buf;
    next->base = iobuf->base + res_len;
    next->lid = iobuf->lid + res_len;
    next->lsn = iobuf->lsn + static_cast<Lsn>(res_len);
    next->capacity = iobuf->capacity - res_len;
    // Passed on because this later window may be written before the earlier one, and then it is
    // the write that must make sure the segment's header is synced.
    next->header_written_at = iobuf->header_written_at;
    // A successful exchange leaves `h` at the unsealed word; bump_salt clears its offset and
    // writer count for the new window.
    next->header.store(header::bump_salt(h));
  }
  // Done before the write is even queued, so claims go on in the new buffer without waiting for
  // the disk.
  install_iobuf(std::move(next));

  if (header::n_writers(h) != 0) return none;  // the last writer out queues the write
  MQ_TRY_VOID(check_global_error());
  return iobuf;
}

StoreResult<uint64_t> IoBufs::roll_iobuf() {
  const auto iobuf = current_iobuf();
  const header::Header h = iobuf->header.load();
  if (header::is_sealed(h)) {
    MQ_TRACE(kIobufTarget, "skipping roll_iobuf due to already-sealed header");
    return uint64_t{0};
  }
  // A buffer that begins a segment already has its header counted in the offset, so it is rolled
  // even when no message has been claimed in it.
  if (header::offset(h) == 0) {
    MQ_TRACE(kIobufTarget, "skipping roll_iobuf due to empty segment");
    return uint64_t{0};
  }
  MQ_TRACE(kIobufTarget, "sealing ioubuf from  roll_iobuf");
  MQ_TRY_VOID(maybe_seal_and_write_iobuf(iobuf, h, false));
  // The length comes from the word loaded above; another thread may have won the seal in the
  // meantime.
  return header::offset(h);
}

// Seal and count-out change the same word, so one of them comes first. If the seal does, the
// writer that brings the count to zero sees the sealed bit and queues the write; if the count-out
// does, the sealer sees zero writers and owns it. With two writers in a sealed buffer, the first
// leaves 1 and returns, the second leaves 0 and queues.
StoreResult<void> IoBufs::exit_reservation(const std::shared_ptr<IoBuf>& iobuf) {
  header::Header h = iobuf->header.load();
  header::Header left = 0;
  do {
    left = header::decr_writers(h);
  } while (!iobuf->header.compare_exchange_weak(h, left));

  if (!header::is_sealed(left) || header::n_writers(left) != 0) return {};
  // The last writer out of a sealed buffer owns its write.
  MQ_TRY_VOID(check_global_error());
  MQ_TRACE(kLoggerTarget, "asynchronously writing iobuf with lsn {} to log from exit_reservation", iobuf->lsn);
  return queue_write(iobuf, kLoggerTarget);
}

StoreResult<void> IoBufs::queue_write(std::shared_ptr<IoBuf> iobuf, std::string_view origin) {
  // The job holds shared pointers to the log and to the buffer, so both outlive the wait in the
  // pool's queue.
  auto queued = pool_->push(threadpool::Job(
      [self = shared_from_this(), iobuf = std::move(iobuf), origin] { self->write_or_fail(*iobuf, origin); }));
  // A sealed buffer that is never written holds stable_lsn back for good.
  if (!queued) fail(queued.error());
  return queued;
}

void IoBufs::write_or_fail(IoBuf& iobuf, std::string_view origin) {
  if (auto written = write_to_log(iobuf); !written) {
    MQ_ERROR(origin, "hit error while writing iobuf with lsn {}: {}", iobuf.lsn, written.error().debug_string());
    fail(std::move(written).error());
  }
  {
    // wait_for_room reads the count with this mutex held, so the drop cannot slip in between its
    // check and its sleep. After a failed write the error is already stored when the count falls.
    std::lock_guard lock(intervals_mutex_);
    writes_in_flight_.fetch_sub(1);
  }
  interval_updated_.notify_all();
}

StoreResult<void> IoBufs::wait_for_room() {
  // The usual case takes no lock. With the limit at 8, a writer passes at 7 and waits at 8.
  if (writes_in_flight_.load() < kMaxWritesInFlight) return {};
  std::unique_lock lock(intervals_mutex_);
  bool noted = false;
  while (writes_in_flight_.load() >= kMaxWritesInFlight) {
    // Looked at in every round, because on a failed log some sealed buffers may never be written
    // and the count may never fall.
    if (auto stored = config_.inner.global_error(); !stored) return stored;
    if (!noted) {
      MQ_DEBUG(kIobufTarget, "waiting for the disk: {} sealed buffers are not written yet", writes_in_flight_.load());
      noted = true;
    }
    interval_updated_.wait(lock);
  }
  return {};
}

// ---- writing and stability

StoreResult<void> IoBufs::write_to_log(IoBuf& iobuf) {
  const uint64_t segment_size = config_->segment_size;
  const auto size = static_cast<Lsn>(segment_size);
  const header::Header h = iobuf.header.load();
  // Slots are reused, so the two differ by whole segments but share their position inside one:
  // with 4096-byte segments, lsn 8492 may lie at offset 300.
  VELLUM_CHECK(iobuf.lid % segment_size == static_cast<uint64_t>(iobuf.lsn % size),
               "buffer lid and lsn disagree within their segment");
  VELLUM_CHECK(iobuf.lid != UINT64_MAX, "created reservation for uninitialized slot");
  VELLUM_CHECK(header::is_sealed(h), "write_to_log on an unsealed buffer");

  const uint64_t res_len = header::offset(h);
  MQ_TRACE(kLoggerTarget, "write_to_log log_offset {} lsn {} len {}", iobuf.lid, iobuf.lsn, res_len);
  const bool maxed = header::is_maxed(h);
  const uint64_t remaining = iobuf.capacity - res_len;
  if (maxed) pad_segment_end(iobuf.bytes(res_len, remaining), static_cast<SegmentNumber>(iobuf.lsn / size));

  // Equality is not enough: a header noted at generation 3 may have been written after sync 3
  // began, so only sync 4 or later is sure to cover it.
  if (iobuf.header_written_at && synced_through_.load() <= *iobuf.header_written_at) {
    MQ_DEBUG(kLoggerTarget, "syncing the header of the segment at lsn {} before its first write, over an old one",
             iobuf.lsn - static_cast<Lsn>(iobuf.base));
    MQ_TRY_VOID(sync_data());
  }

  // For a maxed buffer the padding is written too. With 4096-byte segments, lsn 5000 has base 904
  // and capacity 3192, so the range marked below runs through 8191 and the next segment starts at
  // 8192.
  const uint64_t total = maxed ? iobuf.capacity : res_len;
  // Must succeed before the write, or the file would hold log bytes past the length on record.
  MQ_TRY_VOID(record_len_for(iobuf.lid + total));
  if (auto w = parallel_io::pwrite_all(*config_.file, iobuf.bytes(0, total), iobuf.lid); !w) {
    return store_err(StoreError::io(std::move(w).error()));
  }
  if (!config_->temporary) MQ_TRY_VOID(sync_data());

  // mark_interval refuses an empty length, so a buffer without bytes reports nothing.
  if (total != 0) {
    // A maxed buffer completes its segment, padding included, so that the
    // next segment's first Lsn follows without a gap.
    const uint64_t complete_len =
        maxed ? static_cast<uint64_t>((iobuf.lsn / size + 1) * size - iobuf.lsn) : total;
    MQ_DEBUG(kLoggerTarget, "wrote lsns {}-{} to disk at offsets {}-{}, maxed {} complete_len {}", iobuf.lsn,
             iobuf.lsn + static_cast<Lsn>(total) - 1, iobuf.lid, iobuf.lid + total - 1, maxed, complete_len);
    mark_interval(iobuf.lsn, complete_len);
  }

  const auto guard = ebr::pin();
  if (iobuf.stored_max_stable_lsn != -1) {
    // The epoch runs this only after the threads pinned now have let go, which may be after the
    // log is gone; hence the closure shares the word instead of pointing into the log.
    guard.defer([word = max_header_stable_lsn_, value = iobuf.stored_max_stable_lsn] {
      MQ_TRACE(kLoggerTarget, "bumping atomic header lsn to {}", value);
      raise_to(*word, value);
    });
    guard.flush();
  }

  // Need not include this buffer's own value yet, as the closure above may still be waiting for
  // the epoch.
  const Lsn header_stable = max_header_stable_lsn();
  std::lock_guard lock(sa_mutex_);
  // Drained first, so that stabilize works with the updates queued while the accountant was busy.
  MQ_TRY_VOID(apply_deferred_ops());
  MQ_TRY_VOID(accountant_.stabilize(header_stable));
  accountant_.remove_replaced_blobs(stable_lsn());
  return {};
}

StoreResult<void> IoBufs::write_header_over_old(IoBuf& first) {
  // A temporary store never syncs: nothing of it has to survive a crash.
  if (config_->temporary) return {};
  const Bytes header(first.buf->data(), SEG_HEADER_LEN);
  MQ_TRY_VOID(record_len_for(first.lid + SEG_HEADER_LEN));
  if (auto w = parallel_io::pwrite_all(*config_.file, header, first.lid); !w) {
    return store_err(StoreError::io(std::move(w).error()));
  }
  // Read after the write has returned, so any sync with a higher number began later and covers the
  // header. Read earlier, it could let a sync that began before the write finished pass for one
  // that covers it.
  first.header_written_at = syncs_begun_.load();
  return {};
}

StoreResult<void> IoBufs::record_len_for(LogOffset end) {
  if (!len_recorder_ || end <= recorded_len_.load()) return {};
  std::lock_guard lock(record_mutex_);
  // Another thread may have raised the length while this one waited for the mutex.
  if (end <= recorded_len_.load()) return {};
  // A record costs a few syncs: a log that keeps growing the file records
  // ahead, an eighth of the length on record at a time (one slot to 64),
  // so that a bulk load takes a few dozen records, not one per slot.
  const uint64_t segment_size = config_->segment_size;
  const uint64_t recorded = recorded_len_.load();
  // Counted in slots: 1 on record gives 0, clamped to 1, so the record grows to 2; 160 gives 20,
  // so an end in slot 161 records 180; 800 gives 100, clamped to 64. When the end lies further
  // ahead than that, the max below takes the end rounded up to a whole slot.
  const uint64_t ahead = std::clamp(recorded / 8 / segment_size, uint64_t{1}, uint64_t{64}) * segment_size;
  const uint64_t len = std::max((end + segment_size - 1) / segment_size * segment_size, recorded + ahead);
  // recorded_len_ moves only after the recorder succeeds; on failure the caller gives up its
  // write.
  MQ_TRY_VOID(len_recorder_(len));
  recorded_len_.store(len);
  return {};
}

StoreResult<void> IoBufs::sync_data() {
  // The number is taken before the sync starts, so writes that finished before then are covered by
  // it. Syncs may complete out of order: if 5 finishes before 4, raise_to keeps 5. A failed one
  // leaves synced_through_ alone.
  const uint64_t generation = syncs_begun_.fetch_add(1) + 1;
  if (auto synced = config_.file->datasync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
  raise_to(synced_through_, generation);
  return {};
}

// Collects finished ranges until they connect to the stable prefix. With 99 stable, marking
// 200-299 only stores the range, since 100 is missing; marking 100-199 then merges with it to
// 100-299 and stable_lsn_ jumps to 299.
void IoBufs::mark_interval(Lsn lsn, uint64_t len) {
  MQ_DEBUG(kLoggerTarget, "mark_interval({}, {})", lsn, len);
  VELLUM_CHECKF(len > 0, "mark_interval called with an empty length at {}", lsn);
  {
    std::lock_guard lock(intervals_mutex_);
    auto& ranges = intervals_.fsynced_ranges;
    const Lsn low = lsn;
    const Lsn high = lsn + static_cast<Lsn>(len) - 1;
    MQ_TRACE(kLoggerTarget, "pushing interval ({}, {}) into fsynced_ranges {}", low, high, ranges_text(ranges));

    // Merging is tried with the lowest range only. Neighbours elsewhere in the list stay separate,
    // and the loop below takes them one after the other.
    if (ranges.empty()) {
      ranges.emplace_back(low, high);
    } else if (ranges.back().first == high + 1) {
      ranges.back().first = low;
    } else if (ranges.back().second + 1 == low) {
      ranges.back().second = high;
    } else {
      ranges.emplace_back(low, high);
    }
    // Keeps the lowest range at the back, where the loop can pop it cheaply.
    if (ranges.size() >= 2) std::sort(ranges.begin(), ranges.end(), std::greater<>());

    Lsn& contiguous = intervals_.contiguous_lsn;
    while (!ranges.empty()) {
      const auto [lowest, highest] = ranges.back();
      VELLUM_CHECK(lowest <= highest, "inverted interval in fsynced_ranges");
      // A range that starts at or below the stable Lsn would mean that the same log bytes were
      // reported twice.
      VELLUM_CHECKF(lowest > contiguous, "somehow, we marked offset {} stable while interval {}-{} had not yet been applied!",
                    contiguous, lowest, highest);
      if (lowest != contiguous + 1) break;
      MQ_DEBUG(kLoggerTarget, "new highest interval: {} - {}", lowest, highest);
      contiguous = highest;
      ranges.pop_back();
    }
    MQ_TRACE(kLoggerTarget, "mark_interval new highest lsn {}", contiguous);
    // Published with the mutex held, so a make_stable thread that has just found its target
    // unstable is already waiting when the notification comes.
    stable_lsn_.exchange(contiguous);
  }
  interval_updated_.notify_all();
}

// The target is read once; messages reserved after that are not waited for.
StoreResult<uint64_t> IoBufs::flush() {
  MQ_TRY_VOID(check_global_error());
  return make_stable(max_reserved_lsn(), false);
}

// Each round either seals the buffer that holds back the target or sleeps until something changes,
// then starts over with the error slot and the current buffer. Progress is measured from `first`,
// so writes by other threads count as well.
StoreResult<uint64_t> IoBufs::make_stable(Lsn target, bool partial) {
  const Lsn first = stable_lsn();
  if (first >= target) return uint64_t{0};

  Lsn stable = first;
  for (;;) {
    MQ_TRY_VOID(check_global_error());
    const auto iobuf = current_iobuf();
    const header::Header h = iobuf->header.load();
    if (header::offset(h) != 0 && !header::is_sealed(h) && iobuf->lsn <= target) {
      // The target is in the buffer still taking claims. When no writer is
      // inside, this thread writes it itself: it is going to wait for that
      // write anyway, and handing it to the IO pool would add two thread
      // wake-ups to every flush. A failed write is stored and woken about
      // exactly as the pool's job does, and the next round returns it.
      MQ_TRY(const std::shared_ptr<IoBuf> owned, seal(iobuf, h, false));
      // None comes back when the word changed or writers are still inside; the next round looks at
      // the current buffer again.
      if (owned) write_or_fail(*owned, kIobufTarget);
      stable = stable_lsn();
      if (stable >= target) break;
      continue;
    }

    std::unique_lock lock(intervals_mutex_);
    // Checked under the mutex that fail takes after storing its error: the error is seen here, or
    // its wake-up reaches the wait below. The lock is dropped first because wake_waiters takes the
    // same mutex.
    if (auto stored = config_.inner.global_error(); !stored) {
      lock.unlock();
      wake_waiters();
      return store_err(std::move(stored).error());
    }
    stable = stable_lsn();
    if (partial) {
      // With 99 stable and 200-299 synced, a partial wait for 250 returns although 100-199 is
      // missing, and the reported advance may be 0.
      const auto& ranges = intervals_.fsynced_ranges;
      const bool in_range = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        return range.first <= target && target < range.second;
      });
      if (intervals_.contiguous_lsn > target || in_range) return static_cast<uint64_t>(stable - first);
    }
    if (stable >= target) {
      MQ_DEBUG(kLoggerTarget, "make_stable({}) returning", target);
      break;
    }
    MQ_TRACE(kLoggerTarget, "waiting on cond var for make_stable({})", target);
    interval_updated_.wait(lock);
  }
  VELLUM_CHECK(stable >= first, "stable_lsn went backwards");
  return static_cast<uint64_t>(stable - first);
}

// ---- accountant bookkeeping

void IoBufs::push_deferred(DeferredSegmentOp* op) {
  // A Treiber push: only the new record is written, so a consumer that
  // detached the list earlier never sees a record change under it.
  op->next = deferred_segment_ops_.load();
  // A failed exchange writes the head it found into op->next, so the record is linked to the
  // newest head on each try.
  while (!deferred_segment_ops_.compare_exchange_weak(op->next, op)) {
  }
}

// Queues even when the accountant is free; the link takes effect when a later write_to_log or
// with_sa drains the stack.
void IoBufs::defer_link(PageId pid, const CacheInfo& cache_info) {
  push_deferred(new DeferredSegmentOp{.kind = DeferredSegmentOp::Kind::Link,
                                      .pid = pid,
                                      .lsn = cache_info.lsn,
                                      .old_infos = {},
                                      .new_info = cache_info});
}

StoreResult<void> IoBufs::with_sa(PageId pid, Lsn lsn, std::span<const CacheInfo> old_cache_infos,
                                  const CacheInfo& new_cache_info) {
  std::unique_lock lock(sa_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The old infos are copied, because the span's memory belongs to the caller and the record is
    // applied after this call has returned.
    push_deferred(new DeferredSegmentOp{.kind = DeferredSegmentOp::Kind::Replace,
                                        .pid = pid,
                                        .lsn = lsn,
                                        .old_infos = {old_cache_infos.begin(), old_cache_infos.end()},
                                        .new_info = new_cache_info});
    return {};
  }
  MQ_TRY_VOID(accountant_.mark_replace(pid, lsn, old_cache_infos, new_cache_info));
  return apply_deferred_ops();
}

// Runs through the stack from the newest record to the oldest. After the first failed mark_replace
// the remaining records are freed without being applied, and that error is returned.
StoreResult<void> IoBufs::apply_deferred_ops() {
  // Once detached, the list belongs to this thread alone.
  std::unique_ptr<DeferredSegmentOp> op(deferred_segment_ops_.exchange(nullptr));
  StoreResult<void> result;
  while (op) {
    if (result) {
      if (op->kind == DeferredSegmentOp::Kind::Link) {
        accountant_.mark_link(op->pid, op->new_info);
      } else {
        result = accountant_.mark_replace(op->pid, op->lsn, op->old_infos, op->new_info);
      }
    }
    // op->next is read before reset deletes the record, and deleting a record does not touch the
    // one it points to.
    op.reset(op->next);
  }
  return result;
}

}  // namespace vellum
