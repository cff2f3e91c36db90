// Finding the valid log at start-up, and LogIter, which walks it.
//
// Segments are reused in any order and a crash can leave the newest ones
// torn, so start-up first reads the header of every segment slot of the
// data file (in parallel on the IO pool) and orders the segments whose
// header checks out by their starting Lsn. From the segment that holds the
// highest position any header declares durable, it walks the contiguous run
// of segments until the first missing segment or the first corrupted
// message: one byte before that position is the tear end. The replay
// iterator (recovery_iter_from) then yields every message from the
// snapshot's segment on, in Lsn order, up to the first corrupted message
// and never one beyond the tear end; snapshot.hpp zeroes what it did not
// reach. What it yields is always a prefix of the log.
//
// Below the tail run every segment was durable whole when a header recorded
// that, so a corrupted message there is damage: the replay stops at it
// rather than go on past a hole. (The write path makes sure a segment
// freed and reused while the store ran never shows its old header beside
// new messages.) A segment missing below the tail run may have been cleaned
// and its slot reused or cut off the file, which leaves nothing to tell it
// from a lost one; the replay goes on with the next segment. A slot whose
// header fails its checksum is looked at closer: an all-zero one is
// unused; when its first message reads, it names the segment the slot
// holds, and the log ends before that segment; otherwise the damage cannot
// be placed, and the start fails with Corruption.
//
// Slots: a file of `len` bytes has len / segment_size slots, plus one when
// the remainder holds at least a whole segment header.
//
// What ends the log, and what fails the open: a torn or corrupted message, a
// missing segment or a header that does not match its place end the walk
// quietly (debug lines). An input/output error never does, nor does a blob
// that a valid message points at but that cannot be read: they are returned,
// so that a transient read error fails the open instead of passing for the
// end of the log (which the replay would then zero). Two segment headers
// with one Lsn are Corruption: the store's own writes never leave them.
//
// A segment is read into memory whole. Where the file ends inside it, the
// missing bytes read as zeros, which decode as a corrupted message: a short
// file is a torn tail like any other.
//
// Log target: vellum::pagecache::iterator.
//
// Thread-safety: start-up runs these on the opening thread; only the header
// scan's reads run on the IO pool. A LogIter belongs to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/log_read.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

// Starting Lsn of a segment -> its file offset.
using SegmentOrdering = std::map<Lsn, LogOffset>;

// One replayed message: what it does to which page, where it lies, and the
// log bytes it takes (header and body).
struct LogEntry {
  LogKind kind;
  PageId pid;
  Lsn lsn;
  DiskPtr pointer;
  uint64_t size;
};

class LogIter {
 public:
  struct SegmentBase {
    std::vector<uint8_t> bytes;  // segment_size bytes; zeros past the file's end
    LogOffset offset;
  };

  // `first_lsn`: where the log is expected to start (the lowest of
  // `segments` when absent).
  LogIter(RunningConfig config, SegmentOrdering segments, std::optional<Lsn> max_lsn,
          std::optional<Lsn> first_lsn = std::nullopt);

  // The next message in Lsn order; nothing at the end of the log: at the
  // first corrupted message, after the last segment, or past max_lsn. A
  // blob message whose blob file is missing is yielded like any other: the
  // page state it leaves is checked against the blob files afterwards. Once
  // it has returned nothing or an error, it is not called again.
  StoreResult<std::optional<LogEntry>> next();

  // No message beyond it is returned.
  std::optional<Lsn> max_lsn() const { return max_lsn_; }
  // Where the next message would be read: after the end, just after the
  // last message consumed. Nothing before the first segment is loaded.
  std::optional<Lsn> cur_lsn() const { return cur_lsn_; }
  // The segment being read when the iteration ended, if any.
  const std::optional<SegmentBase>& segment_base() const { return segment_base_; }
  // The segments not reached.
  const SegmentOrdering& segments() const { return segments_; }
  // Whether a segment was missing between the first expected one and the
  // last one loaded: one cleaned while the store ran, or a lost one.
  bool skipped_segment() const { return skipped_segment_; }

 private:
  // Loads the lowest remaining segment: true when loaded, false at the end
  // of the log.
  StoreResult<bool> load_next_segment();
  // Lets go of the segment being read, keeping its memory for the next.
  void release_segment();

  RunningConfig config_;
  std::optional<Lsn> max_lsn_;
  std::optional<Lsn> cur_lsn_;
  std::optional<SegmentBase> segment_base_;
  std::vector<uint8_t> spare_;
  SegmentOrdering segments_;
  std::optional<Lsn> expected_lsn_;  // of the next segment to load
  bool skipped_segment_ = false;
};

// "{0: 0, 4096: 8192}"
std::string debug_string(const SegmentOrdering& ordering);

namespace recovery {

// One segment slot as the header scan found it.
struct ScannedSlot {
  enum class Kind {
    Segment,  // its header checks out and starts at the minimum Lsn or later
    Ignored,  // a header that checks out below the minimum, or an unused slot
    Damaged,  // a header that fails its checksum in a slot that is in use
  };
  Kind kind;
  LogOffset offset;
  SegmentHeader header;
  // Damaged: the starting Lsn of the segment the slot's first message
  // names, when that message reads whole.
  std::optional<Lsn> named_lsn;
};

struct ScannedHeaders {
  SegmentOrdering ordering;
  // The highest max_stable_lsn of the kept headers, at least `min_lsn`.
  Lsn max_header_stable_lsn;
  // The lowest segment at or above the minimum whose header is damaged:
  // the log ends before it.
  std::optional<Lsn> damaged_from;
  // By slot index, the starting Lsn of the segment the slot holds (below the
  // minimum too, and named by its first message when the header is
  // damaged); none for an unused slot.
  std::vector<std::optional<Lsn>> slots;
};

// The replay of a start, with what the header scan found: whether a replay
// that ended early still gives a prefix of the log depends on it.
struct Replay {
  LogIter iter;
  Lsn max_header_stable_lsn;
  std::vector<std::optional<Lsn>> slots;  // as in ScannedHeaders
};

// Decodes the message at file offset `lid` from `segment`, the bytes of one
// segment in memory whose first byte is at file offset `segment_lid`.
// `expected` is the segment number its messages must carry. `lid` must be
// at least 20 bytes into the segment and outside its red zone. Without
// `keep_body`, an Inline read has an empty body (see log_read::decode).
StoreResult<LogRead> read_message(Bytes segment, LogOffset segment_lid, const StoreConfig& config, LogOffset lid,
                                  SegmentNumber expected, bool keep_body = true);

// The segment header at `lid`, the start of a segment; one that fails its
// checksum is returned with ok false.
StoreResult<SegmentHeader> read_segment_header(fs::File& file, LogOffset lid);

// What slot `index` holds, for a scan from `min_lsn` on.
StoreResult<ScannedSlot> scan_segment_header(const RunningConfig& config, uint64_t index, Lsn min_lsn);

// Reads every slot's header on `pool` and orders the segments at or above
// `min_lsn`. Corruption for two headers with one Lsn, and for a damaged
// header whose segment cannot be told.
StoreResult<ScannedHeaders> scan_segment_headers(const RunningConfig& config, Lsn min_lsn, threadpool::Pool& pool);

// The last position the valid log reaches from the segment holding
// `max_header_stable_lsn` on, or -1 when no segment of that run loads.
StoreResult<Lsn> clean_tail_tears(const RunningConfig& config, Lsn max_header_stable_lsn,
                                  const SegmentOrdering& ordering);

// The replay iterator from the segment holding `stable_lsn` (0 for a store
// without snapshot) up to the tear end, and before any damaged segment.
StoreResult<Replay> recovery_iter_from(const RunningConfig& config, Lsn stable_lsn, threadpool::Pool& pool);

}  // namespace recovery

}  // namespace vellum
