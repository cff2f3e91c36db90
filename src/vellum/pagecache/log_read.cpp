/*
 * Turns the raw bytes at a log offset into one LogRead outcome, and renders outcomes as text.
 * decode parses the header out of the window, bounds the length by the segment's end, takes the
 * body from the window or through fetch_body, and acts on the remaining kinds only once the
 * checksum and the segment number match. For blob kinds the body is just an Lsn, and the item
 * comes from the blob file it names. Log::read runs check_position on the offset first, since
 * decode takes lid as given.
 */
#include "vellum/pagecache/log_read.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/blob_io.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::logger";

std::string header_text(const MessageHeader& h) { return debug_string(h); }

// Little-endian, as LogItem::serialize_into writes a BlobLsn: 00 01 and six zeros give 256. The
// body must hold 8 bytes, so callers test its size first.
Lsn read_lsn(Bytes body) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{body[i]} << (8 * i);
  return static_cast<Lsn>(v);
}

}  // namespace

namespace log_read {

StoreResult<LogRead> decode(const StoreConfig& config, LogOffset lid, SegmentNumber expected, const Window& window,
                            const FetchBody& fetch_body, bool keep_body) {
  const uint64_t segment_size = config->segment_size;
  const LogOffset segment_end = lid - lid % segment_size + segment_size;

  Bytes in(window);
  MQ_TRY(const MessageHeader header, MessageHeader::deserialize(in));
  // deserialize moves in past the header, so what the window has lost is the header's length,
  // which varies with its values.
  const uint64_t header_len = kWindow - in.size();
  MQ_TRACE(kTarget, "read message header at lid {}: {}", lid, debug_string(header));

  // The length is unproven until the checksum passes, so it is bounded before fetch_body is asked
  // for that many bytes. A message 100 bytes before the segment's end with a 12-byte header can
  // hold a body of at most 88.
  if (header.len > segment_end - lid - header_len) {
    MQ_TRACE(kTarget, "read a corrupted message with impossibly long length {}", debug_string(header));
    return log_read::Corrupted{};
  }
  if (header.kind == MessageKind::Corrupted) {
    MQ_TRACE(kTarget, "read a corrupted message with Corrupted MessageKind: {}", debug_string(header));
    return log_read::Corrupted{};
  }

  Bytes body;
  // A 12-byte header leaves room for 116 body bytes in the window; a body of 117 is fetched whole,
  // including the part the window already holds.
  if (header_len + header.len <= kWindow) {
    body = Bytes(window).subspan(header_len, header.len);
  } else {
    MQ_TRY(body, fetch_body(header_len, header.len));
  }

  if (calculate_message_crc32(Bytes(window).first(header_len), body) != header.crc32) {
    MQ_TRACE(kTarget, "read a message with a bad checksum with header {}", debug_string(header));
    return log_read::Corrupted{};
  }
  // The checksum has passed, so this is an intact message that belongs to another segment number
  // than the caller expects.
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
      // No length is given, because a Cap's own len can stop short of the segment's end (see
      // pad_segment_end).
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
      // The body is a view of the window or of the fetcher's memory, so a kept one must be copied.
      // Without keep_body it has still been fetched and checksummed.
      return log_read::Inline{header, keep_body ? std::vector<uint8_t>(body.begin(), body.end()) : std::vector<uint8_t>{},
                              total};
  }
}

void check_position(uint64_t segment_size, LogOffset lid) {
  const LogOffset segment_start = lid - lid % segment_size;
  MQ_TRACE(kTarget, "reading message from segment: {} at lid: {}", segment_start, lid);
  VELLUM_CHECK(lid >= segment_start + SEG_HEADER_LEN, "tried to read a message from a segment header");
  // The same margin that reserve_inner keeps at the end of a buffer, where it starts no message.
  VELLUM_CHECK(segment_start + segment_size - lid >= MAX_MSG_HEADER_LEN, "tried to read a message from the red zone");
}

}  // namespace log_read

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
          // Only BatchManifest is left here; a type added to LogRead needs its own branch above.
          return fmt::format("BatchManifest({}, {})", r.lsn, r.len);
        }
      },
      read);
}

}  // namespace vellum
