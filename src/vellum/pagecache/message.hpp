// The log's on-disk format: message headers, the twelve message kinds,
// segment headers and the Cap message that pads the end of a segment.
//
// The data file is cut into segments of segment_size bytes. A segment in use
// starts with a 20-byte segment header and is then filled with messages laid
// end to end, each a variable-length header followed by its body:
//
//   message header  crc32 (4, LE) | kind (1) | len, segment_number, pid (varints)
//   segment header  crc (4, LE) | lsn ^ 0x7FFF..FF (8, LE) | max_stable_lsn ^ 0x7FFF..FF (8, LE)
//
// Both checksums are stored inverted: the message checksum is the CRC-32 of
// the body continued over header bytes 4.. (calculate_message_crc32), the
// segment header's the CRC-32 of its bytes 4..20. With no magic number, a
// zeroed segment header decodes as lsn 0x7FFF..FF with ok false, and zeroed
// space where a message should be decodes as kind Corrupted.
//
// Placement: the first message starts at segment offset SEG_HEADER_LEN; a
// message never crosses the segment end and never starts in the last 31
// bytes (the red zone), so that every message start leaves room for the
// longest header. A closed segment's rest is one Cap message when at least
// MAX_MSG_HEADER_LEN bytes remain, else zeros.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/meta.hpp"
#include "vellum/node.hpp"
#include "vellum/page_id.hpp"
#include "vellum/disk_pointer.hpp"
#include "vellum/serialization.hpp"

namespace vellum {

// A segment's starting Lsn divided by segment_size: one use of a segment
// slot. A reused slot gets a new number, which is how stale messages from
// an earlier use are told apart.
using SegmentNumber = uint64_t;

inline constexpr uint64_t SEG_HEADER_LEN = 20;
// 5 fixed bytes and three varints of at most 9 bytes.
inline constexpr uint64_t MAX_MSG_HEADER_LEN = 32;
// The pid of a Cap message; its 9-byte varint makes a Cap header at least 16
// bytes long.
inline constexpr PageId CAP_PID = UINT64_MAX;

enum class MessageKind : uint8_t {
  Corrupted = 0,  // never written: zeroed space reads as this
  Canceled = 1,   // an aborted reservation; readers skip it
  Cap = 2,        // pads the rest of a segment
  BatchManifest = 3,
  Free = 4,
  Counter = 5,
  InlineMeta = 6,
  BlobMeta = 7,
  InlineNode = 8,
  BlobNode = 9,
  InlineLink = 10,
  BlobLink = 11,
};

// The kind of a stored kind byte; 12 and above read as Corrupted (with a
// debug line), so decoding a kind never fails.
MessageKind message_kind_from(uint8_t byte);
// "InlineNode", ...
std::string_view debug_string(MessageKind kind);
// BlobMeta, BlobNode and BlobLink: the body is the 8-byte Lsn of a blob file.
bool is_blob(MessageKind kind);

// What a logged message does to its page.
enum class LogKind : uint8_t { Replace = 0, Link = 1, Free = 2, Skip = 3, Corrupted = 4 };

LogKind log_kind_of(MessageKind kind);
std::string_view debug_string(LogKind kind);

struct MessageHeader {
  uint32_t crc32 = 0;
  MessageKind kind = MessageKind::Corrupted;
  SegmentNumber segment_number = 0;
  PageId pid = 0;
  uint64_t len = 0;  // body bytes

  // 5 + the varint lengths of len, segment_number and pid: 8 to 32.
  uint64_t encoded_len() const;
  // Writes the encoded header at the front of `out` and advances it.
  void serialize_into(MutBytes& out) const;
  std::vector<uint8_t> serialize() const;
  // Reads a header from the front of `in` and advances it. Fewer than 5
  // bytes is Corruption; a varint's error is passed on.
  static StoreResult<MessageHeader> deserialize(Bytes& in);

  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

// MessageHeader { crc32: 0, kind: Free, segment_number: SegmentNumber(3), pid: 5, len: 0 }
std::string debug_string(const MessageHeader& header);

struct SegmentHeader {
  Lsn lsn = 0;
  Lsn max_stable_lsn = 0;
  bool ok = false;  // the stored checksum matched

  static std::array<uint8_t, SEG_HEADER_LEN> encode(Lsn lsn, Lsn max_stable_lsn);
  static SegmentHeader decode(std::span<const uint8_t, SEG_HEADER_LEN> bytes);

  friend bool operator==(const SegmentHeader&, const SegmentHeader&) = default;
};

// SegmentHeader { lsn: 0, max_stable_lsn: -1, ok: true }
std::string debug_string(const SegmentHeader& header);

// What a message carries: one page change's payload, borrowed from the caller
// for as long as it is being written. Its encoding is the inline message
// body, or the item of a blob file.
class LogItem {
 public:
  static LogItem node(const Node& node) { return LogItem(&node); }
  static LogItem link(const Link& link) { return LogItem(&link); }
  static LogItem meta(const Meta& meta) { return LogItem(&meta); }
  // The id generator's counter, as a varint.
  static LogItem counter(uint64_t value) { return LogItem(Counter{value}); }
  // A freed page: no body.
  static LogItem free() { return LogItem(std::monostate{}); }
  // The Lsn of an existing blob, 8 bytes little-endian: a page moved by
  // cleaning points at the blob it already has.
  static LogItem blob_lsn(Lsn lsn) { return LogItem(BlobLsn{lsn}); }

  uint64_t serialized_size() const;
  void serialize_into(MutBytes& out) const;
  // The item's kind and size, e.g. "Node (3021 bytes)", for failure texts.
  std::string summary() const;

 private:
  struct Counter {
    uint64_t value;
  };
  struct BlobLsn {
    Lsn lsn;
  };
  using Variant = std::variant<const Node*, const Link*, const Meta*, Counter, std::monostate, BlobLsn>;
  explicit LogItem(Variant v) : v_(v) {}
  Variant v_;
};

// Fills `rest`, the unused end of a segment, as a closed segment's end must
// look: one Cap message of len rest.size() - 32 followed by zeros when at
// least 32 bytes remain, else all zeros.
void pad_segment_end(std::span<uint8_t> rest, SegmentNumber segment_number);

}  // namespace vellum
