/*
 * Pins the byte formats of log messages and segment headers, and the bit fields of the header
 * word. The message tests build bytes with sealed_message, which serializes a header, then patches
 * in the checksum and appends the body, and read them back through MessageHeader::deserialize,
 * which advances its input past the header. What remains of that input is the body, and
 * checksum_holds relies on this to recompute the checksum. The header-word tests are pure
 * arithmetic on a value and share nothing with the message tests.
 */
#include "vellum/pagecache/message.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "vellum/pagecache/header.hpp"

namespace vellum {
namespace {

// The checksum is computed while its own four bytes still hold the header's default, then stored
// there lowest byte first. `len` is set before serializing because it is part of the checksummed
// header.
std::vector<uint8_t> sealed_message(MessageHeader header, std::vector<uint8_t> body) {
  header.len = body.size();
  auto bytes = header.serialize();
  const uint32_t crc = calculate_message_crc32(bytes, body);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(crc >> (8 * i));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Recomputes the checksum over a header whose first four bytes are already filled in, so it
// matches sealed_message only if those bytes do not enter the calculation. The header length is
// whatever deserialize consumed, since the varints make it vary.
bool checksum_holds(const std::vector<uint8_t>& message) {
  Bytes in(message);
  auto header = MessageHeader::deserialize(in);
  if (!header) return false;
  const uint64_t header_len = message.size() - in.size();
  return calculate_message_crc32(Bytes(message).first(header_len), in.first(header->len)) == header->crc32;
}

// Literal bytes catch a format change made alike in the writer and the reader, which a round trip
// would let through.
TEST(MessageFormat, GoldenBytes) {
  const auto free_msg = sealed_message({.kind = MessageKind::Free, .segment_number = 3, .pid = 5}, {});
  EXPECT_EQ(free_msg, (std::vector<uint8_t>{0xF8, 0x10, 0x9E, 0x0A, 0x04, 0x00, 0x03, 0x05}))
      << "the smallest message: a Free of page 5 in segment number 3";

  const auto seg = SegmentHeader::encode(524288, 524287);
  EXPECT_EQ(std::vector<uint8_t>(seg.begin(), seg.end()),
            (std::vector<uint8_t>{0xD2, 0xD8, 0x80, 0xD1, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00,
                                  0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(SegmentHeader::decode(seg), (SegmentHeader{524288, 524287, true}));

  const std::array<uint8_t, SEG_HEADER_LEN> zeros{};
  EXPECT_EQ(SegmentHeader::decode(zeros), (SegmentHeader{INT64_MAX, INT64_MAX, false}))
      << "no magic number: a zeroed header is recognised by its checksum only";
}

TEST(MessageFormat, HeaderLengthsAndRoundTrip) {
  struct Case {
    uint64_t len, segment_number;
    PageId pid;
    uint64_t encoded_len;
  };
  // Four checksum bytes and one kind byte come first, then three varints. At 240 each varint takes
  // one byte, 5 + 3 = 8; at 241 each takes two, 5 + 6 = 11. With two zeros CAP_PID takes nine, 5 +
  // 1 + 1 + 9 = 16.
  for (const Case& c : {Case{240, 240, 240, 8}, Case{241, 241, 241, 11}, Case{0, 0, CAP_PID, 16},
                        Case{UINT64_MAX, UINT64_MAX, UINT64_MAX, MAX_MSG_HEADER_LEN}}) {
    const MessageHeader h{.crc32 = 0xDEADBEEF, .kind = MessageKind::InlineLink, .segment_number = c.segment_number,
                          .pid = c.pid, .len = c.len};
    EXPECT_EQ(h.encoded_len(), c.encoded_len) << debug_string(h);
    const auto bytes = h.serialize();
    ASSERT_EQ(bytes.size(), c.encoded_len);
    Bytes in(bytes);
    EXPECT_EQ(MessageHeader::deserialize(in).value(), h);
    // An empty input shows that deserialize consumed exactly the encoded length, so a body would
    // start at the right byte.
    EXPECT_TRUE(in.empty());
  }
  const uint8_t four[4] = {};
  Bytes short_input(four);
  EXPECT_EQ(MessageHeader::deserialize(short_input).error(), StoreError::corruption());
  EXPECT_EQ(debug_string(MessageHeader{.kind = MessageKind::Free, .segment_number = 3, .pid = 5}),
            "MessageHeader { crc32: 0, kind: Free, segment_number: SegmentNumber(3), pid: 5, len: 0 }");
}

TEST(MessageFormat, KindsFromBytesAndTheirLogKinds) {
  const std::pair<MessageKind, LogKind> table[] = {
      {MessageKind::Corrupted, LogKind::Corrupted}, {MessageKind::Canceled, LogKind::Skip},
      {MessageKind::Cap, LogKind::Skip},            {MessageKind::BatchManifest, LogKind::Skip},
      {MessageKind::Free, LogKind::Free},           {MessageKind::Counter, LogKind::Replace},
      {MessageKind::InlineMeta, LogKind::Replace},  {MessageKind::BlobMeta, LogKind::Replace},
      {MessageKind::InlineNode, LogKind::Replace},  {MessageKind::BlobNode, LogKind::Replace},
      {MessageKind::InlineLink, LogKind::Link},     {MessageKind::BlobLink, LogKind::Link},
  };
  // The position in the table is the byte on disk, so reordering the rows or the enum breaks this
  // loop.
  for (uint8_t byte = 0; byte < 12; ++byte) {
    EXPECT_EQ(message_kind_from(byte), table[byte].first);
    EXPECT_EQ(log_kind_of(table[byte].first), table[byte].second) << debug_string(table[byte].first);
  }
  for (const MessageKind blob : {MessageKind::BlobMeta, MessageKind::BlobNode, MessageKind::BlobLink}) {
    EXPECT_TRUE(is_blob(blob));
    EXPECT_FALSE(is_blob(static_cast<MessageKind>(static_cast<uint8_t>(blob) - 1))) << "each blob kind is inline + 1";
  }

  base::log::ScopedCapture capture(base::log::Level::Debug);
  // Unknown bytes give the same kind as byte 0; only the debug line tells them apart, so the
  // capture must already be in place here.
  EXPECT_EQ(message_kind_from(12), MessageKind::Corrupted);
  EXPECT_EQ(message_kind_from(255), MessageKind::Corrupted);
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Debug, "encountered unexpected message kind byte 12"));
}

TEST(MessageFormat, ChecksumCoversKindVarintsAndBody) {
  const auto message =
      sealed_message({.kind = MessageKind::InlineNode, .segment_number = 300, .pid = 70000}, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(checksum_holds(message));
  for (size_t i = 4; i < message.size(); ++i) {
    auto changed = message;
    changed[i] ^= 0x01;
    EXPECT_FALSE(checksum_holds(changed)) << "byte " << i;
  }
}

TEST(MessageFormat, SegmentEndPadding) {
  struct Case {
    size_t rest;
    bool cap;
  };
  // A rest of 33 bytes gets a 16-byte header and len 33 - 32 = 1, which leaves 16 trailing zeros
  // outside the checksum. At 32 the Cap has len 0, and at 31 there is no header at all.
  for (const Case c : {Case{31, false}, Case{32, true}, Case{33, true}, Case{400, true}}) {
    std::vector<uint8_t> rest(c.rest, 0xAB);
    pad_segment_end(rest, 3);
    Bytes in(rest);
    if (!c.cap) {
      EXPECT_EQ(rest, std::vector<uint8_t>(c.rest, 0)) << "under 32 bytes the rest is zeroed";
      continue;
    }
    const auto header = MessageHeader::deserialize(in).value();
    EXPECT_EQ(header.kind, MessageKind::Cap);
    EXPECT_EQ(header.pid, CAP_PID);
    EXPECT_EQ(header.segment_number, 3u);
    EXPECT_EQ(header.len, c.rest - 32);
    EXPECT_TRUE(std::all_of(in.begin(), in.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(checksum_holds(rest));
    // The zeros past `len` are covered by nothing.
    const size_t header_len = rest.size() - in.size();
    for (size_t i = header_len + header.len; i < rest.size(); ++i) {
      auto changed = rest;
      changed[i] = 0x5A;
      EXPECT_TRUE(checksum_holds(changed)) << "rest " << c.rest << " byte " << i;
    }
  }
}

TEST(HeaderWord, FieldsAndSalt) {
  using namespace header;
  Header h = incr_writers(bump_offset(bump_salt(0), 300));
  EXPECT_EQ(offset(h), 300u);
  EXPECT_EQ(n_writers(h), 1u);
  EXPECT_FALSE(is_sealed(h));
  EXPECT_TRUE(is_sealed(mk_sealed(h)) && !is_maxed(mk_sealed(h)));
  EXPECT_TRUE(is_sealed(mk_maxed(h)) && is_maxed(mk_maxed(h)));
  EXPECT_EQ(n_writers(decr_writers(h)), 0u);
  // `h` carries salt 1, so bumping it must equal salt 2 with offset, writers, sealed and maxed all
  // back at zero.
  EXPECT_EQ(bump_salt(mk_maxed(h)), bump_salt(bump_salt(0))) << "a reset clears every lower field";
  EXPECT_EQ(bump_salt(kSaltMask | kSealedBit | 77), 0u) << "the salt wraps within its 31 bits";
  EXPECT_NE(bump_salt(h), h);
}

TEST(HeaderWordDeathTest, LeavingAnEmptyBuffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The word has no writers, so a decrement would borrow from the neighbouring bits; the process
  // must stop instead.
  EXPECT_DEATH((void)header::decr_writers(header::mk_sealed(0)), "decr_writers");
}

}  // namespace
}  // namespace vellum
