/*
 * Writes log messages into shared in-memory buffers and reads them back by DiskPtr. reserve_inner
 * sizes the message, then claims its bytes with one compare-and-swap on the current buffer's
 * header word, which holds the offset, the writer count and the seal; the winner fills its slot
 * without a lock. The slot is put under a Reservation before serialize_item runs, so that an error
 * still releases it. Log::read first makes the message stable, then reads the blob file directly
 * or hands a window of the data file to log_read::decode.
 */
#include "vellum/pagecache/logger.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "base/log.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::logger";
auto io(IoError e) { return store_err(StoreError::io(std::move(e))); }

// ---- waiting between claim attempts

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// After a lost race or a seal: exponential busy-waiting.
void spin(unsigned& step) {
  // Pauses 1, 2, 4 and so on up to 64 times.
  for (unsigned i = 0; i < (1u << std::min(step, 6u)); ++i) cpu_relax();
  if (step < 7) ++step;
}

// While the buffer is sealed or full of writers: busy-wait, then yield.
void snooze(unsigned& step) {
  // Steps 0 to 6 make 127 pauses in all; from step 7 on the thread yields, since the writers it
  // waits for may need the processor.
  if (step <= 6) {
    for (unsigned i = 0; i < (1u << step); ++i) cpu_relax();
  } else {
    std::this_thread::yield();
  }
  if (step <= 10) ++step;
}

// Some combinations have no message kind, such as a Free or a Skip stored as a blob, and break out
// to the invariant failure. Under Replace the special pages are tested before the general node
// case, which would otherwise take them.
MessageKind choose_kind(PageId pid, LogKind log_kind, bool is_blob) {
  switch (log_kind) {
    case LogKind::Link:
      return is_blob ? MessageKind::BlobLink : MessageKind::InlineLink;
    case LogKind::Skip:
      if (pid == BATCH_MANIFEST_PID && !is_blob) return MessageKind::BatchManifest;
      break;
    case LogKind::Replace:
      if (pid == META_PID) return is_blob ? MessageKind::BlobMeta : MessageKind::InlineMeta;
      if (pid == COUNTER_PID && !is_blob) return MessageKind::Counter;
      return is_blob ? MessageKind::BlobNode : MessageKind::InlineNode;
    case LogKind::Free:
      if (!is_blob) return MessageKind::Free;
      break;
    case LogKind::Corrupted:
      break;
  }
  invariant_failure(fmt::format("unexpected combination of PageId, LogKind, and blob status: ({}, {}, {})", pid,
                                debug_string(log_kind), is_blob),
                    __FILE__, __LINE__);
}

// Fills a reserved slot: the header, then the body, which for a new blob is
// the Lsn of the blob file written (and synced) first.
StoreResult<void> serialize_item(std::span<uint8_t> slot, const MessageHeader& header, bool is_blob, Lsn blob_lsn,
                                 const LogItem& item, const StoreConfig& config) {
  MutBytes out(slot);
  header.serialize_into(out);
  if (is_blob) {
    std::vector<uint8_t> encoded(item.serialized_size());
    MutBytes encoded_out(encoded);
    item.serialize_into(encoded_out);
    MQ_TRY_VOID(blob_io::write_blob(config, header.kind, blob_lsn, encoded));
    LogItem::blob_lsn(blob_lsn).serialize_into(out);
  } else {
    item.serialize_into(out);
  }
  // The slot was claimed at a length computed beforehand. Leftover bytes would mean that
  // serialized_size and serialize_into disagree, and a reader would look for the next message at
  // the wrong place.
  VELLUM_CHECKF(out.empty(), "trying to serialize header {} and item {} but there were buffer leftovers at the end",
                debug_string(header), item.summary());
  return {};
}

}  // namespace

// ---- Log

Log::Shared::~Shared() { iobufs->close(); }

StoreResult<Log> Log::start(RunningConfig config, SegmentAccountant accountant,
                            std::optional<RecoveredPosition> position, std::shared_ptr<threadpool::Pool> pool) {
  // config is not moved like the other arguments, because Shared still takes it below.
  MQ_TRY(auto iobufs, IoBufs::start(config, std::move(accountant), position, std::move(pool)));
  // Built in place: a temporary Shared would close the log as it goes.
  return Log(std::make_shared<Shared>(std::move(iobufs), std::move(config)));
}

StoreResult<Reservation> Log::reserve(LogKind kind, PageId pid, const LogItem& item) {
  return reserve_inner(kind, pid, item, std::nullopt);
}

StoreResult<Reservation> Log::reserve_inner(LogKind log_kind, PageId pid, const LogItem& item,
                                            std::optional<Lsn> blob_rewrite) {
  IoBufs& bufs = iobufs();
  const uint64_t segment_size = config()->segment_size;
  const auto size = static_cast<Lsn>(segment_size);

  const uint64_t item_size = item.serialized_size();
  // The worst-case header counts towards the limit. With 512 KiB segments that limit is 131,072 -
  // 20 = 131,052, so an item of 131,021 bytes plus 32 for the header becomes a blob.
  const bool over_blob_threshold = item_size + MAX_MSG_HEADER_LEN > segment_size / 4 - SEG_HEADER_LEN;
  VELLUM_CHECK(!(over_blob_threshold && blob_rewrite), "a blob rewrite over the blob threshold");
  const bool is_blob = over_blob_threshold || blob_rewrite.has_value();
  const MessageKind kind = choose_kind(pid, log_kind, is_blob);
  const uint64_t body_len = is_blob ? 8 : item_size;
  // Five bytes hold the checksum and the kind. The segment number's size is missing here, because
  // it depends on the buffer the claim lands in and is added on each attempt.
  const uint64_t fixed_len = 5 + serialized_size(body_len) + serialized_size(pid) + body_len;

  MQ_TRY_VOID(bufs.check_global_error());
  MQ_TRY_VOID(bufs.wait_for_room());
  unsigned step = 0;
  bool retry = false;
  std::shared_ptr<IoBuf> iobuf;
  header::Header claimed = 0;
  uint64_t message_len = 0;
  for (;; retry = true) {
    // After a background failure the buffer may never move on, so a waiting thread must look for
    // one on each round or it could spin for good.
    if (retry) MQ_TRY_VOID(bufs.check_global_error());
    iobuf = bufs.current_iobuf();
    const header::Header h = iobuf->header.load();
    if (header::is_sealed(h)) {
      if (!retry) MQ_TRACE(kTarget, "io buffer already sealed, spinning");
      snooze(step);
      continue;
    }

    const auto segment_number = static_cast<SegmentNumber>(iobuf->lsn / size);
    message_len = fixed_len + serialized_size(segment_number);
    MQ_TRACE(kTarget, "reserving buf of len {}", message_len);

    // A claim may not end at 2^24, which the offset field cannot hold.
    const uint64_t limit = std::min(iobuf->capacity, header::kMaxOffset);
    // A message must not start with less than MAX_MSG_HEADER_LEN left either: with 25 bytes left,
    // a 20-byte message is refused although it would fit, since check_position rejects offsets
    // that close to a segment's end. The buffer is then to be sealed as seen in h, and the loop
    // tries again.
    if (header::offset(h) + message_len > limit || iobuf->capacity - header::offset(h) < MAX_MSG_HEADER_LEN) {
      if (!retry) MQ_TRACE(kTarget, "io buffer too full, spinning");
      MQ_TRY_VOID(bufs.maybe_seal_and_write_iobuf(iobuf, h, true));
      spin(step);
      continue;
    }
    VELLUM_CHECK(message_len <= header::kMaxOffset, "a message longer than a segment");

    if (header::n_writers(h) == header::kMaxWriters) {
      if (!retry) MQ_TRACE(kTarget, "spinning because our buffer has {} writers already", header::kMaxWriters);
      snooze(step);
      continue;
    }

    // Offset and writer count change in one step, so the buffer cannot be sealed between taking
    // the bytes and being counted as their writer. If h has offset 100 and the message takes 40
    // bytes, this claim owns bytes 100 to 139 and the next starts at 140.
    const header::Header next = header::incr_writers(header::bump_offset(h, message_len));
    header::Header expected = h;
    if (!iobuf->header.compare_exchange_strong(expected, next)) {
      if (!retry) MQ_TRACE(kTarget, "CAS failed while claiming buffer slot, spinning");
      spin(step);
      continue;
    }
    claimed = h;
    VELLUM_CHECK(header::n_writers(next) != 0 && !header::is_sealed(next), "claimed a slot in a sealed buffer");
    break;
  }

  const uint64_t offset = header::offset(claimed);
  VELLUM_CHECK(iobuf->lid != UINT64_MAX, "claimed a slot in a buffer without a place in the file");
  VELLUM_CHECK(iobuf->base + offset + message_len <= iobuf->buf->size(), "claimed slot beyond the buffer's memory");
  const LogOffset lid = iobuf->lid + offset;
  const Lsn lsn = iobuf->lsn + static_cast<Lsn>(offset);
  MQ_TRACE(kTarget, "reserved {} bytes at lsn {} lid {}", message_len, lsn, lid);
  bufs.raise_max_reserved_lsn(lsn + static_cast<Lsn>(message_len) - 1);

  const MessageHeader header{.crc32 = 0,
                             .kind = kind,
                             .segment_number = static_cast<SegmentNumber>(iobuf->lsn / size),
                             .pid = pid,
                             .len = body_len};
  // A new blob goes by the Lsn of its own message; a rewrite keeps the existing blob's.
  const Lsn blob_lsn = blob_rewrite ? *blob_rewrite : lsn;
  const auto slot = iobuf->bytes(offset, message_len);
  // From here on the slot must leave the buffer whatever happens, or the
  // buffer could never be written: a failure below drops the reservation,
  // which finalizes it as Canceled.
  Reservation reservation(bufs, std::move(iobuf), slot,
                          is_blob ? DiskPtr::blob_at(lid, blob_lsn) : DiskPtr::inline_at(lid), lsn,
                          message_len - body_len, blob_rewrite.has_value());
  // Takes over_blob_threshold, not is_blob: a rewrite's item already is the blob's Lsn, so it goes
  // straight into the slot like an inline body.
  MQ_TRY_VOID(serialize_item(slot, header, over_blob_threshold, blob_lsn, item, config().inner));
  return reservation;
}

StoreResult<LogRead> Log::read(PageId pid, Lsn lsn, const DiskPtr& pointer) const {
  MQ_TRACE(kTarget, "reading log lsn {} ptr {}", lsn, debug_string(pointer));
  VELLUM_CHECK(lsn >= 0, "read of a negative lsn");
  const uint64_t segment_size = config()->segment_size;
  // Derived from the Lsn, not from the file offset: with 524,288-byte segments, Lsn 1,048,676
  // belongs to segment number 2 wherever it lies in the file.
  const auto expected = static_cast<SegmentNumber>(lsn / static_cast<Lsn>(segment_size));

  if (pointer.is_blob()) {
    MQ_TRY_VOID(iobufs().make_stable(pointer.blob_lsn, true));
    MQ_TRY(auto blob, blob_io::read_blob(config().inner, pointer.blob_lsn));
    // The log message itself is not read on this path, hence the zero checksum and lengths.
    MessageHeader header{.crc32 = 0, .kind = blob.first, .segment_number = expected, .pid = pid, .len = 0};
    return LogRead(log_read::Blob{header, std::move(blob.second), pointer.blob_lsn, 0});
  }

  MQ_TRY_VOID(iobufs().make_stable(lsn, true));
  const LogOffset lid = pointer.offset;
  log_read::check_position(segment_size, lid);
  fs::File& file = *config().file;
  log_read::Window window{};
  // Near the end of the file the window is short; the zeros fail the
  // checksum of anything that did not fit.
  if (auto read = parallel_io::pread(file, window, lid); !read) return io(std::move(read).error());
  // Declared outside the lambda, because decode goes on using the returned view after the lambda
  // is done.
  std::vector<uint8_t> body;
  return log_read::decode(config().inner, lid, expected, window,
                          [&](uint64_t header_len, uint64_t len) -> StoreResult<Bytes> {
                            body.resize(len);
                            if (auto r = parallel_io::pread_exact(file, body, lid + header_len); !r) {
                              return io(std::move(r).error());
                            }
                            return Bytes(body);
                          });
}

}  // namespace vellum
