// Log: the page cache's handle for writing and reading log messages.
//
// Writing is two-phase. reserve() claims a slot of the exact message length
// in the current IO buffer without a lock and serializes the message into it
// at once (an item over the blob threshold goes to a blob file and only its
// Lsn into the slot); the Reservation tells the caller the message's Lsn and
// DiskPtr before the message is final. The caller then publishes its page
// change and completes the reservation, or aborts it after a lost race.
// A message is durable once make_stable (or flush) has passed its Lsn.
//
// Items of up to segment_size / 4 - 52 serialized bytes are written inline
// (131,020 with 512 KiB segments); larger ones as blobs.
//
// Reading: read() fetches what a DiskPtr points at, from the data file or a
// blob file, after waiting until it is durable. read_message decodes one
// message of a segment held in memory (recovery), read_segment_header one
// segment header from the file. Readers never trust a message whose length,
// checksum or segment number does not fit: they report it as Corrupted.
// Input/output failures are errors.
//
// The last Log handle to go closes the log: it flushes and syncs what is
// left (unless a background error failed the log).
//
// Log target: vellum::pagecache::logger.
//
// Thread-safety: a Log is a shared handle; any number of threads may
// reserve, read and flush through copies of it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/iobuf.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/pagecache/reservation.hpp"
#include "vellum/pagecache/segment.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

struct Snapshot;

// The outcome of reading one message. `len` is the log bytes the message
// occupies (header and body): the next message starts that far on.
namespace log_read {
struct Inline {  // Free, Counter, InlineMeta, InlineNode or InlineLink
  MessageHeader header;
  std::vector<uint8_t> body;
  uint32_t len;
};
struct Blob {  // BlobMeta, BlobNode or BlobLink, with its blob file's item
  MessageHeader header;
  std::vector<uint8_t> item;
  Lsn blob_lsn;
  uint32_t len;
};
struct Canceled {
  uint32_t len;
};
struct Cap {
  SegmentNumber segment_number;
};
struct Corrupted {};
struct DanglingBlob {  // a blob message whose blob file does not exist
  MessageHeader header;
  Lsn blob_lsn;
  uint32_t len;
};
struct BatchManifest {
  Lsn lsn;
  uint32_t len;
};
}  // namespace log_read

using LogRead = std::variant<log_read::Inline, log_read::Blob, log_read::Canceled, log_read::Cap,
                             log_read::Corrupted, log_read::DanglingBlob, log_read::BatchManifest>;

// Inline(MessageHeader { ... }, [1, 2], 10), Corrupted, Cap(SegmentNumber(3)), ...
std::string debug_string(const LogRead& read);

class Log {
 public:
  // Starts writing where `position` says (at Lsn 0 for a fresh store), with
  // `accountant` rebuilt from recovery (empty for a fresh store). Buffer
  // writes and truncations run on `pool`.
  static StoreResult<Log> start(RunningConfig config, SegmentAccountant accountant,
                                std::optional<RecoveredPosition> position,
                                std::shared_ptr<threadpool::Pool> pool);

  // Starts the log of a recovered store: the accountant rebuilt from
  // `snapshot` (SegmentAccountant::start), writing on at its recovery point
  // (Snapshot::recovery_coords): inside the active segment without a new
  // segment header, else at a fresh segment, else at Lsn 0.
  static StoreResult<Log> start(RunningConfig config, const Snapshot& snapshot,
                                std::shared_ptr<threadpool::Pool> pool);

  // Claims and fills a message slot for `item`, a change of `kind` to page
  // `pid`.
  StoreResult<Reservation> reserve(LogKind kind, PageId pid, const LogItem& item);
  // As reserve; with `blob_rewrite`, logs a Replace that points at that
  // existing blob (the item is LogItem::blob_lsn of it), writing no blob.
  StoreResult<Reservation> reserve_inner(LogKind kind, PageId pid, const LogItem& item,
                                         std::optional<Lsn> blob_rewrite);

  // What `pointer` (a fragment of `pid` written at `lsn`) holds, once it is
  // durable. A blob pointer gives Blob with a header built from the blob
  // file's kind; a missing blob file is an Io NotFound error here.
  StoreResult<LogRead> read(PageId pid, Lsn lsn, const DiskPtr& pointer) const;

  // Waits until everything reserved so far is durable.
  StoreResult<uint64_t> flush() const { return iobufs().flush(); }
  StoreResult<uint64_t> make_stable(Lsn lsn) const { return iobufs().make_stable(lsn, false); }
  // The flusher's periodic seal of the current buffer.
  StoreResult<uint64_t> roll_iobuf() const { return iobufs().roll_iobuf(); }

  // Accountant bookkeeping (with_sa, defer_link), cleaning (to_clean) and
  // positions (stable_lsn, max_reserved_lsn).
  IoBufs& iobufs() const { return *shared_->iobufs; }
  const RunningConfig& config() const { return shared_->config; }

 private:
  struct Shared {
    std::shared_ptr<IoBufs> iobufs;
    RunningConfig config;
    ~Shared();
  };
  explicit Log(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

namespace logger {

// Decodes the message at file offset `lid` from `segment`, the bytes of one
// segment in memory whose first byte is at file offset `segment_lid`.
// `expected` is the segment number its messages must carry. `lid` must be
// at least 20 bytes into the segment and outside its red zone.
StoreResult<LogRead> read_message(Bytes segment, LogOffset segment_lid, const StoreConfig& config, LogOffset lid,
                                  SegmentNumber expected);

// The segment header at `lid`, the start of a segment; one that fails its
// checksum is returned with ok false.
StoreResult<SegmentHeader> read_segment_header(fs::File& file, LogOffset lid);

}  // namespace logger

}  // namespace vellum
