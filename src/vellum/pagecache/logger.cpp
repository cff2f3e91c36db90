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
#include "vellum/pagecache/snapshot.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::logger";
constexpr size_t kWindow = 128;

using Window = std::array<uint8_t, kWindow>;

auto io(IoError e) { return store_err(StoreError::io(std::move(e))); }
IoError fill_error() { return IoError::custom(IoError::Kind::UnexpectedEof, "failed to fill buffer"); }

// ---- waiting between claim attempts

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// After a lost race or a seal: exponential busy-waiting.
void spin(unsigned& step) {
  for (unsigned i = 0; i < (1u << std::min(step, 6u)); ++i) cpu_relax();
  if (step < 7) ++step;
}

// While the buffer is sealed or full of writers: busy-wait, then yield.
void snooze(unsigned& step) {
  if (step <= 6) {
    for (unsigned i = 0; i < (1u << step); ++i) cpu_relax();
  } else {
    std::this_thread::yield();
  }
  if (step <= 10) ++step;
}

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
  VELLUM_CHECKF(out.empty(), "trying to serialize header {} and item {} but there were buffer leftovers at the end",
                debug_string(header), item.summary());
  return {};
}

Lsn read_lsn(Bytes body) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{body[i]} << (8 * i);
  return static_cast<Lsn>(v);
}

// The checks and outcomes both message readers share, from the header on.
// `window` holds the (up to) 128 bytes at `lid`, zero-padded; `fetch_body`
// gets a body that runs past the window.
template <class FetchBody>
StoreResult<LogRead> decode_message(const StoreConfig& config, LogOffset lid, SegmentNumber expected,
                                    const Window& window, FetchBody fetch_body) {
  const uint64_t segment_size = config->segment_size;
  const LogOffset segment_end = lid - lid % segment_size + segment_size;

  Bytes in(window);
  MQ_TRY(const MessageHeader header, MessageHeader::deserialize(in));
  const uint64_t header_len = kWindow - in.size();
  MQ_TRACE(kTarget, "read message header at lid {}: {}", lid, debug_string(header));

  if (header.len > segment_end - lid - header_len) {
    MQ_TRACE(kTarget, "read a corrupted message with impossibly long length {}", debug_string(header));
    return log_read::Corrupted{};
  }
  if (header.kind == MessageKind::Corrupted) {
    MQ_TRACE(kTarget, "read a corrupted message with Corrupted MessageKind: {}", debug_string(header));
    return log_read::Corrupted{};
  }

  std::vector<uint8_t> body;
  if (header_len + header.len <= kWindow) {
    body.assign(window.begin() + header_len, window.begin() + header_len + header.len);
  } else {
    MQ_TRY(body, fetch_body(header_len, header.len));
  }

  if (calculate_message_crc32(Bytes(window).first(header_len), body) != header.crc32) {
    MQ_TRACE(kTarget, "read a message with a bad checksum with header {}", debug_string(header));
    return log_read::Corrupted{};
  }
  if (header.segment_number != expected) {
    MQ_DEBUG(kTarget, "header {} does not contain expected segment_number {}", debug_string(header), expected);
    return log_read::Corrupted{};
  }

  const auto total = static_cast<uint32_t>(header_len + header.len);
  switch (header.kind) {
    case MessageKind::Canceled:
      MQ_TRACE(kTarget, "read failed of len {}", header.len);
      return log_read::Canceled{total};
    case MessageKind::Cap:
      MQ_TRACE(kTarget, "read pad in segment number {}", header.segment_number);
      return log_read::Cap{header.segment_number};
    case MessageKind::BatchManifest:
      // The checksum matched, but the bytes still come from disk: a wrong
      // length is damage, not a reason to stop.
      if (body.size() != 8) return log_read::Corrupted{};
      return log_read::BatchManifest{read_lsn(body), total};
    case MessageKind::BlobMeta:
    case MessageKind::BlobNode:
    case MessageKind::BlobLink: {
      if (body.size() != 8) return log_read::Corrupted{};
      const Lsn blob_lsn = read_lsn(body);
      auto blob = blob_io::read_blob(config, blob_lsn);
      if (!blob) {
        if (blob.error().is_io() && blob.error().io_error().kind() == IoError::Kind::NotFound) {
          MQ_DEBUG(kTarget, "underlying blob file not found for blob {} in segment number {}", blob_lsn,
                   header.segment_number);
          return log_read::DanglingBlob{header, blob_lsn, total};
        }
        MQ_DEBUG(kTarget, "failed to read blob: {}", blob.error().debug_string());
        return store_err(std::move(blob).error());
      }
      if (blob->first != header.kind) return log_read::Corrupted{};
      MQ_TRACE(kTarget, "read a successful blob message for blob {} in segment number {}", blob_lsn,
               header.segment_number);
      return log_read::Blob{header, std::move(blob->second), blob_lsn, total};
    }
    default:
      MQ_TRACE(kTarget, "read a successful inline message");
      return log_read::Inline{header, std::move(body), total};
  }
}

void check_message_position(uint64_t segment_size, LogOffset lid) {
  const LogOffset segment_start = lid - lid % segment_size;
  MQ_TRACE(kTarget, "reading message from segment: {} at lid: {}", segment_start, lid);
  VELLUM_CHECK(lid >= segment_start + SEG_HEADER_LEN, "tried to read a message from a segment header");
  VELLUM_CHECK(segment_start + segment_size - lid >= MAX_MSG_HEADER_LEN, "tried to read a message from the red zone");
}

std::string header_text(const MessageHeader& h) { return debug_string(h); }

}  // namespace

std::string debug_string(const LogRead& read) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, log_read::Inline>) {
          return fmt::format("Inline({}, [{}], {})", header_text(r.header), fmt::join(r.body, ", "), r.len);
        } else if constexpr (std::is_same_v<T, log_read::Blob>) {
          return fmt::format("Blob({}, [{}], {}, {})", header_text(r.header), fmt::join(r.item, ", "), r.blob_lsn,
                             r.len);
        } else if constexpr (std::is_same_v<T, log_read::Canceled>) {
          return fmt::format("Canceled({})", r.len);
        } else if constexpr (std::is_same_v<T, log_read::Cap>) {
          return fmt::format("Cap(SegmentNumber({}))", r.segment_number);
        } else if constexpr (std::is_same_v<T, log_read::Corrupted>) {
          return "Corrupted";
        } else if constexpr (std::is_same_v<T, log_read::DanglingBlob>) {
          return fmt::format("DanglingBlob({}, {}, {})", header_text(r.header), r.blob_lsn, r.len);
        } else {
          return fmt::format("BatchManifest({}, {})", r.lsn, r.len);
        }
      },
      read);
}

// ---- Log

Log::Shared::~Shared() { iobufs->close(); }

StoreResult<Log> Log::start(RunningConfig config, SegmentAccountant accountant,
                            std::optional<RecoveredPosition> position, std::shared_ptr<threadpool::Pool> pool) {
  MQ_TRY(auto iobufs, IoBufs::start(config, std::move(accountant), position, std::move(pool)));
  // Built in place: a temporary Shared would close the log as it goes.
  return Log(std::make_shared<Shared>(std::move(iobufs), std::move(config)));
}

StoreResult<Log> Log::start(RunningConfig config, const Snapshot& snapshot, std::shared_ptr<threadpool::Pool> pool) {
  std::optional<RecoveredPosition> position;
  const auto [lid, lsn] = snapshot.recovery_coords(config->segment_size);
  if (lid && *lid > static_cast<LogOffset>(*lsn)) {
    // The log never writes an Lsn at a file offset beyond it.
    MQ_ERROR(kTarget, "recovered lsn {} lies below its file offset {}", *lsn, *lid);
    return store_err(StoreError::corruption(DiskPtr::inline_at(*lid)));
  }
  if (lsn) position = RecoveredPosition{*lsn, lid};
  MQ_TRY(SegmentAccountant accountant,
         SegmentAccountant::start(config, snapshot, std::make_shared<ToClean>(), pool));
  return start(std::move(config), std::move(accountant), position, std::move(pool));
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
  const bool over_blob_threshold = item_size + MAX_MSG_HEADER_LEN > segment_size / 4 - SEG_HEADER_LEN;
  VELLUM_CHECK(!(over_blob_threshold && blob_rewrite), "a blob rewrite over the blob threshold");
  const bool is_blob = over_blob_threshold || blob_rewrite.has_value();
  const MessageKind kind = choose_kind(pid, log_kind, is_blob);
  const uint64_t body_len = is_blob ? 8 : item_size;
  const uint64_t fixed_len = 5 + serialized_size(body_len) + serialized_size(pid) + body_len;

  MQ_TRY_VOID(bufs.check_global_error());
  MQ_TRY_VOID(bufs.wait_for_room());
  unsigned step = 0;
  bool retry = false;
  std::shared_ptr<IoBuf> iobuf;
  header::Header claimed = 0;
  uint64_t message_len = 0;
  for (;; retry = true) {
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
  const Lsn blob_lsn = blob_rewrite ? *blob_rewrite : lsn;
  const auto slot = iobuf->bytes(offset, message_len);
  // From here on the slot must leave the buffer whatever happens, or the
  // buffer could never be written: a failure below drops the reservation,
  // which finalizes it as Canceled.
  Reservation reservation(bufs, std::move(iobuf), slot,
                          is_blob ? DiskPtr::blob_at(lid, blob_lsn) : DiskPtr::inline_at(lid), lsn,
                          message_len - body_len, blob_rewrite.has_value());
  MQ_TRY_VOID(serialize_item(slot, header, over_blob_threshold, blob_lsn, item, config().inner));
  return reservation;
}

StoreResult<LogRead> Log::read(PageId pid, Lsn lsn, const DiskPtr& pointer) const {
  MQ_TRACE(kTarget, "reading log lsn {} ptr {}", lsn, debug_string(pointer));
  VELLUM_CHECK(lsn >= 0, "read of a negative lsn");
  const uint64_t segment_size = config()->segment_size;
  const auto expected = static_cast<SegmentNumber>(lsn / static_cast<Lsn>(segment_size));

  if (pointer.is_blob()) {
    MQ_TRY_VOID(iobufs().make_stable(pointer.blob_lsn, true));
    MQ_TRY(auto blob, blob_io::read_blob(config().inner, pointer.blob_lsn));
    MessageHeader header{.crc32 = 0, .kind = blob.first, .segment_number = expected, .pid = pid, .len = 0};
    return LogRead(log_read::Blob{header, std::move(blob.second), pointer.blob_lsn, 0});
  }

  MQ_TRY_VOID(iobufs().make_stable(lsn, true));
  const LogOffset lid = pointer.offset;
  check_message_position(segment_size, lid);
  fs::File& file = *config().file;
  Window window{};
  // Near the end of the file the window is short; the zeros fail the
  // checksum of anything that did not fit.
  if (auto read = parallel_io::pread(file, window, lid); !read) return io(std::move(read).error());
  return decode_message(config().inner, lid, expected, window,
                        [&](uint64_t header_len, uint64_t len) -> StoreResult<std::vector<uint8_t>> {
                          std::vector<uint8_t> body(len);
                          if (auto r = parallel_io::pread_exact(file, body, lid + header_len); !r) {
                            return io(std::move(r).error());
                          }
                          return body;
                        });
}

// ---- recovery readers

namespace logger {

StoreResult<LogRead> read_message(Bytes segment, LogOffset segment_lid, const StoreConfig& config, LogOffset lid,
                                  SegmentNumber expected) {
  check_message_position(config->segment_size, lid);
  if (lid < segment_lid || lid - segment_lid >= segment.size()) return io(fill_error());
  const Bytes from_lid = segment.subspan(lid - segment_lid);
  Window window{};
  std::copy_n(from_lid.begin(), std::min(from_lid.size(), kWindow), window.begin());
  return decode_message(config, lid, expected, window,
                        [&](uint64_t header_len, uint64_t len) -> StoreResult<std::vector<uint8_t>> {
                          if (header_len + len > from_lid.size()) return io(fill_error());
                          const auto body = from_lid.subspan(header_len, len);
                          return std::vector<uint8_t>(body.begin(), body.end());
                        });
}

StoreResult<SegmentHeader> read_segment_header(fs::File& file, LogOffset lid) {
  MQ_TRACE(kTarget, "reading segment header at {}", lid);
  std::array<uint8_t, SEG_HEADER_LEN> bytes{};
  if (auto r = parallel_io::pread_exact(file, bytes, lid); !r) return io(std::move(r).error());
  const SegmentHeader header = SegmentHeader::decode(bytes);
  if (!header.ok) {
    const uint32_t stored =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    MQ_DEBUG(kTarget, "segment with lsn {} had computed crc {}, but stored crc {}", header.lsn,
             crc32(Bytes(bytes).subspan(4)), ~stored);
  }
  VELLUM_CHECK(lid <= static_cast<LogOffset>(INT64_MAX), "segment offset beyond the signed range");
  if (header.lsn < static_cast<Lsn>(lid)) {
    MQ_DEBUG(kTarget, "segment had lsn {} but we expected something greater, as the base lid is {}", header.lsn, lid);
  }
  return header;
}

}  // namespace logger

}  // namespace vellum
