// Start-up of the log: the header scan, the tail tear, the replay into a
// snapshot, the accountant rebuilt from it and the log going on after it.
#include <gtest/gtest.h>

#include "log_fixture.hpp"
#include "recovery_support.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/pagecache/iterator.hpp"
#include "vellum/pagecache/recovered_log.hpp"
#include "vellum/pagecache/snapshot.hpp"

namespace vellum {
namespace {

using testing::folder_image;
using testing::LogFixture;
using testing::SegmentImage;

// Segments are kept this small so that offsets can be worked out by hand. SL is the same size as a
// signed Lsn: 2 * SL + 100 is position 8292, the 100th byte into the segment at 8192.
constexpr uint64_t S = 4096;
constexpr auto SL = static_cast<Lsn>(S);

// Gives each test a store of its own with S-byte segments. A test builds segment images, puts them
// into slots of the log file and calls recover(), then checks the returned snapshot and what is
// left on disk.
class RecoveryTest : public ::testing::Test {
 protected:
  LogFixture fx{S};

  SegmentImage segment(Lsn lsn, Lsn max_stable) { return SegmentImage(S, lsn, max_stable); }
  // The slot is independent of the image's Lsn, so a test can lay segments out of order, as a log
  // that reuses slots does.
  void put(const SegmentImage& image, LogOffset offset) { image.write_to(*fx.running.file, offset); }

  // Runs the snapshot half of a start on the live store. It can write a snapshot, zero parts of
  // the log and remove blobs, so a second call starts from what the first one left.
  StoreResult<Snapshot> recover() { return snapshot::read_or_advance(fx.running, *fx.pool); }

  std::vector<uint8_t> bytes(LogOffset from, uint64_t len) {
    std::vector<uint8_t> out(len);
    EXPECT_TRUE(parallel_io::pread_exact(*fx.running.file, out, from));
    return out;
  }
  bool all_zero(LogOffset from, uint64_t len) {
    const auto b = bytes(from, len);
    return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
  }
  // Drains the iterator, so iter.segments() afterwards holds only what it did not reach. A read
  // error fails the test and ends the loop, as the end of the log does.
  std::vector<Lsn> lsns_of(LogIter& iter) {
    std::vector<Lsn> lsns;
    for (;;) {
      auto entry = iter.next();
      EXPECT_TRUE(entry) << entry.error().debug_string();
      if (!entry || !*entry) return lsns;
      lsns.push_back((*entry)->lsn);
    }
  }
  std::vector<std::string> snapshot_names() {
    std::vector<std::string> names;
    const auto paths = fx.config.get_snapshot_files().value();
    for (const auto& path : paths) names.push_back(path.filename().string());
    return names;
  }
};

// Expected state of a page whose base lies inline in the log. Lsn and file offset are separate
// arguments because they agree only when a segment lies in the slot matching its Lsn.
PageState present(Lsn lsn, LogOffset lid, uint64_t size, std::vector<Fragment> frags = {}) {
  return PageState{PageState::Present{{lsn, DiskPtr::inline_at(lid), size}, std::move(frags)}};
}

TEST_F(RecoveryTest, AnEmptyFileHasNoLog) {
  auto iter = recovery::recovery_iter_from(fx.running, 0, *fx.pool).value().iter;
  // Positions start at 0, so -1 is the bound that lets no message through.
  EXPECT_EQ(iter.max_lsn(), -1);
  EXPECT_FALSE(iter.next().value().has_value());
  EXPECT_FALSE(iter.cur_lsn().has_value());

  EXPECT_EQ(recover().value(), Snapshot{});
  EXPECT_TRUE(snapshot_names().empty()) << "an empty store writes no snapshot";
  EXPECT_EQ(fx.running.file->size().value(), 0u);
}

TEST_F(RecoveryTest, HeaderScanCountsWholeHeadersAndSkipsUnusableOnes) {
  auto first = segment(0, -1);
  first.cap();
  put(first, 0);
  const auto next_header = SegmentHeader::encode(SL, 10);
  // One byte less than a header, so the file ends at S + 19 and the second slot has no complete
  // header to check.
  ASSERT_TRUE(parallel_io::pwrite_all(*fx.running.file, Bytes(next_header).first(19), S));
  EXPECT_EQ(recovery::scan_segment_headers(fx.running, 0, *fx.pool).value().ordering, (SegmentOrdering{{0, 0}}))
      << "19 bytes of a header make no slot";
  ASSERT_TRUE(parallel_io::pwrite_all(*fx.running.file, next_header, S));
  auto scanned = recovery::scan_segment_headers(fx.running, 0, *fx.pool).value();
  EXPECT_EQ(scanned.ordering, (SegmentOrdering{{0, 0}, {SL, S}}));
  // The larger of the two recorded values, -1 and 10. It is what clean_tail_tears later uses to
  // tell the tail run from segments known to be durable.
  EXPECT_EQ(scanned.max_header_stable_lsn, 10);

  EXPECT_EQ(recovery::scan_segment_headers(fx.running, SL, *fx.pool).value().ordering, (SegmentOrdering{{SL, S}}))
      << "a header below the minimum is not used";
}

// A header that fails its checksum is unused only when the slot is blank;
// otherwise it is damage, placed by the slot's first message when that
// reads, and the log must end before the segment it names.
TEST_F(RecoveryTest, AHeaderFailingItsChecksumIsDamageUnlessTheSlotIsBlank) {
  auto first = segment(0, -1);
  first.cap();
  put(first, 0);
  // Lsn 2 * SL goes into slot 1 on purpose: an answer of 8192 can then come only from the segment
  // number in the message, not from the slot's offset of 4096.
  auto second = segment(2 * SL, 10);
  second.add_node(2);
  auto damaged = second;
  // Flips one bit of the header only. The first message keeps its valid checksum and its segment
  // number 2, which places the damage at 2 * 4096 = 8192.
  damaged.bytes()[7] ^= 0x10;
  put(damaged, S);
  auto scanned = recovery::scan_segment_headers(fx.running, 0, *fx.pool).value();
  EXPECT_EQ(scanned.ordering, (SegmentOrdering{{0, 0}})) << "a header failing its checksum is not used";
  EXPECT_EQ(scanned.damaged_from, 2 * SL) << "its first message names the segment";
  EXPECT_FALSE(recovery::scan_segment_headers(fx.running, 3 * SL, *fx.pool).value().damaged_from)
      << "a damaged segment below the minimum does not matter to the replay";

  // Byte 6 lies in the message's own header, so the message fails its checksum as well. Nothing
  // then says where in the log the segment belongs, and the scan has to fail instead of reporting
  // a position.
  damaged.bytes()[SEG_HEADER_LEN + 6] ^= 0x01;  // its first message too
  put(damaged, S);
  auto unplaced = recovery::scan_segment_headers(fx.running, 0, *fx.pool);
  ASSERT_FALSE(unplaced);
  EXPECT_EQ(unplaced.error(), StoreError::corruption(DiskPtr::inline_at(S)));

  // Only the header is blanked; the broken message stays behind it. This shows that the scan looks
  // no further once the header is all zeros.
  ASSERT_TRUE(parallel_io::pwrite_all(*fx.running.file, std::vector<uint8_t>(SEG_HEADER_LEN, 0), S));
  scanned = recovery::scan_segment_headers(fx.running, 0, *fx.pool).value();
  EXPECT_EQ(scanned.ordering, (SegmentOrdering{{0, 0}}));
  EXPECT_FALSE(scanned.damaged_from) << "a blank header is an unused slot, whatever follows it";
}

TEST_F(RecoveryTest, TwoHeadersWithOneLsnAreCorruptionAndChangeNothing) {
  // The same image goes into both slots. Each copy is valid alone, so the scan has no ground to
  // choose one over the other.
  auto a = segment(SL, 0);
  a.add_node(2);
  put(a, 0);
  put(a, S);
  const auto before = folder_image(*fx.fs, "/store");
  auto recovered = recover();
  ASSERT_FALSE(recovered);
  EXPECT_TRUE(recovered.error().is_corruption());
  EXPECT_EQ(folder_image(*fx.fs, "/store"), before);
}

TEST_F(RecoveryTest, TheTailRunEndsAtTheFirstMissingSegment) {
  // Segments 2S and 3S follow each other; 4S is missing; 5S lies beyond.
  auto s2 = segment(2 * SL, 2 * SL + 100);
  const Lsn a = s2.add(MessageKind::InlineMeta, 0, {0});
  const Lsn b = s2.add(MessageKind::Counter, 1, {0});
  s2.cap();
  auto s3 = segment(3 * SL, 2 * SL + 200);
  const Lsn c = s3.add_node(2);
  const Lsn d = s3.add_link(2);
  // Its header carries the highest stable Lsn, 2 * SL + 300 = 8492. That lies inside the segment
  // at 2 * SL, so the run that must be unbroken starts there and the gap at 4 * SL ends it.
  auto s5 = segment(5 * SL, 2 * SL + 300);
  s5.add_node(3);
  put(s2, 0);
  put(s3, S);
  put(s5, 2 * S);

  auto scanned = recovery::scan_segment_headers(fx.running, 0, *fx.pool).value();
  EXPECT_EQ(scanned.max_header_stable_lsn, 2 * SL + 300);
  // The result is the last position of the log, inclusive. The third segment holds a 20-byte
  // header, a 48-byte node and a 20-byte link, so the log ends at 12288 + 88 - 1 = 12375.
  EXPECT_EQ(recovery::clean_tail_tears(fx.running, scanned.max_header_stable_lsn, scanned.ordering).value(),
            s3.next_lsn() - 1);

  auto iter = recovery::recovery_iter_from(fx.running, 0, *fx.pool).value().iter;
  EXPECT_EQ(lsns_of(iter), (std::vector<Lsn>{a, b, c, d}));
  EXPECT_EQ(iter.segments(), (SegmentOrdering{{5 * SL, 2 * S}})) << "the segment beyond the tear is never reached";

  const Snapshot snapshot = recover().value();
  // The snapshot stores the position after the last message, one more than the inclusive bound
  // above: 12376.
  EXPECT_EQ(snapshot.stable_lsn, s3.next_lsn());
  EXPECT_EQ(snapshot.active_segment, S);
  // Pages 0, 1 and 2. Page 3 occurs only in the segment beyond the gap.
  EXPECT_EQ(snapshot.pt.size(), 3u);
  EXPECT_TRUE(all_zero(2 * S, S)) << "the unreached segment is zeroed";
  // The rest of the resumed segment must be blank too, or old bytes there could later be read as
  // messages following the new ones. Here that is everything from byte 88 of slot 1.
  EXPECT_TRUE(all_zero(S + static_cast<uint64_t>(s3.next_lsn() - 3 * SL), S - s3.used()));
}

TEST_F(RecoveryTest, ReplayAppliesEachKindOfChange) {
  auto s0 = segment(0, -1);
  const Lsn meta = s0.add(MessageKind::InlineMeta, 0, {0});
  const Lsn counter = s0.add(MessageKind::Counter, 1, {0});
  const Lsn node = s0.add_node(2);
  const Lsn link1 = s0.add_link(2);
  const Lsn link2 = s0.add_link(2);
  s0.add_free(3);
  s0.add_link(3);  // a link to a freed page is skipped
  s0.add_link(4);  // and so is one to an id the table does not hold yet,
  s0.add_link(9);  // however far beyond it
  // The node gives the freed page a base again, and the link skipped earlier does not come back
  // with it.
  const Lsn node3 = s0.add_node(3);
  s0.add_node(4);
  const Lsn free4 = s0.add_free(4);  // a free drops every fragment
  put(s0, 0);
  // Messages lie end to end, so the distance between two Lsns is the size of the first message,
  // header included.
  const auto size_of = [](Lsn from, Lsn to) { return static_cast<uint64_t>(to - from); };

  const Snapshot snapshot = recover().value();
  // Ids 0 to 4. The skipped link to page 9 must not make the table grow.
  ASSERT_EQ(snapshot.pt.size(), 5u);
  EXPECT_EQ(snapshot.pt[0], present(meta, meta, size_of(meta, counter)));
  // Links collect behind the base in log order, each with its own position and size. The last one
  // is 8 header bytes plus 12 body bytes.
  EXPECT_EQ(snapshot.pt[2], present(node, node, size_of(node, link1),
                                    {{link1, DiskPtr::inline_at(link1), size_of(link1, link2)},
                                     {link2, DiskPtr::inline_at(link2), 8 + 12}}));
  EXPECT_EQ(snapshot.pt[3], present(node3, node3, 48));
  EXPECT_EQ(snapshot.pt[4], (PageState{PageState::Free{free4, DiskPtr::inline_at(free4)}}));
  EXPECT_EQ(snapshot.stable_lsn, s0.next_lsn());
  EXPECT_EQ(snapshot.active_segment, 0u);
  // The file name carries the stable Lsn as 16 hex digits, so the name alone shows how far a
  // snapshot reaches.
  EXPECT_EQ(snapshot_names(), std::vector<std::string>{fmt::format("snap.{:016X}", s0.next_lsn())});
  EXPECT_EQ(snapshot::read_snapshot(fx.config).value(), snapshot);

  // Reopening without new messages keeps the snapshot as it is.
  EXPECT_EQ(recover().value(), snapshot);
  // The stable Lsn has not moved, so the second start has nothing to add to the snapshot on disk.
  EXPECT_EQ(snapshot_names().size(), 1u);
}

TEST_F(RecoveryTest, AFlippedByteEndsTheLogThere) {
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  s0.add(MessageKind::Counter, 1, {0});
  s0.add_node(2);
  const Lsn damaged = s0.add_node(3);
  s0.add_node(4);
  // The segment starts at Lsn 0, so an Lsn is also an index into its bytes. Byte 12 falls in the
  // body, behind the 8-byte header: the header still decodes and only the checksum gives the
  // damage away.
  s0.bytes()[static_cast<size_t>(damaged) + 12] ^= 0x01;
  put(s0, 0);

  const Snapshot snapshot = recover().value();
  EXPECT_EQ(snapshot.pt.size(), 3u) << "nothing from the damaged message on";
  // The damaged message's own position becomes the next one to write, so the log goes on by
  // overwriting it.
  EXPECT_EQ(snapshot.stable_lsn, damaged);
  EXPECT_TRUE(all_zero(static_cast<LogOffset>(damaged), S - static_cast<uint64_t>(damaged)))
      << "the rest of the segment is zeroed for the log to go on";
}

// Below the tail run every segment was durable whole, so a message there
// that does not read is damage: nothing after it may be taken, or later
// states would stand without the ones before them.
TEST_F(RecoveryTest, AFlippedByteBelowTheTailRunEndsTheLogThereToo) {
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  s0.add(MessageKind::Counter, 1, {0});
  const Lsn damaged = s0.add_node(2);
  s0.add_node(3);
  s0.bytes()[static_cast<size_t>(damaged) + 12] ^= 0x01;
  auto s1 = segment(SL, SL + 30);  // everything up to S + 30 was durable
  // Both messages are intact and newer than anything in the first segment. Taking them would give
  // pages 2 and 3 a state although the log before them is broken.
  s1.add_node(3);
  s1.add_node(2);
  put(s0, 0);
  put(s1, S);

  const Snapshot snapshot = recover().value();
  EXPECT_EQ(snapshot.pt.size(), 2u) << "nothing from the damaged message on";
  EXPECT_EQ(snapshot.stable_lsn, damaged);
  EXPECT_EQ(snapshot.active_segment, 0u);
  // Left in place, this valid segment would be found by the next header scan and joined to a log
  // that has since gone another way.
  EXPECT_TRUE(all_zero(S, S)) << "the later segment is cleared";
}

TEST_F(RecoveryTest, TheIteratorStopsOnlyBeyondItsBound) {
  auto s0 = segment(0, -1);
  const Lsn a = s0.add_node(2);
  const Lsn b = s0.add_node(3);
  put(s0, 0);
  // The bound is compared with where a message starts, not where it ends. The first node takes 48
  // bytes after the 20-byte header, so b is 68: a bound of 68 returns both messages, 67 only the
  // first.
  LogIter at(fx.running, {{0, 0}}, b);
  EXPECT_EQ(lsns_of(at), (std::vector<Lsn>{a, b})) << "a message starting at the bound is still returned";
  LogIter before(fx.running, {{0, 0}}, b - 1);
  EXPECT_EQ(lsns_of(before), std::vector<Lsn>{a});
}

TEST_F(RecoveryTest, ARecoveryPointInTheRedZoneMovesToTheNextSegment) {
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  s0.add(MessageKind::Counter, 1, {0});
  PageId pid = 2;
  while (S - 20 - s0.used() > 248) s0.add_node(pid++, 200);
  // Each round of the loop takes 208 bytes, 8 of header and 200 of body, and runs only while more
  // than 248 are left. So 41 to 248 bytes remain, enough for one last message that fills the gap
  // exactly.
  const uint64_t rest = S - 20 - s0.used();
  ASSERT_GE(rest, 8u);
  s0.add_node(pid, rest - 8);
  // Checks the assumed 8-byte message header; if that size changed, the segment would not end
  // where this test needs it.
  ASSERT_EQ(s0.used(), S - 20);
  put(s0, 0);
  const auto tail = bytes(S - 20, 20);

  const Snapshot snapshot = recover().value();
  // The last message ends at 4076, and the 20 bytes after it are too few to go on in. The recovery
  // point is rounded up to 4096, the start of the next segment.
  EXPECT_EQ(snapshot.stable_lsn, SL);
  // With no active segment the log has no slot to resume, only an Lsn, so recovery_coords gives an
  // empty offset beside it.
  EXPECT_FALSE(snapshot.active_segment.has_value());
  EXPECT_EQ(snapshot.recovery_coords(S), std::pair(std::optional<LogOffset>{}, std::optional<Lsn>{SL}));
  EXPECT_EQ(bytes(S - 20, 20), tail) << "nothing of a full segment is zeroed";
}

TEST_F(RecoveryTest, BlobsOfMessagesThatDidNotSurviveAreRemoved) {
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  s0.add(MessageKind::Counter, 1, {0});
  const Lsn blob_msg = s0.next_lsn();
  std::vector<uint8_t> body(8);
  // A blob message's body is the Lsn that names its blob file, here its own Lsn, as 8
  // little-endian bytes.
  for (int i = 0; i < 8; ++i) body[i] = static_cast<uint8_t>(blob_msg >> (8 * i));
  s0.add(MessageKind::BlobNode, 2, body);
  put(s0, 0);
  const std::vector<uint8_t> item(300, 9);
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, blob_msg, item));
  const Lsn end = s0.next_lsn();
  // Neither this blob nor the next has a message in the log. One sits exactly at the recovery
  // point and one beyond it, so the boundary itself is tested.
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, end, item));
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, end + 50, item));

  const Snapshot snapshot = recover().value();
  // Both arguments are the same value because the segment at Lsn 0 lies at offset 0. The first
  // blob is below the recovery point and its message was replayed, so its file has to stay.
  EXPECT_EQ(std::get<PageState::Present>(snapshot.pt[2].state).base.pointer, DiskPtr::blob_at(blob_msg, blob_msg));
  EXPECT_TRUE(fx.fs->stat(fx.config.blob_path(blob_msg)));
  EXPECT_FALSE(fx.fs->stat(fx.config.blob_path(end))) << "a blob at the recovery point cannot be durable";
  EXPECT_FALSE(fx.fs->stat(fx.config.blob_path(end + 50)));
}

// A blob file goes only once a later state of its page is durable; a
// missing one that nothing replaced took the page's newest state with it.
TEST_F(RecoveryTest, AMissingBlobIsCorruptionUnlessALaterStateReplacedItsPage) {
  struct Case {
    const char* name;
    MessageKind kind;
    // What the log holds for page 2 after the message whose blob is missing. Only a new node or a
    // free makes that message irrelevant; a link still needs the base or links before it.
    enum { Nothing, Replaced, Freed, Linked } after;
    bool opens;
  };
  const Case cases[] = {
      {"node, nothing after", MessageKind::BlobNode, Case::Nothing, false},
      {"node, then only a link", MessageKind::BlobNode, Case::Linked, false},
      {"link, nothing after", MessageKind::BlobLink, Case::Nothing, false},
      {"node, replaced", MessageKind::BlobNode, Case::Replaced, true},
      {"link, replaced", MessageKind::BlobLink, Case::Replaced, true},
      {"node, freed", MessageKind::BlobNode, Case::Freed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an untouched store, since a start that succeeds writes a snapshot that the
    // next case would otherwise begin from.
    LogFixture fresh{S};
    auto s0 = segment(0, -1);
    s0.add(MessageKind::InlineMeta, 0, {0});
    s0.add(MessageKind::Counter, 1, {0});
    // Gives page 2 a base first, so that the BlobLink cases have something to attach to and are
    // not skipped as links to an unknown page.
    s0.add_node(2);
    std::vector<uint8_t> body(8);
    // next_lsn() is read before the message is added, so it is the Lsn the message is about to
    // get.
    for (int i = 0; i < 8; ++i) body[i] = static_cast<uint8_t>(s0.next_lsn() >> (8 * i));
    s0.add(c.kind, 2, body);  // its blob file was never written
    if (c.after == Case::Replaced) s0.add_node(2);
    if (c.after == Case::Freed) s0.add_free(2);
    if (c.after == Case::Linked) s0.add_link(2);
    // Written directly because put() goes to the fixture's own store, not to this case's.
    s0.write_to(*fresh.running.file, 0);
    const auto before = folder_image(*fresh.fs, "/store");

    auto recovered = snapshot::read_or_advance(fresh.running, *fresh.pool);
    EXPECT_EQ(recovered.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_TRUE(!recovered && recovered.error().is_corruption());
      EXPECT_EQ(folder_image(*fresh.fs, "/store"), before) << "a refused start changes nothing";
    }
  }
}

TEST_F(RecoveryTest, AnIdWithoutStateBelowAHigherOneIsCorruption) {
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  // Replaying this node leaves ids 1 to 4 in the table without any state, although ids are handed
  // out without gaps in a sound log.
  s0.add_node(5);
  put(s0, 0);
  const auto before = folder_image(*fx.fs, "/store");
  auto recovered = recover();
  ASSERT_FALSE(recovered);
  EXPECT_TRUE(recovered.error().is_corruption());
  EXPECT_EQ(folder_image(*fx.fs, "/store"), before);
}

TEST_F(RecoveryTest, AReadErrorFailsTheStartAndChangesNothing) {
  // A snapshot, a replay across two segments with a blob, and a torn
  // segment beyond: every read of the start fails in turn.
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, Snapshot{.stable_lsn = 20, .active_segment = 0, .pt = {}, .required_len = std::nullopt}));
  auto s0 = segment(0, -1);
  s0.add(MessageKind::InlineMeta, 0, {0});
  s0.add(MessageKind::Counter, 1, {0});
  const Lsn blob_msg = s0.next_lsn();
  std::vector<uint8_t> body(8);
  for (int i = 0; i < 8; ++i) body[i] = static_cast<uint8_t>(blob_msg >> (8 * i));
  s0.add(MessageKind::BlobNode, 2, body);
  s0.cap();
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, blob_msg, std::vector<uint8_t>(300, 9)));
  auto s1 = segment(SL, SL - 1);
  s1.add_node(3);
  // The segment at 2 * SL is missing, so this one lies beyond the end of the log and a successful
  // start clears its slot. That gives the failed rounds a change they must not make.
  auto s3 = segment(3 * SL, SL + 40);
  s3.add_node(4);
  put(s0, 0);
  put(s1, S);
  put(s3, 2 * S);
  const auto before = folder_image(*fx.fs, "/store");

  uint32_t failures = 0;
  // Each round lets one more read through before the failing one. The loop ends when a start needs
  // no more reads than were let through, so it adapts to however many reads a start makes.
  for (uint32_t skip = 0;; ++skip) {
    fx.fs->inject({.op = fs::MemoryFs::Op::Read, .error = EIO, .skip = skip});
    auto recovered = recover();
    // Has to come before the comparison below, because folder_image reads through the same file
    // system and would meet the fault itself.
    fx.fs->clear_faults();
    if (recovered) break;
    ++failures;
    ASSERT_TRUE(recovered.error().is_io()) << skip << ": " << recovered.error().debug_string();
    EXPECT_EQ(recovered.error().io_error().os_code(), EIO);
    // Also what keeps the rounds comparable: they share one store, so each must find it as the
    // first one did.
    ASSERT_EQ(folder_image(*fx.fs, "/store"), before) << "read " << skip;
  }
  EXPECT_GE(failures, 8u) << "the snapshot, the headers, the segments and the blob were each read";
  const Snapshot snapshot = snapshot::read_snapshot(fx.config).value().value();
  // Pages 0 to 3, with page 2 coming from the blob message. Page 4 was only in the torn segment.
  EXPECT_EQ(snapshot.pt.size(), 4u);
  EXPECT_TRUE(all_zero(2 * S, S)) << "with the reads back, the torn segment is cleared";
}

// ---- a data file cut short

// A store whose snapshot rests on slot 3, and a session after it that
// crashed: the page of slot 3 moved on to slot 1, slot 3 was freed and taken
// again by the segment at 5S, and the segment at 6S in slot 2 followed.
// Cutting slot 3 off takes the segment at 5S, below the tail run at 6S: to
// the log alone that is a segment cleaned and cut off the file while the
// store ran.
TEST_F(RecoveryTest, ACutBelowWhatTheSnapshotRestsOnIsCorruption) {
  struct Case {
    const char* name;
    bool records_required_len;  // false: a snapshot as stores wrote before the record
    uint64_t file_len;
    bool refused;
  };
  const Case cases[] = {
      {"whole", true, 4 * S, false},
      {"slot 3 cut off", true, 3 * S, true},
      {"slot 3 cut off, snapshot without the record", false, 3 * S, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture fresh{S};
    // Makes the new store the fixture's, so that put(), recover() and the other helpers work on
    // it.
    std::swap(fx, fresh);
    auto s0 = segment(0, -1);
    const Lsn meta = s0.add(MessageKind::InlineMeta, 0, {0});
    const Lsn counter = s0.add(MessageKind::Counter, 1, {0});
    s0.cap();
    auto s3 = segment(3 * SL, 2 * SL);
    const Lsn first = s3.add_node(2);
    // Ends where the segment at 3 * SL ends, so the replay starts with the segment at 4 * SL.
    Snapshot snapshot{.stable_lsn = 4 * SL,
                      .active_segment = std::nullopt,
                      .pt = {present(meta, meta, static_cast<uint64_t>(counter - meta)),
                             present(counter, counter, 10), present(first, 3 * S + 20, 48)},
                      .required_len = std::nullopt};
    // The last fragment ends at 3 * 4096 + 20 + 48 = 12356. Cutting slot 3 off leaves 12288 bytes,
    // which is too short, and that comparison is all that reveals the loss.
    if (c.records_required_len) snapshot.required_len = snapshot.fragments_end();
    ASSERT_TRUE(snapshot::write_snapshot(fx.config, snapshot));
    put(s0, 0);
    put(s3, 3 * S);
    auto s4 = segment(4 * SL, 4 * SL - 1);
    const Lsn moved = s4.add_node(2);
    s4.cap();
    auto s5 = segment(5 * SL, 5 * SL - 1);
    const Lsn newest = s5.add_node(2);
    s5.cap();
    // Its stable Lsn lies inside itself, which puts the missing segment at 5 * SL below the tail
    // run. A gap there is normal after cleaning, so the replay passes over it.
    auto s6 = segment(6 * SL, 6 * SL + 100);
    s6.add_node(3);
    put(s4, S);
    // Overwrites the segment the snapshot points into. That is fine in the whole file, because the
    // replay moves page 2 on before anything relies on its old place.
    put(s5, 3 * S);
    put(s6, 2 * S);
    ASSERT_TRUE(fx.running.file->set_len(c.file_len));
    const auto before = folder_image(*fx.fs, "/store");

    auto recovered = recover();
    if (c.refused) {
      ASSERT_FALSE(recovered);
      EXPECT_TRUE(recovered.error().is_corruption());
      EXPECT_EQ(folder_image(*fx.fs, "/store"), before) << "a refused start changes nothing";
      continue;
    }
    ASSERT_TRUE(recovered) << recovered.error().debug_string();
    // Page 3 comes from the segment at 6 * SL in slot 2. It survives the cut, so the replay
    // reaches the end of the log in both cases that open.
    ASSERT_EQ(recovered->pt.size(), 4u);
    const Lsn page2 = std::get<PageState::Present>(recovered->pt[2].state).base.lsn;
    // Without the record the start cannot tell, and goes on as it always
    // did: with the state before the lost segment.
    EXPECT_EQ(page2, c.file_len == 4 * S ? newest : moved);
    EXPECT_EQ(recovered->required_len, recovered->fragments_end()) << "the new snapshot records what it rests on";
  }
}

TEST_F(RecoveryTest, AStateCutOffTheFileIsCorruptionWhateverTheSnapshotRecords) {
  // A snapshot at the end of the log, as a clean close leaves it, written
  // as stores wrote it before recording what it rests on; the data file cut
  // inside the last page state, which no replay reads.
  auto s0 = segment(0, -1);
  const Lsn meta = s0.add(MessageKind::InlineMeta, 0, {0});
  const Lsn counter = s0.add(MessageKind::Counter, 1, {0});
  s0.cap();
  auto s1 = segment(SL, 0);
  const Lsn node = s1.add_node(2);
  s1.cap();
  put(s0, 0);
  put(s1, S);
  const Snapshot snapshot{.stable_lsn = 2 * SL,
                          .active_segment = std::nullopt,
                          .pt = {present(meta, meta, static_cast<uint64_t>(counter - meta)), present(counter, counter, 10),
                                 present(node, S + 20, 48)},
                          .required_len = std::nullopt};
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, snapshot));
  // The node ends at 4096 + 20 + 48 = 4164 and the file now ends at 4163, one byte short. The
  // snapshot already reaches the end of the log, so only a check of its fragments against the file
  // length can notice.
  ASSERT_TRUE(fx.running.file->set_len(S + 20 + 47));
  const auto before = folder_image(*fx.fs, "/store");
  auto recovered = recover();
  ASSERT_FALSE(recovered) << "rather than open and fail to read page 2";
  EXPECT_TRUE(recovered.error().is_corruption());
  EXPECT_EQ(folder_image(*fx.fs, "/store"), before);

  ASSERT_TRUE(fx.running.file->set_len(2 * S));
  // Equality includes the empty required_len: with nothing to replay, the old snapshot is returned
  // without the record being added.
  EXPECT_EQ(recover().value(), snapshot) << "whole again, the store written before the record opens as it did";
}

// ---- the accountant and the log after recovery

TEST_F(RecoveryTest, AnAccountantOverFreeSegmentsKeepsOne) {
  // The slots have valid headers, but the empty snapshot has no page in them, so the accountant
  // counts all three as free.
  for (uint64_t i = 0; i < 3; ++i) put(segment(static_cast<Lsn>(i) * SL, 0), i * S);
  auto sa = recovery::start_accountant(fx.running, Snapshot{}, std::make_shared<ToClean>(), fx.pool).value();
  // One free slot is kept for the log to write into next; the other two are cut off the end, which
  // brings the tip down to S.
  EXPECT_EQ(sa.free_list(), std::set<LogOffset>{0});
  EXPECT_EQ(sa.tip(), S);
  EXPECT_EQ(fx.running.file->size().value(), S) << "the cuts are done before start returns";
  // The kept slot's old header is wiped, so a later scan sees an unused slot and not the segment
  // that once lay there.
  EXPECT_TRUE(all_zero(0, S));
  EXPECT_TRUE(sa.ordering().empty());
}

TEST_F(RecoveryTest, AnAccountantNeverCutsTheFileBelowWhatTheSnapshotRestsOn) {
  for (uint64_t i = 0; i < 4; ++i) put(segment(static_cast<Lsn>(i) * SL, 0), i * S);
  // Only slot 0 holds a page. The record asks for 8202 bytes, whose last one, 8201, is in slot 2:
  // slot 3 may go, while slots 1 and 2 stay in the file as free.
  Snapshot snapshot{.stable_lsn = 4 * SL, .active_segment = std::nullopt, .pt = {present(20, 20, 30)},
                    .required_len = 2 * S + 10};
  auto sa = recovery::start_accountant(fx.running, snapshot, std::make_shared<ToClean>(), fx.pool).value();
  EXPECT_EQ(fx.running.file->size().value(), 3 * S) << "slot 2 holds byte 2S + 9, so it stays";
  EXPECT_EQ(sa.free_list(), (std::set<LogOffset>{S, 2 * S}));
  EXPECT_EQ(sa.tip(), 3 * S);
}

TEST_F(RecoveryTest, AnAccountantCountsEveryFragmentWhereItLies) {
  ASSERT_TRUE(fx.running.file->set_len(4 * S));
  Snapshot snapshot{.stable_lsn = 5 * SL + 200, .active_segment = std::nullopt, .pt = {}, .required_len = std::nullopt};
  // One page spread over three slots. The last fragment has Lsn 5 * SL + 20 but lies in slot 3, so
  // a slot's segment Lsn has to come from the fragment's Lsn and cannot be derived from the
  // offset.
  snapshot.pt.push_back(present(20, 20, 30,
                                {{SL + 20, DiskPtr::inline_at(S + 20), 10},
                                 {5 * SL + 20, DiskPtr::inline_at(3 * S + 20), 11}}));
  snapshot.pt.emplace_back().state = PageState::Free{SL + 100, DiskPtr::inline_at(S + 100)};
  auto sa = recovery::start_accountant(fx.running, snapshot, std::make_shared<ToClean>(), fx.pool).value();
  ASSERT_EQ(sa.segments().size(), 4u);
  const auto active = [&](size_t i) { return std::get<Segment::Active>(sa.segments()[i].state()); };
  EXPECT_EQ(active(0).pids, PidSet{0});
  EXPECT_EQ(active(0).rss, 30u);
  EXPECT_EQ(active(1).pids, (PidSet{0, 1}));
  EXPECT_EQ(active(1).rss, 10u + 32u) << "a freed page counts 32 bytes";
  EXPECT_EQ(active(3).lsn, 5 * SL);
  EXPECT_TRUE(sa.segments()[2].is_free());
  EXPECT_EQ(sa.free_list(), std::set<LogOffset>{2 * S});
  // Slot 2 is free but slot 3 behind it is in use, so nothing can be cut off the end.
  EXPECT_EQ(sa.tip(), 4 * S);
  EXPECT_EQ(sa.ordering(), (std::map<Lsn, LogOffset>{{0, 0}, {SL, S}, {5 * SL, 3 * S}}));

  // A fragment of another use of a slot that already holds one.
  snapshot.pt.push_back(present(7 * SL + 20, 20, 5));
  auto contradicting = recovery::start_accountant(fx.running, snapshot, std::make_shared<ToClean>(), fx.pool);
  ASSERT_FALSE(contradicting);
  EXPECT_TRUE(contradicting.error().is_corruption());
}

TEST_F(RecoveryTest, AnActiveSegmentMayLieJustPastTheFileEnd) {
  ASSERT_TRUE(fx.running.file->set_len(2 * S));
  // The slot at 2 * S starts exactly where the two-slot file ends, as when a segment was chosen
  // but nothing of it was written. It gets a third entry, with 9 * SL + 100 rounded down to 9 *
  // SL.
  Snapshot snapshot{.stable_lsn = 9 * SL + 100, .active_segment = 2 * S, .pt = {}, .required_len = std::nullopt};
  auto sa = recovery::start_accountant(fx.running, snapshot, std::make_shared<ToClean>(), fx.pool).value();
  ASSERT_EQ(sa.segments().size(), 3u);
  EXPECT_EQ(sa.segments()[2].lsn(), 9 * SL);
  EXPECT_EQ(sa.tip(), 3 * S);

  // One slot further would leave a slot between the file's end and the active segment that nothing
  // accounts for.
  snapshot.active_segment = 3 * S;
  auto beyond = recovery::start_accountant(fx.running, snapshot, std::make_shared<ToClean>(), fx.pool);
  ASSERT_FALSE(beyond);
  EXPECT_TRUE(beyond.error().is_corruption());

  // No log position lies below its file offset.
  snapshot = Snapshot{.stable_lsn = SL + 100, .active_segment = 2 * S, .pt = {}, .required_len = std::nullopt};
  auto below = recovery::start_log(fx.running, snapshot, fx.pool);
  ASSERT_FALSE(below);
  EXPECT_TRUE(below.error().is_corruption());
}

// Reserves room and completes the write at once, returning the message's Lsn and the pointer to
// it. A failed reservation or completion is a test failure, not a result for the caller to handle.
std::pair<Lsn, DiskPtr> write(Log& log, LogKind kind, PageId pid, const LogItem& item) {
  auto reserved = log.reserve(kind, pid, item);
  EXPECT_TRUE(reserved) << reserved.error().debug_string();
  return reserved->complete().value();
}

TEST_F(RecoveryTest, TheLogGoesOnInsideItsRecoveredSegment) {
  const Meta meta = testing::meta_of_size(30);
  // Large enough to move the recovery point well into the segment, yet small enough that all the
  // messages fit into the first one.
  const Meta big = testing::meta_of_size(2000);
  std::pair<Lsn, DiskPtr> first;
  {
    Log log = recovery::start_log(fx.running, Snapshot{}, fx.pool).value();
    EXPECT_EQ(log.flush().value(), 0u) << "a fresh log has nothing to flush";
    write(log, LogKind::Replace, META_PID, LogItem::meta(meta));
    write(log, LogKind::Replace, COUNTER_PID, LogItem::counter(0));
    first = write(log, LogKind::Replace, 2, LogItem::meta(big));
  }
  // Kept for comparison after the second log has run, since a resumed segment must go on under the
  // header it already has.
  const auto header = bytes(0, SEG_HEADER_LEN);
  // The first log has gone out of scope by now. The two must not overlap, because recovery reads
  // and may zero the file the log was writing.
  const Snapshot recovered = recover().value();
  ASSERT_EQ(recovered.pt.size(), 3u);
  EXPECT_EQ(std::get<PageState::Present>(recovered.pt[2].state).base.pointer, first.second);
  EXPECT_EQ(recovered.active_segment, 0u);

  std::pair<Lsn, DiskPtr> later;
  {
    Log log = recovery::start_log(fx.running, recovered, fx.pool).value();
    // The log counts its stable Lsn as the last durable position, while the snapshot stores the
    // next one to write, hence the difference of one.
    EXPECT_EQ(log.iobufs().stable_lsn(), *recovered.stable_lsn - 1);
    later = write(log, LogKind::Link, 2, LogItem::meta(meta));
    EXPECT_EQ(later.first, *recovered.stable_lsn) << "the first new message starts at the recovery point";
  }
  EXPECT_EQ(bytes(0, SEG_HEADER_LEN), header) << "no second header for the resumed segment";
  const Snapshot again = recover().value();
  const auto& page = std::get<PageState::Present>(again.pt[2].state);
  // The link written after the restart joins the base written before it, so both sessions read
  // back as one log.
  ASSERT_EQ(page.frags.size(), 1u);
  EXPECT_EQ(page.frags[0].lsn, later.first);
  // The link moved the recovery point, so this start wrote a snapshot under a new name and removed
  // the one before it.
  EXPECT_EQ(snapshot_names().size(), 1u);
}

}  // namespace
}  // namespace vellum
