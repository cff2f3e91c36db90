/*
 * Exercises the page cache's log from reservation to recovery: messages are reserved and completed
 * or aborted, buffers are sealed and written, and the bytes are read back through the log or
 * straight from the file. Much of it runs on an in-memory file system from the fixture, which can
 * inject faults and give the image a power cut would leave. The expected numbers follow from one
 * layout: a 20-byte segment header, then messages with an 8- or 9-byte header, so the first
 * message of a fresh log has Lsn 20. A completed message may still sit in an open buffer, so tests
 * that inspect the file first flush, roll or read through the log.
 */
#include "vellum/pagecache/logger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <latch>
#include <thread>

#include "base/log.hpp"
#include "log_fixture.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/pagecache/iterator.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

using base::log::Level;
using fs::MemoryFs;
using testing::encode;
using testing::LogFixture;
using testing::meta_of_size;

// The segment size of the small-log tests; Lsns and file offsets below are worked out from it, so
// changing it alters how many messages fit and where segments roll.
constexpr uint64_t S = 4096;

// Reserves space and completes it at once, giving the message's Lsn and pointer. Success does not
// mean the bytes are in the file: the buffer may stay open until a flush, a roll or a full segment
// seals it.
std::pair<Lsn, DiskPtr> write(Log& log, LogKind kind, PageId pid, const LogItem& item) {
  auto reserved = log.reserve(kind, pid, item);
  EXPECT_TRUE(reserved) << reserved.error().debug_string();
  auto completed = reserved->complete();
  EXPECT_TRUE(completed) << completed.error().debug_string();
  return completed.value();
}

// The message at `lid`, read from the data file's bytes.
LogRead read_back(const LogFixture& fx, LogOffset lid, SegmentNumber expected) {
  const auto bytes = fx.file_bytes();
  // Rounds down to the segment's start, because read_message takes the segment's bytes and their
  // file offset. With 4096-byte segments, lid 4116 gives start 4096 and the message lies 20 bytes
  // into the span.
  const LogOffset start = lid - lid % fx.config->segment_size;
  return recovery::read_message(Bytes(bytes).subspan(start), start, fx.config, lid, expected).value();
}

// Takes each permitted pairing of log kind, page and item through reserve, complete and read,
// checking which message kind comes out. The same item can map to different kinds: a small map is
// InlineMeta under META_PID but InlineNode under page 7.
TEST(LogReserve, KindsBodiesAndTheBlobThreshold) {
  // With 512 KiB segments, items of up to 131,020 bytes go inline.
  LogFixture fx(524288);
  Log log = fx.start();
  const Meta inline_max = meta_of_size(131020);
  // One byte over the inline limit, so the body goes to a blob file and the log keeps a short
  // message.
  const Meta blob_min = meta_of_size(131021);
  const Meta small = meta_of_size(40);
  struct Case {
    LogKind log_kind;
    PageId pid;
    LogItem item;
    MessageKind kind;
  };
  const Case cases[] = {
      {LogKind::Replace, COUNTER_PID, LogItem::counter(70000), MessageKind::Counter},
      {LogKind::Replace, COUNTER_PID, LogItem::meta(blob_min), MessageKind::BlobNode},
      {LogKind::Replace, META_PID, LogItem::meta(small), MessageKind::InlineMeta},
      {LogKind::Replace, META_PID, LogItem::meta(blob_min), MessageKind::BlobMeta},
      {LogKind::Replace, 7, LogItem::meta(inline_max), MessageKind::InlineNode},
      {LogKind::Replace, 7, LogItem::meta(blob_min), MessageKind::BlobNode},
      {LogKind::Replace, BATCH_MANIFEST_PID, LogItem::meta(small), MessageKind::InlineNode},
      {LogKind::Link, 9, LogItem::meta(small), MessageKind::InlineLink},
      {LogKind::Link, 9, LogItem::meta(blob_min), MessageKind::BlobLink},
      {LogKind::Free, 9, LogItem::free(), MessageKind::Free},
  };
  for (const Case& c : cases) {
    auto reserved = log.reserve(c.log_kind, c.pid, c.item);
    ASSERT_TRUE(reserved);
    const bool blob = is_blob(c.kind);
    EXPECT_EQ(reserved->pointer().is_blob(), blob) << debug_string(c.kind);
    // A blob message's body in the log is just the blob's 8-byte Lsn, however large the item; an
    // inline body is the serialized item.
    const uint64_t body_len = blob ? 8 : c.item.serialized_size();
    // The header's encoded length depends on its values, so the expected size is computed from a
    // full header. Segment number 0 holds throughout, since the whole table takes little more than
    // 131,020 of the segment's 524,288 bytes.
    const MessageHeader expected{.kind = c.kind, .segment_number = 0, .pid = c.pid, .len = body_len};
    EXPECT_EQ(reserved->log_size(), expected.encoded_len() + body_len);
    const auto [lsn, pointer] = reserved->complete().value();
    if (blob) {
      EXPECT_EQ(pointer, DiskPtr::blob_at(pointer.offset, lsn)) << "a new blob is named by its message";
    }

    // This read comes before read_back on purpose: nothing is flushed explicitly, and read_back
    // sees just what has reached the file.
    auto read = log.read(c.pid, lsn, pointer);
    ASSERT_TRUE(read) << read.error().debug_string();
    if (blob) {
      const auto& b = std::get<log_read::Blob>(*read);
      EXPECT_EQ(b.header.kind, c.kind);
      EXPECT_EQ(b.item, encode(c.item));
      // The log itself holds the short message with the blob's Lsn.
      const auto in_log = std::get<log_read::Blob>(read_back(fx, pointer.offset, 0));
      EXPECT_EQ(in_log.header.len, 8u);
      EXPECT_EQ(in_log.blob_lsn, lsn);
    } else {
      const auto& in = std::get<log_read::Inline>(*read);
      EXPECT_EQ(in.header.kind, c.kind);
      EXPECT_EQ(in.header.pid, c.pid);
      EXPECT_EQ(in.body, encode(c.item));
      EXPECT_EQ(in.len, in.header.encoded_len() + in.body.size());
    }
  }

  // Skip is valid with the batch manifest's page; the death test below shows it refused for page
  // 5. The item's Lsn, 1234, must come back unchanged, apart from the message's own Lsn.
  auto manifest = log.reserve(LogKind::Skip, BATCH_MANIFEST_PID, LogItem::blob_lsn(1234));
  ASSERT_TRUE(manifest);
  const auto [lsn, pointer] = manifest->complete().value();
  EXPECT_EQ(std::get<log_read::BatchManifest>(log.read(BATCH_MANIFEST_PID, lsn, pointer).value()).lsn, 1234);
}

TEST(LogReserveDeathTest, ProgrammingErrors) {
  // The threadsafe style re-runs the test binary for each death check instead of continuing in a
  // bare fork, which matters as the log works with a thread pool.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LogFixture fx(S);
  Log log = fx.start();
  // With 4096-byte segments 2000 bytes is over the inline limit, so this item counts as a blob;
  // that is the `true` in the first expected message.
  const Meta big = meta_of_size(2000);
  EXPECT_DEATH((void)log.reserve(LogKind::Free, 5, LogItem::meta(big)),
               "unexpected combination of PageId, LogKind, and blob status: \\(5, Free, true\\)");
  EXPECT_DEATH((void)log.reserve(LogKind::Skip, 5, LogItem::free()), "unexpected combination");
  // Passing an existing blob's Lsn (40) means the page keeps that blob, so the item must be a
  // blob_lsn and not a new body.
  EXPECT_DEATH((void)log.reserve_inner(LogKind::Replace, 5, LogItem::meta(big), 40), "blob rewrite over the blob");
  // Completing and aborting both use up a reservation, so a second finish of either sort dies with
  // the same message. The statements run in a child process and leave the parent's log untouched.
  EXPECT_DEATH(
      {
        auto r = log.reserve(LogKind::Free, 5, LogItem::free());
        (void)r->complete();
        (void)r->complete();
      },
      "flushing already-flushed reservation!");
  EXPECT_DEATH(
      {
        auto r = log.reserve(LogKind::Free, 5, LogItem::free());
        (void)r->abort();
        (void)r->complete();
      },
      "flushing already-flushed reservation!");
}

// Covers three ways a reservation ends without being completed, and what each does to the blob:
// abort of a new blob removes it, abort of a rewrite keeps it, and dropping the reservation keeps
// it too.
TEST(LogReserve, AbortCancelsTheMessageAndRemovesOnlyItsOwnBlob) {
  LogFixture fx(S);
  Log log = fx.start();
  const Meta small = meta_of_size(50);
  const Meta big = meta_of_size(2000);

  auto inline_msg = log.reserve(LogKind::Replace, 5, LogItem::meta(small)).value();
  // Abort still returns an Lsn and pointer, because the reserved space stays in the log and
  // readers must be able to step over it by its length.
  const auto [lsn, pointer] = inline_msg.abort().value();
  auto canceled = log.read(5, lsn, pointer).value();
  EXPECT_EQ(std::get<log_read::Canceled>(canceled).len, inline_msg.log_size())
      << "a Canceled message keeps its length and a valid checksum";

  auto blob_msg = log.reserve(LogKind::Replace, 5, LogItem::meta(big)).value();
  const Lsn blob = blob_msg.pointer().blob_lsn;
  // The blob file exists as soon as reserve returns, before the message is completed; this is why
  // abort has something to remove.
  EXPECT_TRUE(fx.fs->stat(fx.config.blob_path(blob)));
  const auto aborted = blob_msg.abort().value();
  EXPECT_FALSE(fx.fs->stat(fx.config.blob_path(blob)));
  // The pointer still names the blob, so the read goes to the missing file and fails with NotFound
  // instead of returning a Canceled message.
  auto gone = log.read(5, aborted.first, aborted.second);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().io_error().kind(), IoError::Kind::NotFound);
  // Both outcomes are accepted: either way the message left in the log gives no item to a reader.
  EXPECT_TRUE(std::holds_alternative<log_read::DanglingBlob>(read_back(fx, aborted.second.offset, 0)) ||
              std::holds_alternative<log_read::Canceled>(read_back(fx, aborted.second.offset, 0)));

  // A page moved by cleaning logs a new message for its existing blob.
  const auto kept = write(log, LogKind::Replace, 6, LogItem::meta(big));
  // The last argument names the blob the page already has. The new pointer therefore pairs a fresh
  // log offset with the old blob's Lsn, unlike a new blob, whose Lsn is that of its own message.
  auto rewrite = log.reserve_inner(LogKind::Replace, 6, LogItem::blob_lsn(kept.first), kept.first).value();
  EXPECT_EQ(rewrite.pointer(), DiskPtr::blob_at(rewrite.pointer().offset, kept.first));
  EXPECT_TRUE(rewrite.abort());
  EXPECT_TRUE(fx.fs->stat(fx.config.blob_path(kept.first))) << "an aborted rewrite leaves the page's blob alone";
  // The rewrite is repeated and completed this time. Reading through the new message must give the
  // original body, which shows that the aborted attempt did no harm to the blob.
  auto moved = log.reserve_inner(LogKind::Replace, 6, LogItem::blob_lsn(kept.first), kept.first).value();
  const auto [moved_lsn, moved_ptr] = moved.complete().value();
  EXPECT_EQ(std::get<log_read::Blob>(log.read(6, moved_lsn, moved_ptr).value()).item, encode(LogItem::meta(big)));

  // A dropped reservation is canceled too, but leaves its blob to start-up.
  Lsn dropped_blob = 0;
  LogOffset dropped_lid = 0;
  {
    // The Lsn and offset are copied out because the reservation is destroyed at the end of this
    // block, which is what cancels it.
    auto dropped = log.reserve(LogKind::Replace, 7, LogItem::meta(big)).value();
    dropped_blob = dropped.pointer().blob_lsn;
    dropped_lid = dropped.pointer().offset;
  }
  // read_back looks at file bytes, so the canceled message has to be flushed out of its buffer
  // first.
  ASSERT_TRUE(log.flush());
  EXPECT_TRUE(std::holds_alternative<log_read::Canceled>(read_back(fx, dropped_lid, 0)));
  EXPECT_TRUE(fx.fs->stat(fx.config.blob_path(dropped_blob)));
  EXPECT_TRUE(fx.config.global_error());
}

// Checks the order of durability: once the log message is synced, the blob it points to must
// already be on stable storage, or recovery would find a message with no body.
TEST(LogReserve, ACompletedBlobMessageIsDurableWithItsBlob) {
  LogFixture fx(S);
  Log log = fx.start();
  const Meta big = meta_of_size(3000);
  const auto [lsn, pointer] = write(log, LogKind::Replace, 5, LogItem::meta(big));
  ASSERT_TRUE(log.flush());

  // After a power cut the durable message must find its blob whole.
  StoreConfig after;
  // DropUnsynced keeps just what was synced. A second configuration with the same path and segment
  // size is laid over that image, so blob paths resolve inside the image and not in the live file
  // system.
  after.edit().fs = fx.fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 1);
  after.edit().path = "/store";
  after.edit().segment_size = S;
  auto file = after.fs().open("/store/db", fs::OpenOptions::read_only()).value();
  std::vector<uint8_t> segment(S);
  ASSERT_TRUE(parallel_io::pread(*file, segment, 0));
  // Segment 0 starts at file offset 0, so the pointer's offset serves as the position within this
  // one segment.
  auto read = recovery::read_message(segment, 0, after, pointer.offset, 0);
  ASSERT_TRUE(read) << read.error().debug_string();
  EXPECT_EQ(std::get<log_read::Blob>(*read).item, encode(LogItem::meta(big)));
}

TEST(LogBuffers, RollsAndFlushesOfAFreshLog) {
  LogFixture fx(S);
  Log log = fx.start();
  EXPECT_EQ(log.flush().value(), 0u) << "nothing reserved: nothing to wait for";
  // Lsn 0 is the first byte of the log, so -1 says that no byte is stable yet.
  EXPECT_EQ(log.iobufs().stable_lsn(), -1);
  EXPECT_EQ(log.roll_iobuf().value(), 20u) << "a fresh segment header alone is rolled";
  // Waits for the header's last byte: its 20 bytes take Lsns 0 to 19.
  ASSERT_TRUE(log.iobufs().make_stable(19, false));
  // The second argument is the stable Lsn recorded in the header, -1 as nothing was stable when
  // this first segment began.
  const auto header = SegmentHeader::encode(0, -1);
  EXPECT_EQ(fx.file_bytes(), std::vector<uint8_t>(header.begin(), header.end()));
  EXPECT_EQ(log.roll_iobuf().value(), 0u) << "the buffer after it starts at offset 0";

  const auto [lsn, pointer] = write(log, LogKind::Free, 5, LogItem::free());
  EXPECT_EQ(lsn, 20);
  // The 8-byte message takes Lsns 20 to 27, and the maximum is inclusive. The flush below then
  // moves the stable Lsn from 19 to 27, hence its result of 8.
  EXPECT_EQ(log.iobufs().max_reserved_lsn(), 27);
  EXPECT_EQ(log.flush().value(), 8u) << "a flush seals the buffer holding its target and waits for it";
  EXPECT_EQ(fx.file_bytes().size(), 28u);
}

// Checks when a message still fits in a segment and how the unused end is filled. Exactly 32 bytes
// left take a 32-byte message, a 33-byte one moves on, and with 31 left even an 8-byte message
// moves on.
TEST(LogBuffers, SegmentEndsPaddingAndTheRedZone) {
  // Inline messages of 981 bytes (972-byte bodies) and one filler bring
  // segment 0 to `left` bytes before its end; then a message of `next_len`.
  struct Case {
    uint64_t left, next_len;
    bool same_segment;
  };
  for (const Case c : {Case{32, 32, true}, Case{32, 33, false}, Case{31, 8, false}, Case{152, 981, false}}) {
    SCOPED_TRACE(::testing::Message() << c.left << " left, next " << c.next_len);
    LogFixture fx(S);
    Log log = fx.start();
    const Meta full = meta_of_size(972);
    for (int i = 0; i < 4; ++i) write(log, LogKind::Replace, 5, LogItem::meta(full));
    // The space after the header and four full messages is 4096 - 20 - 3924 = 152 bytes. To leave
    // 32, the filler must be 120 bytes, an 8-byte header and a 112-byte body; to leave 152, no
    // filler is written.
    const uint64_t filler = S - 20 - 4 * 981 - c.left;
    if (filler > 0) write(log, LogKind::Replace, 5, LogItem::meta(meta_of_size(filler - 8)));
    // An 8-byte message is a Free; longer ones carry a META map.
    const Meta next_meta = c.next_len > 8 ? meta_of_size(c.next_len - (c.next_len > 248 ? 9 : 8)) : Meta{};
    const LogItem next_item = c.next_len > 8 ? LogItem::meta(next_meta) : LogItem::free();
    const auto [lsn, pointer] = write(log, c.next_len > 8 ? LogKind::Replace : LogKind::Free, 6, next_item);
    ASSERT_TRUE(log.flush());

    if (c.same_segment) {
      // In the first segment of a fresh log Lsn and file offset coincide, so both equal S - left.
      EXPECT_EQ(lsn, Lsn(S - c.left));
      EXPECT_EQ(pointer.offset, S - c.left);
      continue;
    }
    EXPECT_EQ(lsn, Lsn(S + 20)) << "the next segment starts after its header";
    EXPECT_EQ(pointer.offset, S + 20);
    const auto bytes = fx.file_bytes();
    const auto seg1 = SegmentHeader::decode(std::span<const uint8_t, 20>(bytes.data() + S, 20));
    EXPECT_TRUE(seg1.ok);
    EXPECT_EQ(seg1.lsn, Lsn(S));
    // A Cap message needs 32 bytes of its own, so it is written when at least that much is left;
    // its len counts the padding after those. With 152 left, len is 120; with exactly 32 left, it
    // is 0.
    if (c.left >= 32) {
      const auto cap = read_back(fx, S - c.left, 0);
      EXPECT_EQ(std::get<log_read::Cap>(cap).segment_number, 0u);
      Bytes in = Bytes(bytes).subspan(S - c.left);
      const auto header = MessageHeader::deserialize(in).value();
      EXPECT_EQ(header.len, c.left - 32);
      EXPECT_EQ(header.pid, CAP_PID);
    } else {
      EXPECT_TRUE(std::all_of(bytes.begin() + (S - c.left), bytes.begin() + S, [](uint8_t b) { return b == 0; }))
          << "fewer than 32 bytes left are zeroed";
    }
    EXPECT_EQ(std::get<log_read::Inline>(log.read(6, lsn, pointer).value()).body, encode(next_item));
  }
}

// A reused block must not carry bytes of an earlier segment into a new one, where they would end
// up in the file as padding or unused space.
TEST(LogBuffers, SpareSegmentMemoryComesBackZeroed) {
  auto spares = std::make_shared<SpareBufs>();
  auto first = spares->take(S);
  auto second = spares->take(S);
  ASSERT_NE(first->data(), second->data());
  // Fills the block with a non-zero pattern, so that a missing clear on reuse would be seen.
  std::memset(first->data(), 0xAB, S);
  // The address is saved before the block is released, so that the next take can be compared with
  // it. `second` is still held and so cannot be the block handed out.
  const uint8_t* reused = first->data();
  first.reset();
  const auto again = spares->take(S);
  EXPECT_EQ(again->data(), reused) << "a block let go of is taken again";
  EXPECT_TRUE(std::all_of(again->data(), again->data() + S, [](uint8_t b) { return b == 0; }));
  // A spare of size S cannot serve a request for 2 * S; the new block must have the requested size
  // and still be aligned.
  const auto other_size = spares->take(2 * S);
  EXPECT_EQ(other_size->size(), 2 * S);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(other_size->data()) % AlignedBuf::kAlignment, 0u);
}

// A buffer admits at most 127 writers at a time. The next reserve blocks until one leaves, and
// then goes on in the same buffer without sealing it.
TEST(LogBuffers, The128thWriterWaitsForOneOf127ToLeave) {
  LogFixture fx(S);
  Log log = fx.start();
  std::vector<Reservation> open;
  for (int i = 0; i < 127; ++i) open.push_back(log.reserve(LogKind::Free, 10 + i, LogItem::free()).value());
  auto late = std::async(std::launch::async, [&] { return log.reserve(LogKind::Free, 9, LogItem::free()); });
  // The timeout shows that the late writer is blocked. Space is not the cause: all 128 messages
  // and the header take 1044 of 4096 bytes.
  EXPECT_EQ(late.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Frees one writer's place by completing the last reservation; the loop below finishes the other
  // 126.
  ASSERT_TRUE(open.back().complete());
  auto reserved = late.get();
  ASSERT_TRUE(reserved);
  // The 127 earlier messages take 1016 bytes after the 20-byte header, so this one starts at Lsn
  // 1036.
  EXPECT_EQ(reserved->lsn(), 20 + 127 * 8) << "it lands in the same buffer";
  ASSERT_TRUE(reserved->complete());
  for (int i = 0; i < 126; ++i) ASSERT_TRUE(open[i].complete());
  // With all writers gone the flush can write the buffer, making Lsns 0 to 1043 stable at once.
  EXPECT_EQ(log.flush().value(), 20u + 128 * 8);
}

// The data file as stable storage holds it.
std::vector<uint8_t> durable_bytes(const LogFixture& fx) {
  const auto image = fx.fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
  auto file = image->open("/store/db", fs::OpenOptions::read_only()).value();
  std::vector<uint8_t> bytes(file->size().value());
  if (!bytes.empty() && !parallel_io::pread_exact(*file, bytes, 0)) std::abort();
  return bytes;
}

// Buffers finish in any order, and a power cut may keep any part of what
// was not synced. A segment put in a slot freed while the store ran must
// never show a new message beside the old segment's header (the next start
// would take the old segment for a damaged one): its own header is durable
// before anything else of it is written.
TEST(LogBuffers, ASegmentOverAnOldHeaderHasItsOwnHeaderDurableBeforeItsFirstWrite) {
  LogFixture fx(S);
  const auto old_header = SegmentHeader::encode(0, -1);
  // Puts a synced header in slot 0 to stand for the segment's earlier use, so that the crash image
  // would show it if the new header were not durable.
  ASSERT_TRUE(parallel_io::pwrite_all(*fx.running.file, old_header, 0));
  ASSERT_TRUE(fx.running.file->sync());
  // The accountant is set up by hand: it gives out slots 0 and S for Lsns 0 and S, and is then
  // told that the log is stable into the second segment. Slot 0 holds nothing live, so it becomes
  // free and is the one the log takes next.
  SegmentAccountant sa = fx.accountant();
  {
    // next() takes a held lock as an argument. No other thread uses the accountant yet, so a local
    // mutex is enough.
    std::mutex mutex;
    std::unique_lock lock(mutex);
    ASSERT_EQ(sa.next(0, lock).value().offset, 0u);
    ASSERT_EQ(sa.next(Lsn{S}, lock).value().offset, S);
    ASSERT_TRUE(sa.stabilize(Lsn{S} + 20));  // nothing lives in segment 0
  }
  ASSERT_EQ(sa.free_list(), std::set<LogOffset>{0});
  // Starts the log at Lsn 8192, past the two segments given out above. From here on Lsn and file
  // offset differ: this segment lies at offset 0.
  Log log = Log::start(fx.running, std::move(sa), RecoveredPosition{Lsn{2 * S}, std::nullopt}, fx.pool).value();

  // The first write into the segment fails: whatever it was to hold never
  // lands, but the header must be durable by then.
  fx.fs->inject({.op = MemoryFs::Op::Write, .path_contains = "/store/db"});
  // Succeeds in spite of the fault, because completing copies the message into an open buffer; the
  // failing write happens in the flush.
  write(log, LogKind::Free, 5, LogItem::free());
  EXPECT_FALSE(log.flush());
  const auto bytes = durable_bytes(fx);
  // The new header carries Lsn 8192 and, as stable Lsn, 8191, the last byte before this segment.
  const auto header = SegmentHeader::encode(Lsn{2 * S}, Lsn{2 * S} - 1);
  fprintf(stderr, "DBG size %zu first %d %d old %d\n", bytes.size(), bytes[0], header[0], old_header[0]);
  // Checked first so that the comparison below cannot run past the end of a shorter file.
  ASSERT_GE(bytes.size(), SEG_HEADER_LEN);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

// A data file whose syncs wait while the disk is stalled.
class StalledDisk final : public fs::Fs {
 public:
  explicit StalledDisk(std::shared_ptr<fs::Fs> inner) : inner_(std::move(inner)) {}

  // Makes later syncs of the data file block; one that has already passed the gate carries on.
  void stall() {
    std::lock_guard lock(gate_->mutex);
    gate_->stalled = true;
  }
  // The flag changes under the mutex, so a sync between its check and its wait cannot miss the
  // wake-up. All waiters are notified, as several syncs may be held up at once.
  void resume() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->stalled = false;
    }
    gate_->resumed.notify_all();
  }

  fs::IoResult<std::unique_ptr<fs::File>> open(const std::filesystem::path& path, fs::OpenOptions options) override {
    MQ_TRY(auto file, inner_->open(path, options));
    // Just the file named "db" is wrapped. Blobs and other files come back as they are and do not
    // stall.
    if (path.filename() != "db") return file;
    return std::unique_ptr<fs::File>(std::make_unique<GatedFile>(std::move(file), gate_));
  }
  fs::IoResult<fs::Metadata> stat(const std::filesystem::path& p) override { return inner_->stat(p); }
  fs::IoResult<void> create_dir(const std::filesystem::path& p) override { return inner_->create_dir(p); }
  fs::IoResult<void> remove_dir(const std::filesystem::path& p) override { return inner_->remove_dir(p); }
  fs::IoResult<void> remove_file(const std::filesystem::path& p) override { return inner_->remove_file(p); }
  fs::IoResult<void> rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return inner_->rename(a, b);
  }
  fs::IoResult<std::vector<fs::DirEntry>> list_dir(const std::filesystem::path& p) override {
    return inner_->list_dir(p);
  }
  fs::IoResult<void> sync_dir(const std::filesystem::path& p) override { return inner_->sync_dir(p); }
  fs::IoResult<std::filesystem::path> current_dir() override { return inner_->current_dir(); }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable resumed;
    bool stalled = false;
    // Returns at once when the disk is not stalled, and otherwise waits; the predicate also covers
    // spurious wake-ups. The lock is let go before the caller goes on to the inner sync, so syncs
    // do not exclude each other.
    void pass() {
      std::unique_lock lock(mutex);
      resumed.wait(lock, [&] { return !stalled; });
    }
  };
  // Shares ownership of the gate, so an open file stays usable even if the StalledDisk is
  // destroyed first.
  class GatedFile final : public fs::File {
   public:
    GatedFile(std::unique_ptr<fs::File> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    fs::IoResult<size_t> read_at(std::span<uint8_t> buf, uint64_t offset) override {
      return inner_->read_at(buf, offset);
    }
    // Writes are not held up, so the data arrives at once while its sync hangs.
    fs::IoResult<size_t> write_at(Bytes data, uint64_t offset) override { return inner_->write_at(data, offset); }
    fs::IoResult<uint64_t> size() override { return inner_->size(); }
    fs::IoResult<void> set_len(uint64_t len) override { return inner_->set_len(len); }
    fs::IoResult<void> sync() override {
      gate_->pass();
      return inner_->sync();
    }
    fs::IoResult<void> datasync() override {
      gate_->pass();
      return inner_->datasync();
    }
    fs::IoResult<void> try_lock_exclusive() override { return inner_->try_lock_exclusive(); }

   private:
    std::unique_ptr<fs::File> inner_;
    std::shared_ptr<Gate> gate_;
  };

  std::shared_ptr<fs::Fs> inner_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Without back-pressure a stalled disk let writers fill segment after
// segment, each holding its memory until written.
TEST(LogBackPressure, WritersWaitWhileTheDiskLagsSoTheLogStaysBounded) {
  auto pool = threadpool::Pool::start();
  auto disk = std::make_shared<StalledDisk>(std::make_shared<MemoryFs>());
  StoreConfig config;
  config.edit().fs = disk;
  config.edit().path = "/store";
  config.edit().segment_size = S;
  const RunningConfig running{config, config.open_file().value()};
  Log log = Log::start(running, SegmentAccountant(running, std::make_shared<ToClean>(), pool), std::nullopt, pool)
                .value();

  // The wait shows itself in a debug message, so the capture must be in place before the disk
  // stalls and the writer starts.
  base::log::ScopedCapture capture(Level::Debug);
  const auto waiting = [&] {
    const auto lines = capture.sink().lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const auto& line) { return line.message.starts_with("waiting for the disk"); });
  };
  // Stalled after the log has started, so any sync made during start-up goes through.
  disk->stall();
  constexpr uint64_t kSegments = 64;
  const Meta item = meta_of_size(900);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The goal of 64 segments, 262,144 bytes, is there to be out of reach while the disk is
    // stalled; after resume() it lets the loop end by itself.
    while (log.iobufs().max_reserved_lsn() < static_cast<Lsn>(kSegments * S)) {
      write(log, LogKind::Replace, 7, LogItem::meta(item));
    }
    done = true;
  });
  // Polls for up to about a minute (6000 times 10 ms) and stops early if the writer waits, or if
  // it finishes without ever having waited.
  for (int i = 0; i < 6000 && !waiting() && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waiting()) << "the writer waits for the disk";
  // These checks are EXPECT and not ASSERT because a failed ASSERT would return here, destroying a
  // joinable thread and ending the whole test program.
  EXPECT_FALSE(done);
  EXPECT_EQ(log.iobufs().writes_in_flight(), IoBufs::kMaxWritesInFlight);
  EXPECT_LE(log.iobufs().max_reserved_lsn(), static_cast<Lsn>((IoBufs::kMaxWritesInFlight + 2) * S))
      << "no more than the buffers in flight and the open one";

  // Must come before join(): the writer is blocked until the syncs go through, so joining first
  // would hang.
  disk->resume();
  writer.join();
  EXPECT_TRUE(log.flush());
}

// Drives mark_interval directly, as if buffers had finished out of order. A range marked above a
// gap is remembered, but the stable Lsn moves only when everything below it is marked too.
TEST(LogStability, RangesWrittenOutOfOrderJoinTheStableLsnInOrder) {
  LogFixture fx(S);
  Log log = fx.start();
  IoBufs& bufs = log.iobufs();
  ASSERT_EQ(log.roll_iobuf().value(), 20u);  // the header goes; the open buffer starts at Lsn 20, empty
  ASSERT_TRUE(bufs.make_stable(19, false));

  bufs.mark_interval(120, 50);  // 120..169, before 20..119
  EXPECT_EQ(bufs.stable_lsn(), 19) << "a range waits for every byte below it";
  // With `true` the target may lie inside a synced range that has not joined yet: 140 is within
  // 120 to 169, so there is nothing to wait for. With `false`, as in the first waiter below, the
  // stable Lsn itself must reach the target.
  EXPECT_EQ(bufs.make_stable(140, true).value(), 0u) << "partial: inside a synced range is enough";
  // Both waiters must have read the stable Lsn before the gap closes, or
  // they would find nothing to wait for: on a loaded machine a new thread
  // can take longer than the grace period to start.
  std::latch started(2);
  auto full = std::async(std::launch::async, [&] {
    started.count_down();
    return bufs.make_stable(140, false);
  });
  auto last_byte = std::async(std::launch::async, [&] {
    started.count_down();
    return bufs.make_stable(169, true);
  });
  // The latch shows that both threads are running, not that they are waiting yet; the 50 ms that
  // follow give them time to read the stable Lsn.
  started.wait();
  EXPECT_EQ(full.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(last_byte.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "a range's last byte does not count as inside it";

  // Marks 300 to 309, which must stay apart when the next call joins the lower ranges, as 170 to
  // 299 is still missing.
  bufs.mark_interval(300, 10);
  bufs.mark_interval(20, 100);  // 20..119 joins 120..169
  EXPECT_EQ(bufs.stable_lsn(), 169);
  // The result is how far the stable Lsn moved during the wait: from 19 to 169, which is 150
  // bytes, and not the distance to the target.
  EXPECT_EQ(full.get().value(), 150u);
  EXPECT_EQ(last_byte.get().value(), 150u);
  EXPECT_EQ(bufs.make_stable(305, true).value(), 0u);
  // Fills the gap from 170 to 299, so the waiting range joins as well and the stable Lsn jumps to
  // 309.
  bufs.mark_interval(170, 130);
  EXPECT_EQ(bufs.stable_lsn(), 309);
  EXPECT_EQ(bufs.make_stable(200, false).value(), 0u);
}

TEST(LogFailure, AWriteErrorFailsTheLogForEveryone) {
  LogFixture fx(S);
  {
    Log log = fx.start();
    write(log, LogKind::Free, 5, LogItem::free());
    // Set after the write, which merely filled a buffer. The high count makes later writes fail as
    // well, so the error cannot pass as a single glitch.
    fx.fs->inject({.op = MemoryFs::Op::Write, .path_contains = "db", .error = ENOSPC, .times = UINT32_MAX});
    base::log::ScopedCapture capture(Level::Error);
    auto flushed = log.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().io_error().kind(), IoError::Kind::StorageFull);
    ASSERT_FALSE(capture.sink().lines().empty());
    EXPECT_EQ(capture.sink().lines()[0].target, "vellum::pagecache::iobuf");
    // The buffer starts with the segment header, so it is named by Lsn 0 and not by the message's
    // Lsn 20.
    EXPECT_TRUE(capture.sink().lines()[0].message.starts_with("hit error while writing iobuf with lsn 0: "));

    EXPECT_EQ(log.iobufs().make_stable(-1, false).value(), 0u) << "already stable: no error";
    // The stored error also reaches callers who had no part in the failed write: a new reservation
    // is refused with the same kind of error.
    auto refused = log.reserve(LogKind::Free, 6, LogItem::free());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().io_error().kind(), flushed.error().io_error().kind());

    // Lifts the write fault before the log closes. A flush on closing would now succeed and leave
    // bytes in the file, so the empty file below shows that none was tried.
    fx.fs->clear_faults();
    fx.fs->inject({.op = MemoryFs::Op::Sync, .path_contains = "db", .times = UINT32_MAX});
    fx.fs->inject({.op = MemoryFs::Op::DataSync, .path_contains = "db", .times = UINT32_MAX});
  }
  EXPECT_TRUE(fx.file_bytes().empty()) << "a failed log is neither flushed nor synced when it closes";
}

TEST(LogFailure, TheLastWriterOutOfASealedBufferReturnsTheStoredError) {
  LogFixture fx(S);
  Log log = fx.start();
  auto open = log.reserve(LogKind::Free, 5, LogItem::free()).value();
  // The 28 bytes are the header and the 8-byte message. Sealing hands the write to the last writer
  // to leave, which is the reservation still open here.
  ASSERT_EQ(log.roll_iobuf().value(), 28u);  // sealed with a writer inside: not written yet
  // Set between sealing and completing, so that complete() meets an error it did not cause itself.
  fx.config.set_global_error(StoreError::io(IoError::from_errno(EIO)));
  auto completed = open.complete();
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error().io_error().kind(), IoError::from_errno(EIO).kind());
  EXPECT_TRUE(fx.file_bytes().empty()) << "the buffer is not written";
}

TEST(LogFailure, ATemporaryLogNeverSyncs) {
  LogFixture fx(S, /*temporary=*/true);
  // A sync of the data file would fail and make the flush or the close report an error, so clean
  // results show that none was made.
  fx.fs->inject({.op = MemoryFs::Op::Sync, .path_contains = "db", .times = UINT32_MAX});
  fx.fs->inject({.op = MemoryFs::Op::DataSync, .path_contains = "db", .times = UINT32_MAX});
  base::log::ScopedCapture capture(Level::Error);
  {
    Log log = fx.start();
    write(log, LogKind::Free, 5, LogItem::free());
    ASSERT_TRUE(log.flush());
    // Left unflushed so that closing the log has something to write: the final size is 20 + 8 + 8
    // = 36 bytes.
    write(log, LogKind::Free, 6, LogItem::free());
  }
  EXPECT_TRUE(capture.sink().lines().empty());
  EXPECT_EQ(fx.file_bytes().size(), 36u) << "closing flushed the rest";
}

// ---- reading

std::vector<uint8_t> message_at(std::vector<uint8_t>& segment, uint64_t offset, MessageHeader header,
                                 const std::vector<uint8_t>& body) {
  // The length is set before serializing because it is part of the header bytes that the checksum
  // covers.
  header.len = body.size();
  auto bytes = header.serialize();
  const uint32_t crc = calculate_message_crc32(bytes, body);
  // Stores the checksum in the header's first four bytes, lowest byte first.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(crc >> (8 * i));
  bytes.insert(bytes.end(), body.begin(), body.end());
  // A message too long for the segment is cut at its end.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), segment.size() - offset), segment.begin() + offset);
  return bytes;
}

TEST(LogRead, ChecksOfReadMessage) {
  LogFixture fx(S);
  std::vector<uint8_t> seg(S, 0);
  // A segment away from the file's start makes sure that read_message turns file offsets into
  // positions within the segment; with base 0 a mix-up would go unnoticed.
  const LogOffset base = 3 * S;  // the segment lies at file offset 3S
  auto read = [&](uint64_t offset, SegmentNumber expected = 7) {
    return recovery::read_message(seg, base, fx.config, base + offset, expected).value();
  };
  EXPECT_TRUE(std::holds_alternative<log_read::Corrupted>(read(100))) << "zeroed space";

  const std::vector<uint8_t> body(50, 0x33);
  // An 8-byte header and 50 bytes of body, so the message covers segment bytes 100 to 157 and its
  // length reads as 58.
  message_at(seg, 100, {.kind = MessageKind::InlineNode, .segment_number = 7, .pid = 4}, body);
  const auto in = std::get<log_read::Inline>(read(100));
  EXPECT_EQ(in.body, body);
  EXPECT_EQ(in.len, 58u);
  {
    base::log::ScopedCapture capture(Level::Debug);
    // The message is intact and its checksum is right; it is refused because it carries segment
    // number 7 where 6 is expected.
    EXPECT_TRUE(std::holds_alternative<log_read::Corrupted>(read(100, 6))) << "left over from an earlier use";
    EXPECT_TRUE(capture.sink().contains(
        Level::Debug, fmt::format("header {} does not contain expected segment_number 6", debug_string(in.header))));
  }
  // Flips one bit in the body, which starts at 108, so the header still parses and the segment
  // number still matches.
  seg[130] ^= 1;
  EXPECT_TRUE(std::holds_alternative<log_read::Corrupted>(read(100))) << "bad checksum";

  // Up to the segment's end, and one byte past it.
  const uint64_t at = S - 200;
  message_at(seg, at, {.kind = MessageKind::InlineLink, .segment_number = 7, .pid = 4},
             std::vector<uint8_t>(200 - 8, 0x44));
  EXPECT_EQ(std::get<log_read::Inline>(read(at)).len, 200u);
  // One more body byte makes 201 bytes where 200 are left. The bytes are cut at the segment's end,
  // and the length alone must rule the message out.
  message_at(seg, at, {.kind = MessageKind::InlineLink, .segment_number = 7, .pid = 4},
             std::vector<uint8_t>(200 - 7, 0x44));
  EXPECT_TRUE(std::holds_alternative<log_read::Corrupted>(read(at))) << "impossibly long, whatever the checksum";

  message_at(seg, 300, {.kind = MessageKind::Canceled, .segment_number = 7, .pid = 4}, {1, 2, 3});
  EXPECT_EQ(std::get<log_read::Canceled>(read(300)).len, 11u);
  // The body is the blob's Lsn, lowest byte first, so 9, 9, 0... reads as 0x0909. No such blob
  // exists in this store, so the message counts as dangling.
  message_at(seg, 400, {.kind = MessageKind::BlobNode, .segment_number = 7, .pid = 4}, {9, 9, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::get<log_read::DanglingBlob>(read(400)).blob_lsn, 0x0909);
  std::vector<uint8_t> rest(S - 1000);
  pad_segment_end(rest, 7);
  std::copy(rest.begin(), rest.end(), seg.begin() + 1000);
  EXPECT_EQ(std::get<log_read::Cap>(read(1000)).segment_number, 7u);

  // The span holds 500 bytes and the message would start at 600. Too little input is an I/O error,
  // unlike bad content, which comes back as Corrupted.
  auto short_segment = recovery::read_message(Bytes(seg).first(500), base, fx.config, base + 600, 7);
  ASSERT_FALSE(short_segment);
  EXPECT_EQ(short_segment.error().io_error().message(), "failed to fill buffer");
}

TEST(LogRead, AMessageCutShortByTheFileEndReadsAsCorrupted) {
  LogFixture fx(S);
  Log log = fx.start();
  const Meta item = meta_of_size(112);  // a 120-byte message
  const auto [lsn, pointer] = write(log, LogKind::Replace, 5, LogItem::meta(item));
  ASSERT_TRUE(log.flush());
  ASSERT_TRUE(std::holds_alternative<log_read::Inline>(log.read(5, lsn, pointer).value()));
  // The message takes bytes 20 to 139. Cutting the file at 120 leaves its header and part of its
  // body, so the length is readable but the body is incomplete.
  ASSERT_TRUE(fx.running.file->set_len(pointer.offset + 100));
  EXPECT_TRUE(std::holds_alternative<log_read::Corrupted>(log.read(5, lsn, pointer).value()));
}

TEST(LogRead, SegmentHeaders) {
  LogFixture fx(S);
  // The header's Lsn, 8 * S, is unrelated to the slot at offset S it is written to, as happens
  // once slots are reused.
  const auto good = SegmentHeader::encode(8 * S, 8 * S - 1);
  ASSERT_TRUE(fx.running.file->set_len(2 * S));
  ASSERT_TRUE(parallel_io::pwrite_all(*fx.running.file, good, S));
  EXPECT_EQ(recovery::read_segment_header(*fx.running.file, S).value(), (SegmentHeader{8 * S, 8 * S - 1, true}));

  base::log::ScopedCapture capture(Level::Debug);
  // The first slot is all zeros from set_len. These decode to the largest Lsn and a stored
  // checksum of 0xFFFFFFFF, so an unused slot is not taken for a segment at Lsn 0; the read itself
  // succeeds with ok false.
  const auto zero = recovery::read_segment_header(*fx.running.file, 0).value();
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.lsn, INT64_MAX);
  EXPECT_TRUE(capture.sink().contains(
      Level::Debug, fmt::format("segment with lsn {} had computed crc {}, but stored crc {}", INT64_MAX,
                                crc32(std::vector<uint8_t>(16, 0)), 0xFFFFFFFFu)));
  // The file is exactly 2 * S long, so there are no bytes to decode here and the call fails
  // instead of returning a header with ok false.
  EXPECT_FALSE(recovery::read_segment_header(*fx.running.file, 2 * S)) << "past the end of the file";
}

}  // namespace
}  // namespace vellum
