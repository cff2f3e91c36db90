// IO buffers: the in-memory tail of the log, claimed by writers without
// locks and written to the data file by the IO pool.
//
// Each segment's memory is one AlignedBuf. An IoBuf is a window of it, from
// `base` to the segment's end, with the atomic header word of header.hpp
// (offset claimed, writers inside, sealed, maxed, salt). Writers claim a
// slot with one compare-and-swap that advances the offset and counts them
// in, fill it, and count themselves out. A sealed buffer takes no more
// claims; the thread whose compare-and-swap seals it while no writer is
// inside, or whose count-out leaves a sealed buffer empty of writers, is the
// one and only thread that owns its write. Sealing installs the next
// buffer at once: after a maxed seal (a claim did not fit) a fresh segment
// from the SegmentAccountant, starting with its segment header; otherwise
// the rest of the same segment, sharing its memory.
//
// The write job (write_to_log) pads a maxed buffer to the segment end, writes
// it at its file offset, syncs, and reports the written Lsn range to
// mark_interval. In a slot that still holds the valid header of a segment
// freed while the store ran, nothing of the new segment is written before
// its own header is durable (buffers finish in any order, and a new message
// beside the old header would pass for damage at the next start): the
// header is written as the log rolls into the slot, and the first write
// into the segment syncs it first, unless a sync begun since did already,
// which is the rule. Buffers finish in any order; `stable_lsn` is the highest
// Lsn below which every byte is written and synced, and make_stable waits
// for it. The job then applies the accountant bookkeeping that writers
// deferred and tells the accountant what has become durable. It runs on the
// IO pool, except for a buffer that make_stable sealed with no writer
// inside: the flushing thread, which waits for that write anyway, runs it
// itself and so spares a flush two thread wake-ups.
//
// How far the log writes is on record (the snapshot's required length, see
// snapshot.hpp): before log bytes go past the length on record, the length
// recorder the accountant hands over raises it past the end of their slot
// (ahead of the log, by an eighth of the length on record), one at a time.
// The first slot needs no record: a cut inside the only slot written is a
// torn tail like any other.
//
// Accountant bookkeeping never makes a writer wait: with_sa tries the
// accountant's mutex and, when it is busy, pushes the update onto a
// lock-free stack that the next holder drains.
//
// Back-pressure: every sealed buffer holds its segment's memory until it is
// written. When kMaxWritesInFlight sealed buffers wait for the disk, a new
// claim waits (wait_for_room) until one is written, so that a slow or
// stalled disk holds writers back instead of letting the log run ahead of it
// without bound. A waiting writer holds no claim, so the buffers it waits
// for can always be written.
//
// Failure: the first background error goes into the store's error slot;
// from then on nothing more is written, and every claim, flush and waiter
// gets a copy of it.
//
// Log targets: vellum::pagecache::iobuf, vellum::pagecache::logger.
//
// Thread-safety: IoBufs is shared by every thread of the store through a
// shared pointer; all its members may be called concurrently. Locks: the
// `intervals` mutex (stable state, current-buffer changes, with the
// condition variable that make_stable waits on) and the accountant's mutex;
// no code holds both at once. The current-buffer pointer is read without a
// lock under an epoch pin; a replaced buffer is released through the epoch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/pagecache/header.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/pagecache/pagetable.hpp"
#include "vellum/pagecache/segment.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

// One segment's memory: zeroed, its first byte aligned to 8,192 bytes.
class AlignedBuf {
 public:
  static constexpr size_t kAlignment = 8192;

  explicit AlignedBuf(uint64_t len);
  ~AlignedBuf();
  AlignedBuf(const AlignedBuf&) = delete;
  AlignedBuf& operator=(const AlignedBuf&) = delete;

  uint8_t* data() const { return data_; }
  uint64_t size() const { return len_; }

 private:
  uint8_t* data_;
  uint64_t len_;
};

// Segment memory that written buffers let go of, kept for the next segments
// already paged in: a fresh block of segment_size bytes costs the sealing
// thread a page fault per page and then zeroing them all over again. Blocks
// come back through their owners' deleter, which holds the pool, so the pool
// outlives the IoBufs whose last buffers the epoch releases late.
//
// Thread-safety: take and the deleters may run on any thread; one mutex
// guards the spare list.
class SpareBufs : public std::enable_shared_from_this<SpareBufs> {
 public:
  // A zeroed block of `len` bytes: a spare one when there is one.
  std::shared_ptr<AlignedBuf> take(uint64_t len);

 private:
  static constexpr size_t kKept = 2;

  void give_back(AlignedBuf* block);

  std::mutex mutex_;
  std::vector<std::unique_ptr<AlignedBuf>> spare_;
};

struct IoBuf {
  // Alone on its cache lines: claims hammer it, the fields below are
  // read-mostly.
  alignas(128) std::atomic<uint64_t> header{0};

  alignas(128) std::shared_ptr<AlignedBuf> buf;
  uint64_t base = 0;      // index in buf of this buffer's first byte
  LogOffset lid = 0;      // file offset of that byte
  Lsn lsn = 0;            // its log position
  uint64_t capacity = 0;  // segment_size - base
  // The max_stable_lsn this buffer put in a segment header, or -1.
  Lsn stored_max_stable_lsn = -1;
  // Only for a segment placed over an old header (NextSegment): the sync
  // generation (IoBufs::sync_data) at which its own header was written,
  // before any claim in it. A write into the segment waits for a sync begun
  // after that.
  std::optional<uint64_t> header_written_at;

  // Bytes [offset, offset + len) of this buffer.
  std::span<uint8_t> bytes(uint64_t offset, uint64_t len) const;
};

// Puts the segment header at the start of a fresh buffer that begins a
// segment, and resets its word to offset 20 with the salt of `old_header`
// advanced.
void store_segment_header(IoBuf& iobuf, header::Header old_header, Lsn lsn, Lsn max_stable_lsn);

// Where a restarted log continues: inside its active segment (whose header
// is on disk already) when `active_lid` is set, else in a new segment
// starting at `lsn`, a segment boundary.
struct RecoveredPosition {
  Lsn lsn;
  std::optional<LogOffset> active_lid;
};

class IoBufs : public std::enable_shared_from_this<IoBufs> {
 public:
  // Sealed buffers waiting for the disk before new claims wait.
  static constexpr uint64_t kMaxWritesInFlight = 8;

  // The write state of a log: at Lsn 0 in the segment the accountant gives
  // for a fresh store (no position), else where recovery left off. Buffer
  // writes and truncations run on `pool`.
  static StoreResult<std::shared_ptr<IoBufs>> start(RunningConfig config, SegmentAccountant accountant,
                                                   std::optional<RecoveredPosition> position,
                                                   std::shared_ptr<threadpool::Pool> pool);
  ~IoBufs();
  IoBufs(const IoBufs&) = delete;
  IoBufs& operator=(const IoBufs&) = delete;

  const RunningConfig& config() const { return config_; }
  // The buffer new claims go to.
  std::shared_ptr<IoBuf> current_iobuf() const;

  // Every byte up to stable_lsn() is written and synced.
  Lsn stable_lsn() const { return stable_lsn_.load(); }
  // The last byte of every message reserved so far.
  Lsn max_reserved_lsn() const { return max_reserved_lsn_.load(); }
  void raise_max_reserved_lsn(Lsn lsn);
  // The highest max_stable_lsn written into a segment header and synced.
  Lsn max_header_stable_lsn() const { return max_header_stable_lsn_->load(); }

  // Blocks until every byte up to `target` is durable, sealing the current
  // buffer when it holds the target. With `partial`, returns as soon as
  // the written range holding `target` is synced, whatever lies below it.
  // Returns how far stable_lsn advanced meanwhile.
  StoreResult<uint64_t> make_stable(Lsn target, bool partial);
  // make_stable(max_reserved_lsn(), false): everything reserved so far. A
  // failed log fails every flush, one with nothing left to write too.
  StoreResult<uint64_t> flush();

  // Seals `iobuf` if its word is still `header`, installs the next buffer
  // and queues the write when no writer is inside. `from_reserve`: a claim
  // did not fit, so the segment is closed (maxed).
  StoreResult<void> maybe_seal_and_write_iobuf(const std::shared_ptr<IoBuf>& iobuf, header::Header header,
                                               bool from_reserve);
  // Seals the current buffer if it holds anything; the bytes it held.
  StoreResult<uint64_t> roll_iobuf();
  // Waits while kMaxWritesInFlight sealed buffers wait for the disk; the
  // stored background error when the log fails meanwhile. For a writer
  // about to claim, holding no other claim.
  StoreResult<void> wait_for_room();
  // Sealed buffers not written yet.
  uint64_t writes_in_flight() const { return writes_in_flight_.load(); }
  // A writer leaves `iobuf`; the last one out of a sealed buffer queues its
  // write.
  StoreResult<void> exit_reservation(const std::shared_ptr<IoBuf>& iobuf);

  // Writes a sealed buffer, syncs, marks its range stable and runs the
  // accountant's bookkeeping. Only the thread that owns the write calls it.
  StoreResult<void> write_to_log(IoBuf& iobuf);
  // Records that [lsn, lsn + len) is written and synced.
  void mark_interval(Lsn lsn, uint64_t len);

  // Tells the accountant that `pid` was replaced by `new_cache_info`, now
  // or, when the accountant is busy, through the deferred stack.
  StoreResult<void> with_sa(PageId pid, Lsn lsn, std::span<const CacheInfo> old_cache_infos,
                            const CacheInfo& new_cache_info);
  // Queues SegmentAccountant::mark_link for the next holder of the
  // accountant; never waits.
  void defer_link(PageId pid, const CacheInfo& cache_info);

  // Segments chosen for cleaning; take pages with SegmentAccountant::clean.
  const std::shared_ptr<ToClean>& to_clean() const { return to_clean_; }

  // Runs `f` on the accountant under its mutex (start-up and tests).
  template <class F>
  auto with_accountant(F&& f) {
    std::lock_guard lock(sa_mutex_);
    return f(accountant_);
  }

  // The stored background error, if any, after waking every waiter so that
  // none sleeps on a failed log.
  StoreResult<void> check_global_error();
  // Puts the store in its failed state (the first error stays) and wakes
  // every waiter, which then returns the stored error.
  void fail(StoreError error);

  // Closing the log: flushes and syncs what is left, unless a background
  // error failed the log. Called once, when the last Log handle goes.
  void close();

 private:
  struct DeferredSegmentOp;
  struct Intervals {
    std::vector<std::pair<Lsn, Lsn>> fsynced_ranges;  // descending; the last is the lowest
    Lsn contiguous_lsn = -1;
  };

  IoBufs(RunningConfig config, SegmentAccountant accountant, std::shared_ptr<threadpool::Pool> pool);

  void wake_waiters();
  void install_iobuf(std::shared_ptr<IoBuf> next);
  // Writes the header of a segment placed over an old one, before any
  // claim in it, and notes when.
  StoreResult<void> write_header_over_old(IoBuf& first);
  // Syncs the data file's data, counting the sync (see syncs_begun_).
  StoreResult<void> sync_data();
  // Records, unless it is on record already, that the file reaches `end`.
  StoreResult<void> record_len_for(LogOffset end);
  // Seals `iobuf` if its word is still `header` and installs the next
  // buffer. The sealed buffer when no writer was inside, so that the caller
  // owns its write; none otherwise (another thread sealed it first, or the
  // last writer out will write it).
  StoreResult<std::shared_ptr<IoBuf>> seal(const std::shared_ptr<IoBuf>& iobuf, header::Header header,
                                           bool from_reserve);
  StoreResult<void> queue_write(std::shared_ptr<IoBuf> iobuf, std::string_view origin);
  // write_to_log; a failure is logged, stored in the error slot and woken
  // about, as nobody may be there to take it.
  void write_or_fail(IoBuf& iobuf, std::string_view origin);
  // Applies the deferred bookkeeping; the accountant's mutex is held.
  StoreResult<void> apply_deferred_ops();
  void push_deferred(DeferredSegmentOp* op);

  const RunningConfig config_;
  const std::shared_ptr<threadpool::Pool> pool_;
  const std::shared_ptr<SpareBufs> spare_bufs_ = std::make_shared<SpareBufs>();

  std::mutex intervals_mutex_;
  std::condition_variable interval_updated_;
  Intervals intervals_;

  std::mutex record_mutex_;  // one record at a time
  SegmentAccountant::LenRecorder len_recorder_;
  std::atomic<uint64_t> recorded_len_{0};

  std::mutex sa_mutex_;
  SegmentAccountant accountant_;
  const std::shared_ptr<ToClean> to_clean_;
  std::atomic<DeferredSegmentOp*> deferred_segment_ops_{nullptr};

  // A boxed shared pointer, so that readers can copy it under an epoch pin
  // while a sealer swaps in the next box.
  std::atomic<std::shared_ptr<IoBuf>*> iobuf_{nullptr};
  std::atomic<Lsn> stable_lsn_{-1};
  std::atomic<Lsn> max_reserved_lsn_{-1};
  // Data syncs by generation: each one begun takes the next number, and
  // synced_through_ is the highest number of one that completed. A write
  // made while syncs_begun_ stood at g is durable once synced_through_ > g.
  std::atomic<uint64_t> syncs_begun_{0};
  std::atomic<uint64_t> synced_through_{0};
  // Drops under the `intervals` mutex, whose condition variable tells the
  // writers waiting for room; rises and is read on the claim path without it.
  std::atomic<uint64_t> writes_in_flight_{0};
  // Shared with the epoch-deferred closures that raise it.
  const std::shared_ptr<std::atomic<Lsn>> max_header_stable_lsn_;
};

}  // namespace vellum
