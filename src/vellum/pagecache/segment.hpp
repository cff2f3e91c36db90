// Segments of the data file and the SegmentAccountant that drives them.
//
// Every segment_size slot of the data file is a Segment in one of four
// states, passed through in this order only:
//
//   Free -> Active -> Inactive -> Draining -> Free
//
//   Active    the log is writing it, or it is written but not yet known
//             durable; replacements of its pages are only noted
//             (deferred_replaced_*) and subtracted when it becomes Inactive
//   Inactive  completely written and durable; live bytes (rss) and live
//             pages (pids) are exact
//   Draining  chosen for cleaning; waits until each of its max_pids pages
//             has been rewritten elsewhere (replaced_pids == max_pids)
//
// The accountant decides where the log writes next (the lowest free offset,
// else the end of the file, `tip`), which segments are so empty that their
// live pages should be copied out (to_clean, shared with the page cache),
// when a segment may be reused (never before the writes that emptied it are
// durable: a free waits for the segment holding the latest replacement to
// become Inactive), when a replaced blob may be deleted (once the message
// that replaced it is durable, whether or not its segment has rolled), and
// when the file can be cut at its end.
//
// The file is never cut shorter than the newest snapshot's required length
// (snapshot.hpp), not even where the segments there are free: a later start
// takes a data file shorter than that for one cut by damage. A free slot
// below it is written again by the log like any other. A store whose log
// records how far it writes (a length recorder, see IoBufs) is not cut at
// all while it runs, only at the next start: every slot the log wrote since
// the snapshot then lies below the length on record.
//
// Truncations run on the IO pool. Running ones are serialised and never make
// the file longer than a shorter length already applied, so whatever order
// the pool runs them in, the file ends at `tip` once all have completed.
// `next` waits for them before it hands out the segment at `tip`, and it
// waits WITHOUT holding the accountant's mutex: the pool threads that would
// run the truncation may be busy with buffer writes that block on that
// mutex.
//
// The accountant is purely in memory and rebuilt at every start.
//
// Log target: vellum::pagecache::segment.
//
// Thread-safety: a SegmentAccountant is single-threaded data; its owner
// (IoBufs) calls it under one mutex, and `next` is told that mutex so it can
// let go of it while it waits. ToClean is the one shared piece, guarded by
// its own mutex: the page cache takes pages to clean from it with
// SegmentAccountant::clean without the accountant.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/oneshot.hpp"
#include "vellum/pagecache/pagetable.hpp"
#include "vellum/pagecache/pid_set.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

// One segment's state and live-data counts.
class Segment {
 public:
  struct Free {
    std::optional<Lsn> previous_lsn;  // the segment LSN of its last use
  };
  struct Active {
    Lsn lsn = 0;
    uint64_t rss = 0;
    uint64_t deferred_replaced_rss = 0;
    PidSet deferred_replaced_pids = {};
    PidSet pids = {};
    Lsn latest_replacement_lsn = 0;
    std::unordered_set<Lsn> can_free_upon_deactivation = {};
  };
  struct Inactive {
    Lsn lsn = 0;
    uint64_t rss = 0;
    PidSet pids = {};
    uint64_t max_pids = 0;
    uint64_t replaced_pids = 0;
    Lsn latest_replacement_lsn = 0;
  };
  struct Draining {
    Lsn lsn = 0;
    uint64_t max_pids = 0;
    uint64_t replaced_pids = 0;
    Lsn latest_replacement_lsn = 0;
  };
  using State = std::variant<Free, Active, Inactive, Draining>;

  Segment() = default;

  const State& state() const { return state_; }
  bool is_free() const { return std::holds_alternative<Free>(state_); }
  bool is_active() const { return std::holds_alternative<Active>(state_); }
  bool is_inactive() const { return std::holds_alternative<Inactive>(state_); }
  bool is_draining() const { return std::holds_alternative<Draining>(state_); }
  // The segment LSN; not for a Free segment.
  Lsn lsn() const;

  // Transitions; each stops the process when the segment is in another state.
  void free_to_active(Lsn lsn);
  void insert_pid(PageId pid, Lsn lsn, uint64_t size);
  // Returns the segments to free now.
  std::unordered_set<Lsn> active_to_inactive(Lsn lsn);
  // Returns the pages to copy out.
  PidSet inactive_to_draining(Lsn lsn);
  void draining_to_free(Lsn lsn);

  // `sz` bytes of `pid` here were replaced by a state written in the segment
  // whose LSN is `replacement_lsn`.
  void remove_pid(PageId pid, Lsn replacement_lsn, uint64_t sz);
  // Frees the segment whose LSN is `lsn` when this one becomes Inactive.
  void defer_free_lsn(Lsn lsn);

 private:
  State state_ = Free{};
};

// Active { lsn: 0, rss: 0, ... } and so on, fields in declared order.
std::string debug_string(const Segment& segment);

// Segments chosen for cleaning, with the pages still to copy out of each.
struct ToClean {
  std::mutex mutex;
  std::map<LogOffset, PidSet> segments;
};

// Where the log writes a new segment.
struct NextSegment {
  LogOffset offset;
  // The slot still holds the valid header of a segment freed while the
  // store ran. Until the new header is durable, a new message landing in
  // the slot would sit beside that old header, where recovery would take
  // the old segment for a damaged one: the new header must reach the disk
  // before anything else of the new segment.
  bool over_old_header;
};

// Zeroes the segment header and the first message header of the slot at
// `offset` unless they read as zeros already (unsynced); true when it wrote.
// A slot so blanked reads as unused at the next start: a stale message
// further in names an earlier segment and never decodes in a later one.
StoreResult<bool> blank_slot(const RunningConfig& config, LogOffset offset);

class SegmentAccountant {
 public:
  // The accountant of an empty data file: no segments, tip 0. Truncations
  // run on `pool`.
  SegmentAccountant(RunningConfig config, std::shared_ptr<ToClean> to_clean, std::shared_ptr<threadpool::Pool> pool);
  // The accountant of a recovered store is built in steps, driven by
  // recovery (recovered_log.hpp): for_file gives one segment slot per
  // segment of the data file, all free; recover_active and recover make the
  // recovery point's segment and every segment holding a recovered fragment
  // Active; finish_recovery frees every other one: its segment header and
  // first message header zeroed (and synced) unless they are zero already,
  // or cut off the end of the file, which is done before it returns.
  // Corruption when the fragments contradict each other or lie beyond the
  // file.
  static StoreResult<SegmentAccountant> for_file(RunningConfig config, std::shared_ptr<ToClean> to_clean,
                                                 std::shared_ptr<threadpool::Pool> pool);
  // The segment at `active` holds the recovery point, `stable`.
  StoreResult<void> recover_active(LogOffset active, Lsn stable);
  // A recovered fragment of `pid`, `size` log bytes written at `lsn`, `lid`.
  StoreResult<void> recover(PageId pid, Lsn lsn, uint64_t size, LogOffset lid);
  StoreResult<void> finish_recovery();
  // The newest snapshot on disk rests on the first `len` bytes of the file:
  // never cut it shorter. Set before finish_recovery.
  void keep_file_len(uint64_t len) { keep_len_ = len; }
  // Records on disk that the data file is at least `len` bytes long; the
  // log calls it before it writes past the length last recorded.
  using LenRecorder = std::function<StoreResult<void>(uint64_t len)>;
  // Hands the log `recorder`, with the length on record now, and keeps
  // the file from being cut from then on. After finish_recovery.
  void record_len_with(LenRecorder recorder, uint64_t recorded);
  // What record_len_with gave, for the log to take; none without it.
  std::pair<LenRecorder, uint64_t> take_len_recorder() { return {std::move(len_recorder_), recorded_len_}; }
  // At close, once a snapshot at the end of the log is durable: cuts the
  // file after the last slot `used` (by slot index) marks, then blanks
  // (blank_slot) and syncs every slot below that it does not mark, after the
  // pending cuts of the file, so that the next start finds its free slots
  // blank already and nothing to cut.
  StoreResult<void> blank_unused_slots(const std::vector<bool>& used);
  ~SegmentAccountant();
  SegmentAccountant(SegmentAccountant&&) noexcept;
  SegmentAccountant& operator=(SegmentAccountant&&) = delete;

  // The log moves to a new segment starting at `lsn`: where to write it,
  // now Active. `held` is the lock on the mutex the caller guards this
  // accountant with; it is released while truncations are waited for and
  // held again on return.
  StoreResult<NextSegment> next(Lsn lsn, std::unique_lock<std::mutex>& held);

  // A new fragment of `pid` was written.
  void mark_link(PageId pid, const CacheInfo& cache_info);
  // `pid` was rewritten as `new_cache_info`, written at `lsn`; its fragments
  // `old_cache_infos` are garbage now, and so are their blobs once the new
  // message is durable.
  StoreResult<void> mark_replace(PageId pid, Lsn lsn, std::span<const CacheInfo> old_cache_infos,
                                 const CacheInfo& new_cache_info);
  // Everything up to `stable_lsn` that a segment header records as durable
  // is: segments wholly below it become Inactive.
  StoreResult<void> stabilize(Lsn stable_lsn);
  // Everything up to `stable_lsn` is durable: the blobs that messages up to
  // there replaced go (once no reader can still be pulling them).
  void remove_replaced_blobs(Lsn stable_lsn);

  // One page to copy out of a segment being cleaned, lowest offset and page
  // first; nothing when there is none (an emptied segment's entry is dropped
  // by the call that finds it empty).
  static std::optional<std::pair<PageId, LogOffset>> clean(ToClean& to_clean);

  // Building blocks of the operations above, also used at start-up.
  StoreResult<void> possibly_clean_or_free_segment(size_t index, Lsn lsn);
  StoreResult<void> free_segment(LogOffset offset);

  // Read access, for start-up and tests.
  const std::vector<Segment>& segments() const { return segments_; }
  const std::set<LogOffset>& free_list() const { return free_list_; }
  LogOffset tip() const { return tip_; }
  const std::map<Lsn, LogOffset>& ordering() const { return ordering_; }
  Lsn max_stabilized_lsn() const { return max_stabilized_lsn_; }
  const std::shared_ptr<ToClean>& to_clean() const { return to_clean_; }

 private:
  struct Truncations;

  Segment& segment(size_t index);
  uint64_t segment_size() const { return config_->segment_size; }
  void send_to_cleaning(size_t index, Lsn lsn);
  StoreResult<void> wait_for(std::map<LogOffset, OneShot<StoreResult<void>>> truncations);

  RunningConfig config_;
  std::shared_ptr<ToClean> to_clean_;
  std::shared_ptr<threadpool::Pool> pool_;
  std::shared_ptr<Truncations> truncations_;
  std::vector<Segment> segments_;
  std::set<LogOffset> free_list_;
  LogOffset tip_ = 0;
  uint64_t keep_len_ = 0;  // the file is never cut shorter
  bool keep_whole_file_ = false;  // keep_len_ follows the tip
  LenRecorder len_recorder_;
  uint64_t recorded_len_ = 0;
  std::map<Lsn, LogOffset> ordering_;
  std::map<LogOffset, OneShot<StoreResult<void>>> pending_truncations_;
  Lsn max_stabilized_lsn_ = -1;
  // Blobs made obsolete, by the last byte of the message that replaced them.
  std::multimap<Lsn, Lsn> replaced_blobs_;
};

}  // namespace vellum
