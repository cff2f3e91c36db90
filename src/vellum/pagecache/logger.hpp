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
// blob file, after waiting until it is durable, and decodes it
// (log_read.hpp). A recovered store's log is started by recovery
// (recovered_log.hpp), which depends on the log, never the other way.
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
#include <utility>
#include <variant>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/iobuf.hpp"
#include "vellum/pagecache/log_read.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/pagecache/reservation.hpp"
#include "vellum/pagecache/segment.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

class Log {
 public:
  // Starts writing where `position` says (at Lsn 0 for a fresh store), with
  // `accountant` rebuilt from recovery (empty for a fresh store). Buffer
  // writes and truncations run on `pool`.
  static StoreResult<Log> start(RunningConfig config, SegmentAccountant accountant,
                                std::optional<RecoveredPosition> position,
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
    Shared(std::shared_ptr<IoBufs> iobufs, RunningConfig config)
        : iobufs(std::move(iobufs)), config(std::move(config)) {}
    ~Shared();
    std::shared_ptr<IoBufs> iobufs;
    RunningConfig config;
  };
  explicit Log(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vellum
