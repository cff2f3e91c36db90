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
// snapshot's segment on, never one beyond the tear end; snapshot.hpp
// zeroes what it did not reach.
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

  LogIter(RunningConfig config, SegmentOrdering segments, std::optional<Lsn> max_lsn, bool skip_corrupted_segments);

  // The next message in Lsn order; nothing at the end of the log. Once it
  // has returned nothing or an error, it is not called again.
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
  // The blob messages passed over because their blob file is missing, in
  // Lsn order. The file of a page state that a later one replaced may have
  // gone legitimately; snapshot.hpp checks that every one was replaced.
  struct Dangling {
    PageId pid;
    Lsn lsn;
  };
  const std::vector<Dangling>& dangling() const { return dangling_; }

 private:
  // Loads the lowest remaining segment: true when loaded, false at the end
  // of the log.
  StoreResult<bool> load_next_segment();

  RunningConfig config_;
  std::optional<Lsn> max_lsn_;
  std::optional<Lsn> cur_lsn_;
  std::optional<SegmentBase> segment_base_;
  SegmentOrdering segments_;
  bool skip_corrupted_segments_;
  std::vector<Dangling> dangling_;
};

// "{0: 0, 4096: 8192}"
std::string debug_string(const SegmentOrdering& ordering);

namespace recovery {

struct ScannedHeaders {
  SegmentOrdering ordering;
  // The highest max_stable_lsn of the kept headers, at least `min_lsn`.
  Lsn max_header_stable_lsn;
};

// The header of slot `index`, when it checks out and starts at `min_lsn` or
// later.
StoreResult<std::optional<std::pair<LogOffset, SegmentHeader>>> scan_segment_header(const RunningConfig& config,
                                                                                   uint64_t index, Lsn min_lsn);

// Reads every slot's header on `pool` and orders the segments at or above
// `min_lsn`.
StoreResult<ScannedHeaders> scan_segment_headers(const RunningConfig& config, Lsn min_lsn, threadpool::Pool& pool);

// The last position the valid log reaches from the segment holding
// `max_header_stable_lsn` on, or -1 when no segment of that run loads.
StoreResult<Lsn> clean_tail_tears(const RunningConfig& config, Lsn max_header_stable_lsn,
                                  const SegmentOrdering& ordering);

// The replay iterator from the segment holding `stable_lsn` (0 for a store
// without snapshot) up to the tear end.
StoreResult<LogIter> recovery_iter_from(const RunningConfig& config, Lsn stable_lsn, threadpool::Pool& pool);

}  // namespace recovery

}  // namespace vellum
