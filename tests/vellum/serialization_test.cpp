// Byte layouts of the store's records and the two checksums.
#include "vellum/serialization.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <string>
#include <vector>

#include "vellum/meta.hpp"
#include "vellum/node.hpp"

namespace vellum {
namespace {

using ByteVec = std::vector<uint8_t>;

template <class T>
ByteVec encode(const T& value) {
  ByteVec buf(serialized_size(value));
  MutBytes out(buf);
  serialize_into(value, out);
  EXPECT_TRUE(out.empty()) << "serialized_size is larger than what was written";
  return buf;
}

// Decodes one T from all of `bytes`; expects the whole input to be consumed.
template <class T>
T decode_all(const ByteVec& bytes) {
  Bytes in(bytes);
  auto result = deserialize<T>(in);
  EXPECT_TRUE(result.has_value()) << "decoding failed";
  EXPECT_TRUE(in.empty()) << in.size() << " bytes left over";
  return std::move(result).value();
}

template <class T>
void expect_corrupt(const ByteVec& bytes) {
  Bytes in(bytes);
  auto result = deserialize<T>(in);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StoreError::corruption());
  EXPECT_EQ(in.size(), bytes.size()) << "a failed read must not advance the input";
}

ByteVec str(std::string_view s) { return ByteVec(s.begin(), s.end()); }

TEST(Varint, EveryWidthAtBothEnds) {
  struct Case {
    uint64_t value;
    ByteVec bytes;
  };
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const std::vector<Case> cases = {
      {0, {0x00}},
      {240, {0xF0}},
      {241, {0xF1, 0x01}},
      {2287, {0xF8, 0xFF}},
      {2288, {0xF9, 0x00, 0x00}},
      {67823, {0xF9, 0xFF, 0xFF}},
      {67824, {0xFA, 0xF0, 0x08, 0x01}},
      {(1ull << 24) - 1, {0xFA, 0xFF, 0xFF, 0xFF}},
      {1ull << 24, {0xFB, 0x00, 0x00, 0x00, 0x01}},
      {(1ull << 32) - 1, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 32, {0xFC, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {(1ull << 40) - 1, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 40, {0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {(1ull << 48) - 1, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 48, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {(1ull << 56) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 56, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {max, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Byte order within the multi-byte forms.
      {2288 + 0x0102, {0xF9, 0x01, 0x02}},
      {0x030201, {0xFA, 0x01, 0x02, 0x03}},
      {0x0807060504030201, {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(serialized_size(c.value), c.bytes.size());
    EXPECT_EQ(encode(c.value), c.bytes);
    EXPECT_EQ(decode_all<uint64_t>(c.bytes), c.value);
  }
}

TEST(Varint, LongerFormsThanNeededReadBack) {
  EXPECT_EQ(decode_all<uint64_t>({0xF1, 0x00}), 240u);
  EXPECT_EQ(decode_all<uint64_t>({0xFA, 0x01, 0x00, 0x00}), 1u);
  EXPECT_EQ(decode_all<uint64_t>({0xFF, 0x05, 0, 0, 0, 0, 0, 0, 0}), 5u);
}

TEST(Varint, TruncatedOrEmptyInputIsCorruption) {
  for (const ByteVec& bytes : std::vector<ByteVec>{
           {},
           {0xF1},
           {0xF9},
           {0xF9, 0x00},
           {0xFA, 0x00, 0x00},
           {0xFF, 1, 2, 3, 4, 5, 6, 7},
       }) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    expect_corrupt<uint64_t>(bytes);
  }
}

TEST(Varint, ReadsOnlyItsOwnBytes) {
  const ByteVec bytes = {0xF1, 0x01, 0x07};
  Bytes in(bytes);
  EXPECT_EQ(*deserialize<uint64_t>(in), 241u);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], 0x07);
}

TEST(SerializeDeathTest, WritingPastTheOutputStops) {
  ByteVec buf(2);
  MutBytes out(buf);
  EXPECT_DEATH(serialize_into(uint64_t{2288}, out), "output buffer too short");
  EXPECT_DEATH(serialize_into(IVec("ab"), out), "output buffer too short");
}

TEST(IVecCodec, LengthThenBytesInEitherForm) {
  EXPECT_EQ(encode(IVec()), ByteVec{0x00});
  EXPECT_EQ(encode(IVec("hi")), (ByteVec{0x02, 'h', 'i'}));
  // 22 bytes are inline, 23 shared; the encoding cannot tell.
  for (size_t len : {22u, 23u, 300u}) {
    const IVec value(ByteVec(len, 'k'));
    const ByteVec bytes = encode(value);
    EXPECT_EQ(bytes.size(), serialized_size(uint64_t{len}) + len);
    const IVec back = decode_all<IVec>(bytes);
    EXPECT_EQ(back, value);
    EXPECT_EQ(back.is_inline(), len <= IVec::kMaxInline);
  }
  EXPECT_EQ(encode(IVec::from_slice(IVec::as_bytes("hi"))), encode(IVec("hi")));
}

TEST(IVecCodec, LengthBeyondInputIsCorruption) {
  expect_corrupt<IVec>({0x03, 'a', 'b'});
  expect_corrupt<IVec>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
}

TEST(ListReader, StopsShortAtEndOfInputAndFailsOnABadItem) {
  const ByteVec two = {0x01, 'a', 0x01, 'b'};
  Bytes in(two);
  auto list = deserialize_list<IVec>(5, in);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<IVec>{IVec("a"), IVec("b")}));
  EXPECT_TRUE(in.empty());

  const ByteVec bad = {0x01, 'a', 0x05, 'b'};
  Bytes bad_in(bad);
  auto failed = deserialize_list<IVec>(3, bad_in);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), StoreError::corruption());

  // A count from disk that no input could hold must not be trusted.
  Bytes one(two.data(), 2);
  EXPECT_EQ(deserialize_list<IVec>(std::numeric_limits<uint64_t>::max(), one)->size(), 1u);
}

Node sample_leaf() {
  Node node;
  node.prefix_len = 2;
  node.next = 7;
  node.lo = IVec("pan");
  node.hi = IVec("pat");
  node.data = Leaf{{IVec("n"), IVec("nda")}, {IVec("v"), IVec()}};
  return node;
}

TEST(NodeCodec, FieldsInOrder) {
  const ByteVec expected = {
      0x07, 0x00,                          // next 7, merging_child none
      0x00, 0x02,                          // merging, prefix_len
      0x03, 'p', 'a', 'n', 0x03, 'p', 'a', 't',  // lo, hi
      0x00, 0x02,                          // Leaf, two keys
      0x01, 'n', 0x03, 'n', 'd', 'a',      // keys
      0x01, 'v', 0x00,                     // values
  };
  const Node node = sample_leaf();
  EXPECT_EQ(encode(node), expected);
  EXPECT_EQ(node.serialize(), expected);
  EXPECT_EQ(decode_all<Node>(expected), node);
}

TEST(NodeCodec, IndexWithOptionalPagesAndFlags) {
  Node node;
  node.merging_child = 300;
  node.merging = true;
  node.data = Index{{IVec(), IVec("m")}, {2, 70000}};
  const ByteVec expected = {
      0x00, 0xF1, 0x3C,  // next none, merging_child 300
      0x01, 0x00,        // merging, prefix_len
      0x00, 0x00,        // lo, hi empty
      0x01, 0x02, 0x00, 0x01, 'm',  // Index, two keys
      0x02, 0xFA, 0x70, 0x11, 0x01,  // pointers 2 and 70000
  };
  EXPECT_EQ(encode(node), expected);
  EXPECT_EQ(decode_all<Node>(expected), node);
  // Any non-zero byte reads as merging.
  ByteVec flag_seven = expected;
  flag_seven[3] = 7;
  EXPECT_TRUE(decode_all<Node>(flag_seven).merging);
}

TEST(DataCodec, EmptyLeafAndIndex) {
  EXPECT_EQ(encode(Data(Leaf{})), (ByteVec{0x00, 0x00}));
  EXPECT_EQ(encode(Data(Index{})), (ByteVec{0x01, 0x00}));
  EXPECT_TRUE(decode_all<Data>({0x01, 0x00}).is_index());
  // The input ends before the count is reached: the lists are shorter, here
  // empty, and that is no error.
  EXPECT_EQ(decode_all<Data>({0x00, 0x05}), Data(Leaf{}));
}

TEST(NodeCodec, MalformedRecordsAreCorruption) {
  const ByteVec good = encode(sample_leaf());
  struct Case {
    std::string what;
    ByteVec bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"flags missing", {0x00, 0x00, 0x00}},
      {"lo runs past the end", {0x00, 0x00, 0x00, 0x00, 0x09, 'a'}},
      {"data missing", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"unknown data kind", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
      {"value list cut short", ByteVec(good.begin(), good.end() - 3)},
      {"last value missing", ByteVec(good.begin(), good.end() - 1)},
      {"index pointer missing", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}},
      {"prefix longer than lo", {0x00, 0x00, 0x00, 0x04, 0x03, 'p', 'a', 'n', 0x03, 'p', 'a', 't', 0x00, 0x00}},
      {"prefix with empty hi", {0x00, 0x00, 0x00, 0x01, 0x01, 'p', 0x00, 0x00, 0x00}},
      {"lo above hi", {0x00, 0x00, 0x00, 0x00, 0x01, 'q', 0x01, 'p', 0x00, 0x00}},
      {"keys out of order", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 'b', 0x01, 'a', 0x00, 0x00}},
      {"key below lo", {0x00, 0x00, 0x00, 0x00, 0x01, 'b', 0x00, 0x00, 0x01, 0x01, 'a', 0x00}},
      {"key at hi", {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'b', 0x00, 0x01, 0x01, 'b', 0x00}},
      {"prefix beyond what lo and hi share", {0x00, 0x00, 0x00, 0x01, 0x01, 'a', 0x01, 'b', 0x00, 0x00}},
      {"duplicate keys", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 'a', 0x01, 'a', 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_corrupt<Node>(c.bytes);
  }
}

TEST(LinkCodec, EveryKind) {
  struct Case {
    Link link;
    ByteVec bytes;
  };
  const std::vector<Case> cases = {
      {Link::set(IVec("a"), IVec("bc")), {0x00, 0x01, 'a', 0x02, 'b', 'c'}},
      {Link::set(IVec(), IVec()), {0x00, 0x00, 0x00}},
      {Link::del(IVec("a")), {0x01, 0x01, 'a'}},
      {Link::parent_merge_intention(241), {0x02, 0xF1, 0x01}},
      {Link::parent_merge_confirm(), {0x03}},
      {Link::child_merge_cap(), {0x04}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.link));
    EXPECT_EQ(encode(c.link), c.bytes);
    EXPECT_EQ(decode_all<Link>(c.bytes), c.link);
  }
  for (const ByteVec& bytes : std::vector<ByteVec>{{}, {0x05}, {0xFF}, {0x00, 0x01, 'a'}, {0x01}, {0x02}, {0x02, 0x00}}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    expect_corrupt<Link>(bytes);
  }
}

TEST(MetaCodec, EntriesByNameWithoutCount) {
  Meta meta;
  meta.inner.emplace(IVec("b"), 3);
  meta.inner.emplace(IVec("a"), 300);
  const ByteVec expected = {0x01, 'a', 0xF1, 0x3C, 0x01, 'b', 0x03};
  EXPECT_EQ(encode(meta), expected);
  EXPECT_EQ(decode_all<Meta>(expected), meta);
  EXPECT_EQ(meta.root(IVec::as_bytes("a")), 300u);
  EXPECT_EQ(meta.root(IVec::as_bytes("c")), std::nullopt);

  // Entries out of order still give the ordered map.
  EXPECT_EQ(decode_all<Meta>({0x01, 'b', 0x03, 0x01, 'a', 0xF1, 0x3C}), meta);

  EXPECT_EQ(encode(Meta{}), ByteVec{});
  EXPECT_EQ(decode_all<Meta>({}), Meta{});

  expect_corrupt<Meta>({0x01, 'a'});        // name without root
  expect_corrupt<Meta>({0x01, 'a', 0x03, 0x05});  // second name runs past the end
}

TEST(DebugText, RecordsPrintTheirFieldsInOrder) {
  EXPECT_EQ(debug_string(sample_leaf()),
            "Node { prefix_len: 2, next: Some(7), merging_child: None, merging: false, "
            "lo: [112, 97, 110], hi: [112, 97, 116], "
            "data: Leaf(Leaf { keys: [[110], [110, 100, 97]], values: [[118], []] }) }");
  EXPECT_EQ(debug_string(Data(Index{{IVec()}, {4}})), "Index(Index { keys: [[]], pointers: [4] })");
  EXPECT_EQ(debug_string(Link::set(IVec("a"), IVec("b"))), "Set([97], [98])");
  EXPECT_EQ(debug_string(Link::del(IVec("a"))), "Del([97])");
  EXPECT_EQ(debug_string(Link::parent_merge_intention(9)), "ParentMergeIntention(9)");
  EXPECT_EQ(debug_string(Link::parent_merge_confirm()), "ParentMergeConfirm");
  EXPECT_EQ(debug_string(Link::child_merge_cap()), "ChildMergeCap");
  Meta meta;
  meta.inner.emplace(IVec("a"), 3);
  EXPECT_EQ(debug_string(meta), "Meta { inner: {[97]: 3} }");
}

TEST(Crc32, StandardValueAndContinuation) {
  const ByteVec check = str("123456789");
  EXPECT_EQ(crc32(check), 0xCBF43926u);
  EXPECT_EQ(crc32(Bytes(check).subspan(4), crc32(Bytes(check).first(4))), 0xCBF43926u);
  EXPECT_EQ(crc32(Bytes{}), 0u);
  EXPECT_EQ(crc32(Bytes{}, 0xCBF43926u), 0xCBF43926u);
}

TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  // The fast CRC takes other paths for short, mid-sized, long and unaligned
  // inputs; the stored checksums must not depend on which one ran.
  ByteVec bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  for (const size_t start : {0, 1, 3, 8}) {
    for (const size_t len : {1, 7, 15, 16, 17, 31, 32, 63, 64, 65, 127, 128, 255, 256, 1000, 4096, 4991}) {
      for (const uint32_t previous : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        const Bytes part = Bytes(bytes).subspan(start, len);
        EXPECT_EQ(crc32(part, previous), static_cast<uint32_t>(::crc32_z(previous, part.data(), part.size())))
            << "start " << start << " len " << len << " previous " << previous;
      }
    }
  }
}

TEST(Crc32, MessageChecksumSkipsTheStoredChecksumAndInverts) {
  const ByteVec body = str("12");
  // A header of exactly four bytes: the body alone.
  EXPECT_EQ(calculate_message_crc32(str("\xAA\xBB\xCC\xDD"), body), ~crc32(body));
  // The header's first four bytes do not count; the rest follows the body.
  EXPECT_EQ(calculate_message_crc32(str("XXXXabc"), body), ~crc32(str("12abc")));
  EXPECT_EQ(calculate_message_crc32(str("YYYYabc"), body), calculate_message_crc32(str("XXXXabc"), body));
}

}  // namespace
}  // namespace vellum
