/*
 * Defines the byte layout of what the log stores: message headers, segment headers, message bodies
 * and the padding at a segment's end. The log claims a slot by computed size before it writes
 * anything, so encoded_len and serialized_size must agree to the byte with the matching
 * serialize_into. Those writers advance the span they are given, which puts a body right behind
 * its header. Damage found while decoding is reported as an error, as the Corrupted kind or as ok
 * being false.
 */
#include "vellum/pagecache/message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/log.hpp"
#include "vellum/invariant.hpp"

namespace vellum {
namespace {

// Flips every bit of an Lsn but the sign bit; applying it twice restores the value. Lsn 0 is
// stored as 0x7FFFFFFFFFFFFFFF, so a zeroed segment header does not read as Lsn 0.
constexpr uint64_t kLsnMask = 0x7FFF'FFFF'FFFF'FFFF;
// Must equal the highest MessageKind value, or message_kind_from would turn a newer kind into
// Corrupted.
constexpr uint8_t kMaxKindByte = 11;

// Least significant byte first, whatever the platform: 0x01020304 becomes 04 03 02 01.
void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{in[i]} << (8 * i);
  return v;
}
uint64_t get_u64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{in[i]} << (8 * i);
  return v;
}

}  // namespace

MessageKind message_kind_from(uint8_t byte) {
  if (byte > kMaxKindByte) {
    MQ_DEBUG("vellum::pagecache", "encountered unexpected message kind byte {}", byte);
    return MessageKind::Corrupted;
  }
  return static_cast<MessageKind>(byte);
}

std::string_view debug_string(MessageKind kind) {
  switch (kind) {
    case MessageKind::Corrupted: return "Corrupted";
    case MessageKind::Canceled: return "Canceled";
    case MessageKind::Cap: return "Cap";
    case MessageKind::BatchManifest: return "BatchManifest";
    case MessageKind::Free: return "Free";
    case MessageKind::Counter: return "Counter";
    case MessageKind::InlineMeta: return "InlineMeta";
    case MessageKind::BlobMeta: return "BlobMeta";
    case MessageKind::InlineNode: return "InlineNode";
    case MessageKind::BlobNode: return "BlobNode";
    case MessageKind::InlineLink: return "InlineLink";
    case MessageKind::BlobLink: return "BlobLink";
  }
  return "Corrupted";
}

bool is_blob(MessageKind kind) {
  return kind == MessageKind::BlobMeta || kind == MessageKind::BlobNode || kind == MessageKind::BlobLink;
}

// Leads back from the stored kind to the one given to choose_kind: BlobMeta, chosen for a Replace
// of META_PID, gives Replace again. Canceled and Cap, which choose_kind never returns, count as
// Skip.
LogKind log_kind_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Corrupted: return LogKind::Corrupted;
    case MessageKind::Canceled:
    case MessageKind::Cap:
    case MessageKind::BatchManifest: return LogKind::Skip;
    case MessageKind::Free: return LogKind::Free;
    case MessageKind::InlineLink:
    case MessageKind::BlobLink: return LogKind::Link;
    case MessageKind::Counter:
    case MessageKind::InlineMeta:
    case MessageKind::BlobMeta:
    case MessageKind::InlineNode:
    case MessageKind::BlobNode: return LogKind::Replace;
  }
  return LogKind::Corrupted;
}

std::string_view debug_string(LogKind kind) {
  switch (kind) {
    case LogKind::Replace: return "Replace";
    case LogKind::Link: return "Link";
    case LogKind::Free: return "Free";
    case LogKind::Skip: return "Skip";
    case LogKind::Corrupted: return "Corrupted";
  }
  return "Corrupted";
}

// Four checksum bytes and one kind byte, then three numbers whose size depends on their value.
// reserve_inner adds up the same sum on its own, so a new field must be counted there too.
uint64_t MessageHeader::encoded_len() const {
  return 5 + serialized_size(len) + serialized_size(segment_number) + serialized_size(pid);
}

void MessageHeader::serialize_into(MutBytes& out) const {
  VELLUM_CHECK(out.size() >= 5, "serialize_into: output buffer too short");
  put_u32(out.data(), crc32);
  out[4] = static_cast<uint8_t>(kind);
  out = out.subspan(5);
  vellum::serialize_into(len, out);
  vellum::serialize_into(segment_number, out);
  vellum::serialize_into(pid, out);
}

std::vector<uint8_t> MessageHeader::serialize() const {
  std::vector<uint8_t> bytes(encoded_len());
  MutBytes out(bytes);
  serialize_into(out);
  return bytes;
}

StoreResult<MessageHeader> MessageHeader::deserialize(Bytes& in) {
  if (in.size() < 5) return store_err(StoreError::corruption());
  // Parsing works on a copy, and in moves only once all fields are read. A failed parse leaves it
  // untouched, and decode takes the header's length from how far it moved.
  Bytes rest = in;
  MessageHeader header;
  header.crc32 = get_u32(rest.data());
  header.kind = message_kind_from(rest[4]);
  rest = rest.subspan(5);
  MQ_TRY(header.len, vellum::deserialize<uint64_t>(rest));
  MQ_TRY(header.segment_number, vellum::deserialize<uint64_t>(rest));
  MQ_TRY(header.pid, vellum::deserialize<uint64_t>(rest));
  in = rest;
  return header;
}

std::string debug_string(const MessageHeader& h) {
  return fmt::format("MessageHeader {{ crc32: {}, kind: {}, segment_number: SegmentNumber({}), pid: {}, len: {} }}",
                     h.crc32, debug_string(h.kind), h.segment_number, h.pid, h.len);
}

std::array<uint8_t, SEG_HEADER_LEN> SegmentHeader::encode(Lsn lsn, Lsn max_stable_lsn) {
  std::array<uint8_t, SEG_HEADER_LEN> bytes{};
  put_u64(bytes.data() + 4, static_cast<uint64_t>(lsn) ^ kLsnMask);
  put_u64(bytes.data() + 12, static_cast<uint64_t>(max_stable_lsn) ^ kLsnMask);
  // Comes last, as it covers the 16 bytes of the two Lsns written above. It is stored
  // complemented, which decode undoes before comparing.
  put_u32(bytes.data(), ~crc32(Bytes(bytes).subspan(4)));
  return bytes;
}

// Both Lsns are filled in even when the checksum fails, so a caller must look at ok before using
// them.
SegmentHeader SegmentHeader::decode(std::span<const uint8_t, SEG_HEADER_LEN> bytes) {
  SegmentHeader header;
  header.lsn = static_cast<Lsn>(get_u64(bytes.data() + 4) ^ kLsnMask);
  header.max_stable_lsn = static_cast<Lsn>(get_u64(bytes.data() + 12) ^ kLsnMask);
  header.ok = ~get_u32(bytes.data()) == crc32(Bytes(bytes).subspan(4));
  return header;
}

std::string debug_string(const SegmentHeader& h) {
  return fmt::format("SegmentHeader {{ lsn: {}, max_stable_lsn: {}, ok: {} }}", h.lsn, h.max_stable_lsn, h.ok);
}

uint64_t LogItem::serialized_size() const {
  return std::visit(
      [](const auto& item) -> uint64_t {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, Counter>) {
          return vellum::serialized_size(item.value);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, BlobLsn>) {
          // Fixed width, unlike a Counter; log_read::decode takes a blob message's body of another
          // size for damage.
          return 8;
        } else {
          return vellum::serialized_size(*item);
        }
      },
      v_);
}

void LogItem::serialize_into(MutBytes& out) const {
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, Counter>) {
          vellum::serialize_into(item.value, out);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, BlobLsn>) {
          VELLUM_CHECK(out.size() >= 8, "serialize_into: output buffer too short");
          // Stored plainly, without kLsnMask, because read_lsn takes the bytes as they are.
          put_u64(out.data(), static_cast<uint64_t>(item.lsn));
          out = out.subspan(8);
        } else {
          vellum::serialize_into(*item, out);
        }
      },
      v_);
}

std::string LogItem::summary() const {
  // Indexed by the active alternative of v_, so the names must keep the variant's order.
  static constexpr std::string_view kNames[] = {"Node", "Link", "Meta", "Counter", "Free", "BlobLsn"};
  return fmt::format("{} ({} bytes)", kNames[v_.index()], serialized_size());
}

void pad_segment_end(std::span<uint8_t> rest, SegmentNumber segment_number) {
  std::fill(rest.begin(), rest.end(), uint8_t{0});
  // With no room for a worst-case header the rest stays zero and gets no Cap. check_position
  // refuses offsets this close to the segment's end.
  if (rest.size() < MAX_MSG_HEADER_LEN) return;
  // The length allows for the longest header, so that any real one fits. With 100 bytes left and a
  // 32-byte maximum, len is 68; a 12-byte header then makes a Cap of 80 bytes, and 20 zeros
  // follow.
  MessageHeader cap{.kind = MessageKind::Cap,
                    .segment_number = segment_number,
                    .pid = CAP_PID,
                    .len = rest.size() - MAX_MSG_HEADER_LEN};
  const uint64_t header_len = cap.encoded_len();
  MutBytes out(rest);
  cap.serialize_into(out);
  // The checksum covers the header and the first `len` zero bytes only; the
  // zeros between len and the segment end are covered by nothing.
  const uint32_t crc = calculate_message_crc32(rest.first(header_len), rest.subspan(header_len, cap.len));
  put_u32(rest.data(), crc);
}

}  // namespace vellum
