// Damaged store folders: whatever part of the log is damaged, a reopen
// gives the state after a prefix of the writes, or refuses with
// Corruption; never later writes without the earlier ones. And the log
// never goes on where a later start could not find it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/pagecache/snapshot.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

using fs::MemoryFs;
using Contents = std::map<std::string, std::string>;

constexpr uint64_t kSegment = 4096;

StoreConfig settings(std::shared_ptr<fs::Fs> fs) {
  StoreConfig config;
  config.edit().fs = std::move(fs);
  config.edit().path = "/store";
  config.edit().segment_size = kSegment;
  config.edit().flush_every_ms.reset();  // what reaches the disk is up to the test
  return config;
}

Db open(std::shared_ptr<fs::Fs> fs) {
  auto db = settings(std::move(fs)).open();
  EXPECT_TRUE(db) << db.error().to_string();
  return std::move(db).value();
}

Contents contents_of(Db& db) {
  Contents contents;
  Iter iter = db.scan_prefix(std::string_view());
  for (;;) {
    auto next = iter.next();
    EXPECT_TRUE(next) << next.error().to_string();
    if (!next || !*next) return contents;
    contents.emplace((*next)->first.as_string_view(), (*next)->second.as_string_view());
  }
}

std::vector<uint8_t> read_all(fs::Fs& fs, const std::filesystem::path& path) {
  auto file = fs.open(path, fs::OpenOptions::read_only()).value();
  std::vector<uint8_t> bytes(file->size().value());
  if (!bytes.empty() && !parallel_io::pread_exact(*file, bytes, 0)) std::abort();
  return bytes;
}

void overwrite(fs::Fs& fs, LogOffset offset, Bytes bytes) {
  auto file = fs.open("/store/db", {.read = true, .write = true}).value();
  ASSERT_TRUE(parallel_io::pwrite_all(*file, bytes, offset));
  ASSERT_TRUE(file->sync());
}

void flip(fs::Fs& fs, LogOffset offset) {
  auto file = fs.open("/store/db", {.read = true, .write = true}).value();
  uint8_t byte = 0;
  ASSERT_TRUE(parallel_io::pread_exact(*file, {&byte, 1}, offset));
  byte ^= 0x10;
  ASSERT_TRUE(parallel_io::pwrite_all(*file, {&byte, 1}, offset));
  ASSERT_TRUE(file->sync());
}

// Where the valid messages of the segments from Lsn `from` on lie.
struct Message {
  LogOffset offset;
  uint64_t len;
};
std::vector<Message> messages_from(const std::vector<uint8_t>& data, Lsn from) {
  std::vector<Message> messages;
  for (uint64_t start = 0; start + SEG_HEADER_LEN <= data.size(); start += kSegment) {
    const auto header = SegmentHeader::decode(std::span<const uint8_t, SEG_HEADER_LEN>(data.data() + start, 20));
    if (!header.ok || header.lsn + static_cast<Lsn>(kSegment) <= from) continue;
    const uint64_t end = std::min<uint64_t>(start + kSegment, data.size());
    for (uint64_t at = start + SEG_HEADER_LEN; at + MAX_MSG_HEADER_LEN <= end;) {
      Bytes in(data.data() + at, end - at);
      const size_t before = in.size();
      auto h = MessageHeader::deserialize(in);
      if (!h || h->kind == MessageKind::Corrupted || h->kind == MessageKind::Cap) break;
      const uint64_t len = (before - in.size()) + h->len;
      if (header.lsn + static_cast<Lsn>(at - start) >= from) messages.push_back({at, len});
      at += len;
    }
  }
  return messages;
}

// One writer's history: the state after each of its operations.
class History {
 public:
  void apply(Db& db, int op) {
    const std::string key = fmt::format("k{:03}", op * 7919 % 200);
    if (op % 4 == 3) {
      ASSERT_TRUE(db.remove(key));
      state_.erase(key);
    } else {
      const std::string value = fmt::format("v{}-{}", op, std::string(static_cast<size_t>(op % 13), 'x'));
      ASSERT_TRUE(db.insert(key, value));
      state_[key] = value;
    }
    states_.push_back(state_);
  }
  // The number of operations whose result `contents` is; none when it is
  // no state the history went through.
  std::optional<size_t> prefix_of(const Contents& contents) const {
    for (size_t n = states_.size(); n-- > 0;) {
      if (states_[n] == contents) return n + 1;
    }
    if (contents.empty()) return 0;
    return std::nullopt;
  }
  size_t size() const { return states_.size(); }

 private:
  Contents state_;
  std::vector<Contents> states_;
};

// A store stopped right after a flush, before a clean close could write a
// snapshot at the end of the log: a snapshot, then a log of several
// segments (the tail run, and segments below it) that nothing but the log
// holds.
struct ClosedStore {
  std::shared_ptr<MemoryFs> fs = std::make_shared<MemoryFs>();
  History history;
  Lsn snapshot_lsn = 0;
  size_t ops_in_snapshot = 0;

  ClosedStore() {
    {
      Db db = open(fs);
      for (int op = 0; op < 60; ++op) history.apply(db, op);
    }
    Db db = open(fs);  // the snapshot the close wrote
    snapshot_lsn = *snapshot::read_snapshot(settings(fs)).value().value().stable_lsn;
    ops_in_snapshot = history.size();
    // Flushes now and then, so that segment headers record the log durable
    // far beyond the snapshot: the tail run starts late, with segments
    // below it.
    for (int op = 60; op < 360; ++op) {
      history.apply(db, op);
      if (op % 8 == 0) {
        EXPECT_TRUE(db.flush());
      }
    }
    EXPECT_TRUE(db.flush());
    fs = fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
  }
};

// Opens a copy of `store` damaged by `damage`: it must refuse with
// Corruption, or hold the state after a prefix of the history no shorter
// than the snapshot's, read the same by a second open.
void expect_prefix_after(const ClosedStore& store, const std::function<void(fs::Fs&)>& damage,
                         const std::string& what) {
  SCOPED_TRACE(what);
  const auto copy = store.fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
  damage(*copy);
  Contents first;
  {
    auto db = settings(copy).open();
    if (!db) {
      EXPECT_TRUE(db.error().is_corruption()) << db.error().to_string();
      return;
    }
    first = contents_of(*db);
  }
  const auto prefix = store.history.prefix_of(first);
  ASSERT_TRUE(prefix) << "a state no prefix of the writes leaves";
  EXPECT_GE(*prefix, store.ops_in_snapshot);
  Db again = open(copy);
  EXPECT_EQ(contents_of(again), first) << "a second open reads the same";
}

TEST(Damage, AnywhereInTheLogAfterTheSnapshotLeavesAPrefixOfTheWrites) {
  const ClosedStore store;
  const auto data = read_all(*store.fs, "/store/db");
  const auto messages = messages_from(data, store.snapshot_lsn);
  std::set<uint64_t> segments;
  for (const Message& m : messages) segments.insert(m.offset / kSegment);
  ASSERT_GE(segments.size(), 4u);
  Lsn durable = 0;  // the highest position a segment header records as durable
  Lsn first = INT64_MAX;
  for (const uint64_t slot : segments) {
    const auto header =
        SegmentHeader::decode(std::span<const uint8_t, SEG_HEADER_LEN>(data.data() + slot * kSegment, 20));
    durable = std::max(durable, header.max_stable_lsn);
    first = std::min(first, header.lsn);
  }
  ASSERT_GE(durable - first, static_cast<Lsn>(2 * kSegment)) << "segments below the tail run";
  for (const Message& m : messages) {
    expect_prefix_after(store, [&](fs::Fs& fs) { flip(fs, m.offset); }, fmt::format("checksum at {}", m.offset));
    const std::vector<uint8_t> zeros(std::min<uint64_t>(3, m.len / 2), 0);
    expect_prefix_after(store, [&](fs::Fs& fs) { overwrite(fs, m.offset + m.len / 2, zeros); },
                        fmt::format("zeros inside the message at {}", m.offset));
  }
}

// A cut of the data file may take segments from below the tail run, which
// the log alone cannot tell from segments cleaned and cut off while the
// store ran. Every slot the log wrote since the snapshot is on record, and
// the store cuts nothing below that while it runs: every such cut is
// refused.
TEST(Damage, ACutOfTheDataFileIsRefused) {
  const ClosedStore store;
  const uint64_t len = read_all(*store.fs, "/store/db").size();
  ASSERT_GE(len, 4 * kSegment);
  const Snapshot snapshot = snapshot::read_snapshot(settings(store.fs)).value().value();
  EXPECT_EQ(snapshot.required_len, len) << "every slot written since the snapshot is on record";
  for (uint64_t cut = kSegment; cut < len; cut += kSegment) {
    for (const uint64_t at : {cut - 1, cut, cut + 1}) {
      const auto copy = store.fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
      ASSERT_TRUE(copy->open("/store/db", {.read = true, .write = true}).value()->set_len(at));
      auto db = settings(copy).open();
      ASSERT_FALSE(db) << "cut to " << at;
      EXPECT_TRUE(db.error().is_corruption()) << db.error().to_string();
    }
  }
}

// The store opened inside the segment holding its recovery point, whose
// header then got damaged: writing on inside it, without a header a later
// start can find, would lose every write made from then on.
TEST(Damage, ADamagedHeaderWhereTheLogWasToGoOnMovesItToAFreshSegment) {
  const ClosedStore store;
  const auto fs = store.fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
  {
    Db reopened = open(fs);  // the snapshot now names the segment where the log goes on
  }
  const Snapshot snapshot = snapshot::read_snapshot(settings(fs)).value().value();
  ASSERT_TRUE(snapshot.active_segment);
  flip(*fs, *snapshot.active_segment + 7);

  History later = store.history;
  Contents before;
  {
    Db db = open(fs);
    before = contents_of(db);
    EXPECT_EQ(store.history.prefix_of(before), store.history.size())
        << "the writes before the recovery point are all there";
    for (int op = 360; op < 400; ++op) later.apply(db, op);
    ASSERT_TRUE(db.flush());
  }
  Db db = open(fs);
  EXPECT_EQ(later.prefix_of(contents_of(db)), later.size()) << "the writes after the damage survive a reopen";
}

}  // namespace
}  // namespace vellum
