/*
 * Tracks which fixed-size slots of the data file hold live log data, and decides when each may be
 * cleaned, reused or cut off. A slot goes from Free to Active, Inactive, Draining and back to
 * Free. At start-up the recover calls mark the live slots, and finish_recovery then frees the
 * rest. After that next hands out slots, mark_link and mark_replace count bytes and pages, and
 * stabilize deactivates segments once they are durable. segments_ is indexed by offset divided by
 * segment size, while ordering_ maps a segment's base Lsn to its offset; both must agree with
 * free_list_ and tip_.
 */
#include "vellum/pagecache/segment.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "vellum/debug_text.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::segment";

// The first bytes of a free slot that start-up zeroes: one page, which holds
// the segment header and the first message's header.
constexpr uint64_t kBlankedLen = 4096;
static_assert(kBlankedLen >= SEG_HEADER_LEN + 2 * MAX_MSG_HEADER_LEN);

// Hash sets print in a stable order.
std::string sorted(const std::unordered_set<Lsn>& set) {
  std::vector<Lsn> items(set.begin(), set.end());
  std::sort(items.begin(), items.end());
  return fmt::format("{{{}}}", fmt::join(items, ", "));
}

template <class Set>
std::string set_text(const Set& set) {
  return fmt::format("{{{}}}", fmt::join(set, ", "));
}

// The operands are unsigned, so 5 - 6 would wrap to a huge live size and the segment would never
// look empty enough to clean. The check stops the process instead.
uint64_t checked_sub(uint64_t from, uint64_t amount) {
  VELLUM_CHECKF(amount <= from, "segment rss would become negative: {} - {}", from, amount);
  return from - amount;
}

}  // namespace

// ---- Segment

std::string debug_string(const Segment& segment) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Segment::Free>) {
          return fmt::format("Free(Free {{ previous_lsn: {} }})", optional_text(s.previous_lsn));
        } else if constexpr (std::is_same_v<S, Segment::Active>) {
          return fmt::format(
              "Active(Active {{ lsn: {}, rss: {}, deferred_replaced_rss: {}, deferred_replaced_pids: {}, pids: {}, "
              "latest_replacement_lsn: {}, can_free_upon_deactivation: {} }})",
              s.lsn, s.rss, s.deferred_replaced_rss, set_text(s.deferred_replaced_pids), set_text(s.pids),
              s.latest_replacement_lsn, sorted(s.can_free_upon_deactivation));
        } else if constexpr (std::is_same_v<S, Segment::Inactive>) {
          return fmt::format(
              "Inactive(Inactive {{ lsn: {}, rss: {}, pids: {}, max_pids: {}, replaced_pids: {}, "
              "latest_replacement_lsn: {} }})",
              s.lsn, s.rss, set_text(s.pids), s.max_pids, s.replaced_pids, s.latest_replacement_lsn);
        } else {
          return fmt::format(
              "Draining(Draining {{ lsn: {}, max_pids: {}, replaced_pids: {}, latest_replacement_lsn: {} }})", s.lsn,
              s.max_pids, s.replaced_pids, s.latest_replacement_lsn);
        }
      },
      segment.state());
}

// The check rejects Free before the visit; the -1 branch is there because the visitor must return
// a value for every alternative.
Lsn Segment::lsn() const {
  VELLUM_CHECK(!is_free(), "called lsn on Segment::Free");
  return std::visit(
      [](const auto& s) -> Lsn {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Free>) {
          return -1;
        } else {
          return s.lsn;
        }
      },
      state_);
}

// Replaces the whole state, so the new use starts with fresh counters and previous_lsn is gone. A
// caller that needs previous_lsn must read it first, as next does.
void Segment::free_to_active(Lsn lsn) {
  VELLUM_CHECKF(is_free(), "called free_to_active on {}", debug_string(*this));
  MQ_TRACE(kTarget, "setting Segment to Active with new lsn {}", lsn);
  state_ = Active{.lsn = lsn};
}

// Takes the segment's base Lsn, not the message's, so that an entry meant for another use of the
// slot is caught. Fragments add up in rss while the page counts once: fragments of 100 and 50
// bytes of one page give rss 150 and one pid.
void Segment::insert_pid(PageId pid, Lsn lsn, uint64_t size) {
  auto* active = std::get_if<Active>(&state_);
  VELLUM_CHECKF(active != nullptr, "called insert_pid on {}", debug_string(*this));
  VELLUM_CHECKF(active->lsn == lsn, "insert_pid specified lsn {} for pid {} in segment {}", lsn, pid,
                debug_string(*this));
  active->pids.insert(pid);
  active->rss += size;
}

// Applies the replacements that were only noted while the segment was Active. With rss 1000, 300
// bytes deferred, and 2 of 5 pages replaced, the result has rss 700, max_pids 5, replaced_pids 2
// and 3 pids left. Returns the base Lsns of segments whose freeing waited for this one; the caller
// must free them.
std::unordered_set<Lsn> Segment::active_to_inactive(Lsn lsn) {
  auto* active = std::get_if<Active>(&state_);
  VELLUM_CHECKF(active != nullptr && lsn >= active->lsn, "called active_to_inactive on {}", debug_string(*this));
  MQ_TRACE(kTarget, "setting Segment with lsn {} to Inactive", active->lsn);

  Inactive inactive{.lsn = active->lsn,
                    .rss = checked_sub(active->rss, active->deferred_replaced_rss),
                    .pids = std::move(active->pids),
                    .max_pids = 0,
                    .replaced_pids = active->deferred_replaced_pids.size(),
                    .latest_replacement_lsn = active->latest_replacement_lsn};
  // Taken before the replaced pages are erased: replaced_pids already counts them, and the segment
  // is empty only when the two numbers meet.
  inactive.max_pids = inactive.pids.size();
  for (const PageId pid : active->deferred_replaced_pids) inactive.pids.erase(pid);
  // Moved out before state_ is assigned, which destroys the Active value that `active` points to.
  auto can_free = std::move(active->can_free_upon_deactivation);
  state_ = std::move(inactive);
  return can_free;
}

// Hands the pages still live here to the caller, for the cleaner. Draining keeps neither them nor
// rss; from now on the segment's progress is measured by replaced_pids against max_pids alone.
PidSet Segment::inactive_to_draining(Lsn lsn) {
  auto* inactive = std::get_if<Inactive>(&state_);
  VELLUM_CHECKF(inactive != nullptr && lsn >= inactive->lsn, "called inactive_to_draining on {}",
                debug_string(*this));
  MQ_TRACE(kTarget, "setting Segment with lsn {} to Draining", inactive->lsn);
  auto pids = std::move(inactive->pids);
  state_ = Draining{.lsn = inactive->lsn,
                    .max_pids = inactive->max_pids,
                    .replaced_pids = inactive->replaced_pids,
                    .latest_replacement_lsn = inactive->latest_replacement_lsn};
  return pids;
}

// Keeps the old base Lsn as previous_lsn. free_segment needs it to drop the entry in ordering_,
// and next takes its presence as the sign of an old header in the slot.
void Segment::draining_to_free(Lsn lsn) {
  auto* draining = std::get_if<Draining>(&state_);
  VELLUM_CHECKF(draining != nullptr && lsn >= draining->lsn, "called draining_to_free on {}", debug_string(*this));
  MQ_TRACE(kTarget, "setting Segment with lsn {} to Free", draining->lsn);
  state_ = Free{.previous_lsn = draining->lsn};
}

// Takes `sz` bytes of the page's old fragments out of the account. replacement_lsn is the base Lsn
// of the segment the replacement went into, hence the comparison with lsn(). Call it once per page
// and segment for each replacement, with the fragments' sizes summed, because the Inactive and
// Draining branches count one page per call.
void Segment::remove_pid(PageId pid, Lsn replacement_lsn, uint64_t sz) {
  VELLUM_CHECKF(!is_free(), "called remove pid {} on Segment::Free", pid);
  VELLUM_CHECKF(lsn() <= replacement_lsn, "remove_pid of pid {} replaced at lsn {} from a later segment {}", pid,
                replacement_lsn, debug_string(*this));
  // The segment the replacement went into keeps the page: only its old bytes
  // are garbage.
  const bool same_segment = lsn() == replacement_lsn;
  if (auto* active = std::get_if<Active>(&state_)) {
    // Only noted here and applied by active_to_inactive. Being a set, it counts a page once even
    // if the page is replaced, linked here again and replaced again.
    if (!same_segment) active->deferred_replaced_pids.insert(pid);
    active->deferred_replaced_rss += sz;
    active->latest_replacement_lsn = std::max(active->latest_replacement_lsn, replacement_lsn);
  } else if (auto* inactive = std::get_if<Inactive>(&state_)) {
    if (!same_segment) {
      inactive->pids.erase(pid);
      inactive->replaced_pids += 1;
    }
    inactive->rss = checked_sub(inactive->rss, sz);
    inactive->latest_replacement_lsn = std::max(inactive->latest_replacement_lsn, replacement_lsn);
  } else if (auto* draining = std::get_if<Draining>(&state_)) {
    // The bytes are ignored because Draining has no rss. The page is not taken out of the
    // cleaner's queue either.
    if (!same_segment) draining->replaced_pids += 1;
    draining->latest_replacement_lsn = std::max(draining->latest_replacement_lsn, replacement_lsn);
  }
}

// Called on the Active segment that holds the replacements, with the base Lsn of the segment they
// emptied. active_to_inactive gives the Lsn back once this segment is durable.
void Segment::defer_free_lsn(Lsn lsn) {
  auto* active = std::get_if<Active>(&state_);
  VELLUM_CHECKF(active != nullptr, "called defer_free_lsn on segment {}", debug_string(*this));
  active->can_free_upon_deactivation.insert(lsn);
}

// Returns true if it had to write, so that callers can sync once after several slots, and only
// when needed; it does not sync by itself. Only the start of the slot is read and zeroed: 4096
// bytes, or the whole segment if that is smaller. A slot wholly past the end of the file gives
// zero bytes, counts as blank and is not written, so the file does not grow.
StoreResult<bool> blank_slot(const RunningConfig& config, LogOffset offset) {
  std::array<uint8_t, kBlankedLen> start{};
  const auto len = static_cast<ptrdiff_t>(std::min<uint64_t>(config->segment_size, kBlankedLen));
  auto read = parallel_io::pread(*config.file, std::span(start).first(len), offset);
  if (!read) return store_err(StoreError::io(std::move(read).error()));
  // Past the file's end reads as zeros too.
  if (std::all_of(start.begin(), start.begin() + static_cast<ptrdiff_t>(*read), [](uint8_t b) { return b == 0; })) {
    return false;
  }
  start.fill(0);
  if (auto zeroed = parallel_io::pwrite_all(*config.file, std::span(start).first(len), offset); !zeroed) {
    return store_err(StoreError::io(std::move(zeroed).error()));
  }
  return true;
}

// ---- SegmentAccountant

// Serialises the truncation jobs. A job never lengthens the file past a
// shorter length already applied, so jobs that the pool runs out of order
// still leave the file at the shortest length asked for. `next` clears
// `shortest` when it grows the file again, when no job is in flight.
struct SegmentAccountant::Truncations {
  std::mutex mutex;
  // Length of the shortest cut applied since the file last grew. Empty means that the next cut
  // applies whatever its length.
  std::optional<uint64_t> shortest;
};

// The truncation jobs share truncations_ and the file handle and hold no pointer to the
// accountant, so it can be moved while jobs are queued.
SegmentAccountant::SegmentAccountant(RunningConfig config, std::shared_ptr<ToClean> to_clean,
                                     std::shared_ptr<threadpool::Pool> pool)
    : config_(std::move(config)),
      to_clean_(std::move(to_clean)),
      pool_(std::move(pool)),
      truncations_(std::make_shared<Truncations>()) {}

// Makes one Free entry per slot of the file and nothing more. The result is usable only after the
// live slots are marked by recover and recover_active, and finish_recovery has set tip_, the free
// list and ordering_.
StoreResult<SegmentAccountant> SegmentAccountant::for_file(RunningConfig config, std::shared_ptr<ToClean> to_clean,
                                                          std::shared_ptr<threadpool::Pool> pool) {
  SegmentAccountant sa(std::move(config), std::move(to_clean), std::move(pool));
  auto len = sa.config_.file->size();
  if (!len) return store_err(StoreError::io(std::move(len).error()));
  // Rounds up, so a partly written last segment has an entry too: with 65536-byte segments a file
  // of 100000 bytes gives 2.
  sa.segments_.resize((*len + sa.segment_size() - 1) / sa.segment_size());
  return sa;
}

// Marks the slot the log writes on in as Active even if no live fragment lies there. It must run
// before finish_recovery, which would otherwise put the slot on the free list and blank it.
StoreResult<void> SegmentAccountant::recover_active(LogOffset active, Lsn stable) {
  const uint64_t size = segment_size();
  const size_t index = active / size;
  // The log may have moved on to a segment it had not written yet.
  if (index == segments_.size()) segments_.emplace_back();
  if (index > segments_.size()) {
    MQ_ERROR(kTarget, "failed to properly initialize segments, suspected disk corruption");
    return store_err(StoreError::corruption());
  }
  MQ_TRACE(kTarget, "setting segment for tip_lid {} to stable_lsn {}", active, stable);
  // A slot that recover already made Active keeps its Lsn and pages. Otherwise the base Lsn is
  // `stable` rounded down: with 1000-byte segments, 4300 gives 4000.
  if (segments_[index].is_free()) {
    const Lsn segment_lsn = stable - stable % static_cast<Lsn>(size);
    MQ_TRACE(kTarget, "(snapshot) recovering segment with base lsn {}", segment_lsn);
    segments_[index].free_to_active(segment_lsn);
  }
  return {};
}

// Turns the marked slots into a working accountant. Every slot still Free is treated as garbage,
// so all fragments must have been recovered before this call.
StoreResult<void> SegmentAccountant::finish_recovery() {
  const uint64_t size = segment_size();
  // Set before the loop: free_segment checks offsets against tip_ and lowers it when it cuts the
  // file.
  tip_ = segments_.size() * size;
  MQ_TRACE(kTarget, "raised self.tip to {} during SA initialization", tip_);

  // Free segments join the free list; those that are not cut off the end of
  // the file are blanked, so that no stale header or message start in them
  // can be taken for log data. Nothing is written at or beyond the tip once
  // a cut of that region may be queued.
  bool zeroed_any = false;
  for (size_t index = 0; index < segments_.size(); ++index) {
    if (!segments_[index].is_free()) continue;
    const LogOffset offset = index * size;
    MQ_TRY_VOID(free_segment(offset));
    // free_segment may just have cut this slot off. With 1000-byte segments, slots 1000 to 3000
    // free and no keep_len_ in the way, freeing 3000 lowers tip_ from 4000 to 2000 and leaves 1000
    // as the spare; slot 3000 is then skipped, as a write there could race with the queued cut.
    if (offset >= tip_) continue;
    MQ_TRY(const bool zeroed, blank_slot(config_, offset));
    zeroed_any |= zeroed;
  }
  // A slot handed out again writes its new segment without first replacing
  // the old header; that header must be gone for good by then.
  if (zeroed_any && !config_->temporary) {
    if (auto synced = config_.file->datasync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
  }
  // Waits so that a failed cut fails the start, and so that next can extend the file without
  // waiting. The exchange leaves the member empty even on failure.
  MQ_TRY_VOID(wait_for(std::exchange(pending_truncations_, {})));

  MQ_TRACE(kTarget, "initialized self.segments to [{}]", [&] {
    std::string text;
    for (const Segment& segment : segments_) text += (text.empty() ? "" : ", ") + debug_string(segment);
    return text;
  }());
  // Recovered segments enter as Active, old ones included. stabilize later walks this order and
  // deactivates those that lie below the stable Lsn.
  for (size_t index = 0; index < segments_.size(); ++index) {
    if (!segments_[index].is_free()) ordering_.emplace(segments_[index].lsn(), index * size);
  }
  MQ_TRACE(kTarget, "initialized self.ordering to {}", [&] {
    std::string text;
    for (const auto& [lsn, offset] : ordering_) text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", lsn, offset);
    return "{" + text + "}";
  }());

  if (!free_list_.empty()) {
    VELLUM_CHECKF(*free_list_.rbegin() < tip_, "expected recovered tip {} to be above max item in recovered free list {}",
                  tip_, set_text(free_list_));
  }
  MQ_DEBUG(kTarget, "SA starting with tip {} stable {} free {}", tip_, max_stabilized_lsn_, set_text(free_list_));
  return {};
}

// From here on the file is not cut below its present tip, and next raises keep_len_ with each slot
// it adds. With tip_ and keep_len_ at 4000 and 1000-byte segments, the loop in free_segment finds
// 3000 below keep_len_ and cuts nothing.
void SegmentAccountant::record_len_with(LenRecorder recorder, uint64_t recorded) {
  len_recorder_ = std::move(recorder);
  recorded_len_ = recorded;
  keep_whole_file_ = true;
  keep_len_ = std::max(keep_len_, tip_);
}

// used[i] says whether slot i is still needed; the vector's length sets how much of the file
// stays. With 1000-byte segments, tip_ at 5000 and used = {true, false, true}, the file is cut to
// 3000 bytes and the slot at 1000 is blanked.
StoreResult<void> SegmentAccountant::blank_unused_slots(const std::vector<bool>& used) {
  // A queued cut must not run after the direct set_len below: that call does not update
  // `shortest`, so a job with a greater length would make the file longer again.
  MQ_TRY_VOID(wait_for(std::exchange(pending_truncations_, {})));
  // Slots past the last one used, the log's records ahead included, are
  // given back now rather than by the next start. The accountant's own
  // view stays as it is: bookkeeping still under way may free segments
  // there, and nothing is written after the closing snapshot.
  const uint64_t keep = used.size() * segment_size();
  auto len = config_.file->size();
  if (!len) return store_err(StoreError::io(std::move(len).error()));
  if (*len > keep) {
    if (auto cut = config_.file->set_len(keep); !cut) return store_err(StoreError::io(std::move(cut).error()));
    if (!config_->temporary) {
      if (auto synced = config_.file->sync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
    }
  }
  bool zeroed_any = false;
  for (LogOffset offset = 0; offset < std::min<uint64_t>(tip_, keep); offset += segment_size()) {
    const size_t index = offset / segment_size();
    if (index < used.size() && used[index]) continue;
    MQ_TRY(const bool zeroed, blank_slot(config_, offset));
    zeroed_any |= zeroed;
  }
  if (zeroed_any && !config_->temporary) {
    if (auto synced = config_.file->datasync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
  }
  return {};
}

// Counts one live fragment of the snapshot towards its slot. With 1000-byte segments, Lsn 5230 at
// lid 2230 makes slot 2 Active with base Lsn 5000. A later fragment at lid 2600 with Lsn 3600 has
// base 3000, so it belongs to an earlier use of that slot and is reported as corruption.
StoreResult<void> SegmentAccountant::recover(PageId pid, Lsn lsn, uint64_t size, LogOffset lid) {
  const size_t index = lid / segment_size();
  MQ_TRACE(kTarget, "adding lsn: {} lid: {} sz: {} for pid {} to segment {} during SA recovery", lsn, lid, size, pid,
           index);
  const Lsn segment_lsn = lsn - lsn % static_cast<Lsn>(segment_size());
  if (index >= segments_.size()) {
    MQ_ERROR(kTarget, "fragment of pid {} at lsn {} lies at lid {}, beyond the end of the data file", pid, lsn, lid);
    return store_err(StoreError::corruption(DiskPtr::inline_at(lid)));
  }
  Segment& seg = segments_[index];
  if (seg.is_free()) {
    MQ_TRACE(kTarget, "(snapshot) recovering segment with base lsn {}", segment_lsn);
    seg.free_to_active(segment_lsn);
  } else if (seg.lsn() != segment_lsn) {
    // The snapshot puts fragments of two uses of one slot side by side.
    MQ_ERROR(kTarget, "fragment of pid {} at lsn {} lid {} does not fit segment {}", pid, lsn, lid,
             debug_string(seg));
    return store_err(StoreError::corruption(DiskPtr::inline_at(lid)));
  }
  seg.insert_pid(pid, segment_lsn, size);
  return {};
}

SegmentAccountant::~SegmentAccountant() = default;
SegmentAccountant::SegmentAccountant(SegmentAccountant&&) noexcept = default;

// Grows the table with Free entries when a slot past its end is asked for, as next does after
// raising tip_. Growth can move the entries, so a reference from an earlier call must not be used
// after a call with a larger index.
Segment& SegmentAccountant::segment(size_t index) {
  if (index >= segments_.size()) segments_.resize(index + 1);
  return segments_[index];
}

// Claims a slot for the segment starting at `lsn` and makes it Active. `held` must be the locked
// accountant mutex. It may be released while waiting for cuts, so the caller must not count on
// accountant state it read before the call.
StoreResult<NextSegment> SegmentAccountant::next(Lsn lsn, std::unique_lock<std::mutex>& held) {
  const auto size = static_cast<Lsn>(segment_size());
  VELLUM_CHECK(lsn % size == 0, "unaligned Lsn provided to next!");
  MQ_TRACE(kTarget, "evaluating free list {} in SA::next", set_text(free_list_));

  LogOffset offset = 0;
  bool over_old_header = false;
  for (;;) {
    if (!free_list_.empty()) {
      // The lowest slot goes first, which leaves the high ones free to be cut off the end of the
      // file.
      offset = *free_list_.begin();
      free_list_.erase(free_list_.begin());
      // Slots freed at start-up were zero-filled; one freed since holds the
      // header of its last use.
      over_old_header = std::get<Segment::Free>(segment(offset / segment_size()).state()).previous_lsn.has_value();
      break;
    }
    if (pending_truncations_.empty()) {
      offset = tip_;
      MQ_TRACE(kTarget, "advancing file tip from {} to {}", tip_, tip_ + segment_size());
      tip_ += segment_size();
      {
        std::lock_guard lock(truncations_->mutex);
        // The file grows again, so an older cut no longer says anything about its length. If a cut
        // to 3000 stayed recorded while tip_ rose to 5000, a later cut to 4000 would be skipped as
        // already done.
        truncations_->shortest.reset();
      }
      if (keep_whole_file_) keep_len_ = tip_;
      break;
    }
    // The segment at `tip` must not be written while a cut of that region is
    // in flight. Wait for the cuts without the accountant's mutex: the IO
    // threads that run them may all be busy with buffer writes waiting for
    // it. Meanwhile other calls may free a segment or queue new cuts, so
    // decide again afterwards.
    auto pending = std::exchange(pending_truncations_, {});
    held.unlock();
    auto waited = wait_for(std::move(pending));
    held.lock();
    // The mutex is held again on this path too, and no slot has been claimed yet.
    if (!waited) return store_err(std::move(waited).error());
  }

  segment(offset / segment_size()).free_to_active(lsn);
  ordering_.emplace(lsn, offset);
  MQ_DEBUG(kTarget, "segment accountant returning offset: {} for lsn {} on deck: {}", offset, lsn,
           set_text(free_list_));
  // The log takes one segment per segment of Lsn, while offsets grow only when no free slot can be
  // reused, so a slot's offset cannot get ahead of the Lsn.
  VELLUM_CHECKF(lsn >= static_cast<Lsn>(offset), "lsn {} should always be greater than or equal to lid {}", lsn,
                offset);
  return NextSegment{offset, over_old_header};
}

// Waits in order of length and stops at the first failed cut. The outer result tells whether the
// job delivered anything, the inner one whether the cut itself worked.
StoreResult<void> SegmentAccountant::wait_for(std::map<LogOffset, OneShot<StoreResult<void>>> truncations) {
  for (auto& [len, shot] : truncations) {
    auto result = std::move(shot).wait();
    VELLUM_CHECK(result.has_value(), "threadpool should not crash");
    if (!*result) {
      MQ_ERROR(kTarget, "failed to shrink file: {}", result->error().debug_string());
      return store_err(std::move(*result).error());
    }
  }
  return {};
}

// Adds a new fragment to the segment it was written to. insert_pid accepts only an Active segment,
// so a message must be accounted for before stabilize deactivates its segment.
void SegmentAccountant::mark_link(PageId pid, const CacheInfo& cache_info) {
  MQ_TRACE(kTarget, "mark_link pid {} at cache info {}", pid, debug_string(cache_info));
  const size_t index = cache_info.pointer.offset / segment_size();
  const Lsn segment_lsn = cache_info.lsn - cache_info.lsn % static_cast<Lsn>(segment_size());
  Segment& seg = segment(index);
  VELLUM_CHECKF(!seg.is_free() && seg.lsn() == segment_lsn,
                "segment somehow got reused by the time a link was marked on it. expected lsn: {} actual: {}",
                segment_lsn, debug_string(seg));
  seg.insert_pid(pid, segment_lsn, cache_info.log_size);
}

// Counts the page's new state and removes its old fragments from their segments, each of which may
// become ready for cleaning or freeing as a result. old_cache_infos must describe fragments that
// are already counted, or the byte subtraction stops the process.
StoreResult<void> SegmentAccountant::mark_replace(PageId pid, Lsn lsn, std::span<const CacheInfo> old_cache_infos,
                                                  const CacheInfo& new_cache_info) {
  mark_link(pid, new_cache_info);
  MQ_TRACE(kTarget, "mark_replace pid {} from cache infos {} to cache info {} with lsn {}", pid,
           old_cache_infos.size(), debug_string(new_cache_info), lsn);
  // Rounded down to a segment base because remove_pid compares it with segment Lsns and
  // possibly_clean_or_free_segment looks it up in ordering_.
  const Lsn replacement_lsn = lsn - lsn % static_cast<Lsn>(segment_size());

  // Old blobs become garbage once the replacement is durable, except the one
  // the new state still points at (a page moved by cleaning keeps its blob).
  const DiskPtr& kept = new_cache_info.pointer;
  // The Lsn of the replacement's last byte: a message at 4000 of 200 bytes is durable once the
  // stable Lsn reaches 4199.
  const Lsn durable_at = new_cache_info.lsn + static_cast<Lsn>(new_cache_info.log_size) - 1;
  for (const CacheInfo& old : old_cache_infos) {
    if (!old.pointer.is_blob()) continue;
    if (kept.is_blob() && kept.blob_lsn == old.pointer.blob_lsn) continue;
    MQ_TRACE(kTarget, "queueing blob removal for {} once lsn {} is durable", old.pointer.blob_lsn, durable_at);
    replaced_blobs_.emplace(durable_at, old.pointer.blob_lsn);
  }

  // A page has a few fragments (at most 11), in a few segments: a short
  // list beats a hash map, which would allocate on every call.
  std::vector<std::pair<size_t, uint64_t>> bytes_per_segment;
  bytes_per_segment.reserve(old_cache_infos.size());
  // Sums the old bytes per slot so that remove_pid runs once for each. A page with fragments of
  // 100 and 40 bytes in slot 2 is one page in max_pids there; two calls would add two to
  // replaced_pids and the segment could look empty too early.
  for (const CacheInfo& old : old_cache_infos) {
    const size_t index = old.pointer.offset / segment_size();
    auto it = std::find_if(bytes_per_segment.begin(), bytes_per_segment.end(),
                           [&](const auto& entry) { return entry.first == index; });
    if (it == bytes_per_segment.end()) {
      bytes_per_segment.emplace_back(index, old.log_size);
    } else {
      it->second += old.log_size;
    }
  }
  for (const auto& [index, bytes] : bytes_per_segment) {
    MQ_TRACE(kTarget, "removing pid {} at lsn {} from segment {}", pid, lsn, index);
    segment(index).remove_pid(pid, replacement_lsn, bytes);
    MQ_TRY_VOID(possibly_clean_or_free_segment(index, new_cache_info.lsn));
  }
  return {};
}

// Moves an Inactive segment to Draining and queues its live pages under its offset. A page
// replaced after this stays in the queue until clean takes it or the segment is freed, so the
// cleaner can be given a page that has already left.
void SegmentAccountant::send_to_cleaning(size_t index, Lsn lsn) {
  const LogOffset offset = index * segment_size();
  MQ_TRACE(kTarget, "SA inserting {} into to_clean from possibly_clean_or_free_segment", offset);
  auto pids = segment(index).inactive_to_draining(lsn);
  std::lock_guard lock(to_clean_->mutex);
  const bool inserted = to_clean_->segments.emplace(offset, std::move(pids)).second;
  VELLUM_CHECKF(inserted, "segment {} was already queued for cleaning", offset);
}

// Moves the segment on as far as its counters allow; called after its pages were replaced or it
// was deactivated. An Active segment is left alone.
StoreResult<void> SegmentAccountant::possibly_clean_or_free_segment(size_t index, Lsn lsn) {
  VELLUM_CHECK(!segment(index).is_free(), "called lsn on Segment::Free");
  // The division truncates: with 1000-byte segments, rss 509 gives 50 and is cleaned, while 510
  // gives 51 and is kept.
  if (const auto* inactive = std::get_if<Segment::Inactive>(&segment(index).state())) {
    // At most half live (an integer percentage): copy the rest out.
    if (inactive->rss * 100 / segment_size() < 51) send_to_cleaning(index, lsn);
  }

  // Read again because the step above may just have made it Draining. A segment with every page
  // replaced has equal counts at once, so it passes from Inactive to Free in this one call.
  const auto* draining = std::get_if<Segment::Draining>(&segment(index).state());
  if (draining == nullptr || draining->replaced_pids != draining->max_pids) return {};

  // Copied now, as draining_to_free overwrites the state that `draining` points into.
  const Lsn freed_lsn = draining->lsn;
  const Lsn latest = draining->latest_replacement_lsn;
  segment(index).draining_to_free(lsn);

  // Reusable only once the replacements that emptied it are durable.
  if (const auto it = ordering_.find(latest); it != ordering_.end()) {
    Segment& replacing = segment(it->second / segment_size());
    if (replacing.is_active()) {
      MQ_TRACE(kTarget, "deferring free of segment {} in possibly_clean_or_free_segment", index * segment_size());
      // Say segment 3000 was emptied by replacements in segment 7000, which is still Active. 3000
      // becomes Free but stays off the free list, and its entry in ordering_ remains, until
      // stabilize deactivates 7000 and frees it by that Lsn.
      replacing.defer_free_lsn(freed_lsn);
      return {};
    }
  }
  return free_segment(index * segment_size());
}

// Makes a slot that is already Free available to next, and may shorten the file. The queue entry
// goes first, so that clean hands out no more pages of it.
StoreResult<void> SegmentAccountant::free_segment(LogOffset offset) {
  MQ_DEBUG(kTarget, "freeing segment {}", offset);
  MQ_TRACE(kTarget, "free list before free {}", set_text(free_list_));
  {
    std::lock_guard lock(to_clean_->mutex);
    to_clean_->segments.erase(offset);
  }

  VELLUM_CHECKF(offset < tip_, "freed a segment at {} above our current file tip {}, please report this bug!",
                offset, tip_);
  const auto* free = std::get_if<Segment::Free>(&segment(offset / segment_size()).state());
  VELLUM_CHECKF(free != nullptr, "free_segment on a segment that is not Free: {}",
                debug_string(segment(offset / segment_size())));
  VELLUM_CHECK(!free_list_.contains(offset), "double-free of a segment occurred");

  free_list_.insert(offset);
  // Slots found unused at start-up have no previous_lsn and were never in ordering_.
  if (free->previous_lsn) {
    MQ_TRACE(kTarget, "removing segment {} with lsn {} from ordering", offset, *free->previous_lsn);
    ordering_.erase(*free->previous_lsn);
  }

  // Give free segments at the end of the file back, but keep the last free
  // one: the log will want it soon. Never below what the newest snapshot
  // rests on.
  while (tip_ > 0 && free_list_.size() > 1 && free_list_.contains(tip_ - segment_size()) &&
         tip_ - segment_size() >= keep_len_) {
    // With 1000-byte segments and tip_ at 5000, a lone free slot at 4000 stays. Once 3000 is freed
    // as well, the list holds two: 4000 is cut off, tip_ becomes 4000, and 3000 remains as the
    // spare.
    const uint64_t new_len = tip_ - segment_size();
    free_list_.erase(new_len);
    MQ_TRACE(kTarget, "asynchronously truncating file to length {}", new_len);
    VELLUM_CHECK(new_len % segment_size() == 0, "new length must be io-buf-len aligned");
    // Lowered at once, before the cut has run. The entry in pending_truncations_ is what keeps
    // next from extending the file into this region too soon.
    tip_ = new_len;
    VELLUM_CHECK(!free_list_.contains(new_len), "double-free of a segment occurred");

    auto shot = pool_->spawn([file = config_.file, truncations = truncations_, new_len]() -> StoreResult<void> {
      MQ_DEBUG(kTarget, "truncating file to length {}", new_len);
      std::lock_guard lock(truncations->mutex);
      // If the cut to 3000 ran before the one to 4000, the latter finds 3000 here and returns; its
      // set_len would have lengthened the file.
      if (truncations->shortest && *truncations->shortest <= new_len) return {};
      if (auto cut = file->set_len(new_len); !cut) return store_err(StoreError::io(std::move(cut).error()));
      if (auto synced = file->sync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
      // Recorded only after both the cut and the sync worked, so a failed job does not make a
      // later one skip its cut.
      truncations->shortest = new_len;
      return {};
    });
    if (!shot) return store_err(std::move(shot).error());
    // tip_ rises again only when next finds this map empty, so one length cannot be queued twice
    // at the same time.
    const bool inserted = pending_truncations_.emplace(new_len, std::move(shot).value()).second;
    VELLUM_CHECKF(inserted, "somehow segment {} was truncated before the previous truncation completed", new_len);
  }
  return {};
}

// Deactivates the segments that became durable since the last call, then frees or cleans what this
// allows. With 1000-byte segments, stable_lsn 4300 gives 3000, so the segment covering 3000 to
// 3999 is the last one included; 3999 gives only 2000. A call that does not get past the previous
// value does nothing.
StoreResult<void> SegmentAccountant::stabilize(Lsn stable_lsn) {
  const auto size = static_cast<Lsn>(segment_size());
  // The segment just before the one holding stable_lsn: the last one that
  // lies wholly below it.
  const Lsn normalized = size * (stable_lsn / size - 1);
  MQ_TRACE(kTarget, "stabilize({}), normalized: {}, last: {}", stable_lsn, normalized, max_stabilized_lsn_);
  if (normalized <= max_stabilized_lsn_) {
    MQ_TRACE(kTarget, "expected stabilization lsn {} to be greater than the previous value of {}", normalized,
             max_stabilized_lsn_);
    return {};
  }

  // Collected first because free_segment erases entries from ordering_, which could invalidate the
  // iterator. upper_bound leaves out the segments handled by earlier calls.
  std::vector<Lsn> newly_durable;
  for (auto it = ordering_.upper_bound(max_stabilized_lsn_); it != ordering_.end() && it->first <= normalized; ++it) {
    newly_durable.push_back(it->first);
  }
  max_stabilized_lsn_ = normalized;

  for (const Lsn lsn : newly_durable) {
    const LogOffset offset = ordering_.at(lsn);
    const size_t index = offset / segment_size();
    MQ_TRACE(kTarget, "deactivating segment with lid {} lsn {}: {}", offset, lsn, debug_string(segment(index)));
    if (segment(index).is_active()) {
      // The replacements in this segment are durable now, so the segments they emptied can be
      // reused. Their entries are still in ordering_, since free_segment is what removes them.
      for (const Lsn waiting : segment(index).active_to_inactive(lsn)) {
        const LogOffset waiting_offset = ordering_.at(waiting);
        VELLUM_CHECK(waiting_offset != offset, "a segment deferred its own free");
        MQ_TRY_VOID(free_segment(waiting_offset));
      }
    }
    // Needed right after deactivation: the pages replaced while the segment was Active have only
    // now been taken off its counters, and may already leave it half empty or drained.
    MQ_TRY_VOID(possibly_clean_or_free_segment(index, lsn));

    // Under pressure (many Inactive segments, at least half the slots free)
    // clean the highest Inactive segment, however live it is, so that the
    // file can shrink.
    uint64_t free = 0;
    uint64_t inactive = 0;
    std::optional<size_t> highest_inactive;
    for (size_t i = 0; i < segments_.size(); ++i) {
      if (segments_[i].is_free()) ++free;
      if (segments_[i].is_inactive()) {
        ++inactive;
        highest_inactive = i;
      }
    }
    // Takes at least 6 Inactive segments. With 6 of them, 7 free slots give 700 / 14 = 50 and
    // start a cleaning, while 6 give 600 / 13 = 46 and do not.
    if (inactive > 5 && free * 100 / (free + inactive + 1) >= 50) {
      // Passes the segment's own Lsn, the lowest that inactive_to_draining accepts.
      send_to_cleaning(*highest_inactive, segments_[*highest_inactive].lsn());
    }
  }
  return {};
}

// Hands over the blobs whose replacing message is durable. upper_bound includes a message whose
// last byte is exactly stable_lsn, matching the key set by mark_replace. The entries leave the map
// here, so a later call does not queue them again.
void SegmentAccountant::remove_replaced_blobs(Lsn stable_lsn) {
  const auto durable_end = replaced_blobs_.upper_bound(stable_lsn);
  if (durable_end == replaced_blobs_.begin()) return;
  std::vector<Lsn> blobs;
  for (auto it = replaced_blobs_.begin(); it != durable_end; ++it) blobs.push_back(it->second);
  replaced_blobs_.erase(replaced_blobs_.begin(), durable_end);
  MQ_TRACE(kTarget, "removing blobs {} replaced by messages up to stable lsn {}", fmt::join(blobs, ", "), stable_lsn);
  blob_io::remove_blobs_later(config_.inner, std::move(blobs));
}

// Gives the cleaner one page to move and the offset of its segment, taking only the queue's mutex.
// Once a segment's pages are used up, the next call drops its entry and returns nothing even if
// other segments wait, so an empty result does not mean an empty queue. The segment stays Draining
// until its pages are replaced.
std::optional<std::pair<PageId, LogOffset>> SegmentAccountant::clean(ToClean& to_clean) {
  std::lock_guard lock(to_clean.mutex);
  if (to_clean.segments.empty()) return std::nullopt;
  auto first = to_clean.segments.begin();
  if (first->second.empty()) {
    to_clean.segments.erase(first);
    return std::nullopt;
  }
  const PageId pid = *first->second.begin();
  first->second.erase(first->second.begin());
  return std::pair{pid, first->first};
}

}  // namespace vellum
