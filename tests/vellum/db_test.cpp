// Opening and closing the store: what a folder holds after a release, what
// a reopen finds, and opens that fail.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pagecache/recovery_support.hpp"
#include "temp_dir.hpp"
#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/pagecache/snapshot.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

using fs::MemoryFs;
using testing::folder_image;

StoreConfig settings(std::shared_ptr<fs::Fs> fs, std::optional<uint64_t> flush_every_ms = 500) {
  StoreConfig config;
  config.edit().fs = std::move(fs);
  config.edit().path = "/store";
  config.edit().flush_every_ms = flush_every_ms;
  return config;
}

Db open(std::shared_ptr<fs::Fs> fs, std::optional<uint64_t> flush_every_ms = 500) {
  auto db = settings(std::move(fs), flush_every_ms).open();
  EXPECT_TRUE(db) << db.error().to_string();
  return std::move(db).value();
}

std::string key(int i) { return fmt::format("key/{:05}", i); }
// Values long enough to fill several segments and to reach the blob files.
std::string value(int i) { return std::string(static_cast<size_t>(i % 7 == 0 ? 140000 : 100 + i % 50), 'a' + i % 26); }

void fill(Tree& tree, int from, int to) {
  for (int i = from; i < to; ++i) ASSERT_TRUE(tree.insert(key(i), value(i)));
}

void expect_all(Tree& tree, int from, int to) {
  for (int i = from; i < to; ++i) {
    auto got = tree.get(key(i));
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_TRUE(got->has_value()) << key(i);
    ASSERT_EQ((*got)->as_string_view(), value(i)) << key(i);
  }
}

std::vector<std::string> names_in(fs::Fs& fs, const std::filesystem::path& folder) {
  std::vector<std::string> names;
  const auto entries = fs.list_dir(folder).value();
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DbOpen, AReopenFindsEveryWriteAndTheFolderHoldsOneSnapshot) {
  auto fs = std::make_shared<MemoryFs>();
  {
    Db db = open(fs);
    fill(db, 0, 300);
    for (int i = 0; i < 300; i += 3) ASSERT_TRUE(db.remove(key(i)));
  }  // released without a flush of its own
  {
    Db db = open(fs);
    for (int i = 0; i < 300; ++i) {
      auto got = db.get(key(i)).value();
      if (i % 3 == 0) {
        EXPECT_FALSE(got.has_value()) << key(i);
      } else {
        ASSERT_TRUE(got.has_value()) << key(i);
        EXPECT_EQ(got->as_string_view(), value(i));
      }
    }
    fill(db, 0, 30);
  }
  Db db = open(fs);
  expect_all(db, 0, 30);

  const auto names = names_in(*fs, "/store");
  ASSERT_EQ(names.size(), 4u) << fmt::format("{}", fmt::join(names, " "));
  EXPECT_EQ(names[0], "blobs");
  EXPECT_EQ(names[1], "conf");
  EXPECT_EQ(names[2], "db");
  EXPECT_TRUE(names[3].starts_with("snap.")) << names[3];
  EXPECT_FALSE(names_in(*fs, "/store/blobs").empty()) << "the 140,000-byte values live in blob files";
}

TEST(DbOpen, AnOpenThatLogsNothingWritesNoSnapshot) {
  auto fs = std::make_shared<MemoryFs>();
  {
    Db db = open(fs);  // creates the default tree
    EXPECT_TRUE(names_in(*fs, "/store").size() == 3u) << "an empty store's first open writes no snapshot";
  }
  open(fs);
  const auto first = folder_image(*fs, "/store");
  open(fs);
  EXPECT_EQ(folder_image(*fs, "/store"), first) << "finding the default tree allocates nothing";
}

TEST(DbOpen, AfterACleanCloseTheNextOpenReplaysNothingAndWritesNothing) {
  auto fs = std::make_shared<MemoryFs>();
  StoreConfig config = settings(fs);
  config.edit().segment_size = 4096;  // rewrites free segments in the middle of the file
  {
    Db db = config.open().value();
    fill(db, 0, 300);
    for (int i = 0; i < 300; i += 3) ASSERT_TRUE(db.remove(key(i)));
    fill(db, 0, 100);
  }
  const auto closed = folder_image(*fs, "/store");
  // Blob files that replaced blobs leave behind may go later: start-up
  // removes whatever no page state points at.
  const auto durable = [](std::map<std::string, std::vector<uint8_t>> image) {
    std::erase_if(image, [](const auto& entry) { return entry.first.starts_with("/store/blobs/"); });
    return image;
  };
  EXPECT_EQ(durable(folder_image(*fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0), "/store")), durable(closed))
      << "the close leaves its snapshot and the log synced";
  Db db = config.open().value();
  expect_all(db, 0, 100);
  for (int i = 100; i < 300; ++i) {
    ASSERT_EQ(db.get(key(i)).value().has_value(), i % 3 != 0) << key(i);
  }
  EXPECT_EQ(folder_image(*fs, "/store"), closed) << "no replay, no snapshot, nothing zeroed";
}

TEST(DbOpen, ARelativePathGetsItsSnapshotToo) {
  auto fs = std::make_shared<MemoryFs>();
  StoreConfig config = settings(fs);
  config.edit().path = "relative";  // below the file system's current folder
  ASSERT_TRUE(config.open().value().insert("k", "v"));
  ASSERT_TRUE(config.open());
  const auto names = names_in(*fs, *fs->current_dir() / "relative");
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("snap."); }), 1);
  EXPECT_EQ(config.open().value().get("k").value()->as_string_view(), "v");
}

TEST(DbOpen, WithoutAFlusherWritesAreDurableOnlyWhenFlushed) {
  auto fs = std::make_shared<MemoryFs>();
  Db db = open(fs, std::nullopt);
  ASSERT_TRUE(db.insert("a", "1"));
  ASSERT_TRUE(db.flush());
  ASSERT_TRUE(db.insert("b", "2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  Db crashed = open(fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 1));
  EXPECT_EQ(crashed.get("a").value()->as_string_view(), "1");
  EXPECT_FALSE(crashed.get("b").value().has_value());
}

TEST(DbOpen, TheFlusherMakesWritesDurableWithinItsPeriod) {
  auto fs = std::make_shared<MemoryFs>();
  Db db = open(fs, 10);
  ASSERT_TRUE(db.insert("a", "1"));
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Db image = open(fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 1));
    if (image.get("a").value().has_value()) return;
  }
  FAIL() << "the write never became durable";
}

TEST(DbOpen, TheStoreLivesUntilItsLastTreeHandleGoes) {
  auto fs = std::make_shared<MemoryFs>();
  Tree tree = [&] {
    Db db = open(fs);
    return Tree(db);
  }();
  ASSERT_TRUE(tree.insert("late", "write"));
  EXPECT_FALSE(settings(fs).open()) << "still open, so still locked";
  tree = Tree(nullptr);
  Db db = open(fs);
  EXPECT_EQ(db.get("late").value()->as_string_view(), "write");
}

TEST(DbOpen, ASecondOpenIsRefusedAndTheFirstGoesOn) {
  testing::TempDir dir;
  {
    auto first = Db::open(dir.path() / "store");
    ASSERT_TRUE(first) << first.error().to_string();
    auto second = Db::open(dir.path() / "store");
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().to_string().starts_with("IO error: could not acquire lock on "));
    ASSERT_TRUE(first->insert("k", "v"));
  }
  auto reopened = Db::open(dir.path() / "store");
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  EXPECT_EQ(reopened->get("k").value()->as_string_view(), "v");
}

TEST(DbOpen, AReadErrorFailsTheOpenAndLosesNothing) {
  auto fs = std::make_shared<MemoryFs>();
  {
    Db db = open(fs);
    fill(db, 0, 30);
  }
  {
    Db db = open(fs);  // writes a snapshot; the log goes on after it
    fill(db, 30, 45);
  }
  // With the folders synced too, a copy holds just what the store shows.
  ASSERT_TRUE(fs->sync_dir("/store/blobs"));
  ASSERT_TRUE(fs->sync_dir("/store"));
  const auto before = folder_image(*fs, "/store");
  // What a successful open leaves (without a flusher, whose rolls and
  // cleaning would write more): recovery settles the log once.
  const auto copy = fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 1);
  ASSERT_EQ(folder_image(*copy, "/store"), before);
  open(copy, std::nullopt);
  const auto recovered = folder_image(*copy, "/store");

  uint32_t untouched = 0;
  for (uint32_t skip = 0;; ++skip) {
    fs->inject({.op = MemoryFs::Op::Read, .error = EIO, .skip = skip});
    auto db = settings(fs).open();
    fs->clear_faults();
    if (db) break;
    ASSERT_TRUE(db.error().is_io()) << skip << ": " << db.error().to_string();
    EXPECT_EQ(db.error().io_error().os_code(), EIO);
    const auto now = folder_image(*fs, "/store");
    // Every read of the recovery comes before its first write; only the
    // catalogue and the id generator are read after recovery has settled.
    if (now == before) {
      ++untouched;
    } else {
      ASSERT_EQ(now, recovered) << "read " << skip;
    }
  }
  EXPECT_GE(untouched, 5u);
  Db db = open(fs);
  expect_all(db, 0, 45);
}

TEST(DbOpen, AFailedStartLeavesTheFolderOpenable) {
  auto fs = std::make_shared<MemoryFs>();
  {
    Db db = open(fs);
    fill(db, 0, 20);
  }
  fs->inject({.op = MemoryFs::Op::Read, .path_contains = "/store/db", .error = EIO, .times = UINT32_MAX});
  auto failed = settings(fs).open();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_io());
  fs->clear_faults();
  Db db = open(fs);
  expect_all(db, 0, 20);
}

// ---- blob files

// The bytes of the blob files in the store folder.
uint64_t blob_bytes(fs::Fs& fs) {
  uint64_t total = 0;
  const auto entries = fs.list_dir("/store/blobs").value();
  for (const auto& entry : entries) {
    total += fs.stat(std::filesystem::path("/store/blobs") / entry.name).value().size;
  }
  return total;
}

// Large values (clipboard images) rewritten again and again: each rewrite
// leaves a blob file behind, which must go once its replacement is durable,
// also when the log's segment has not rolled, and whatever the last run
// left behind must go at the next start.
TEST(DbBlobs, ReplacedBlobsGoAndTheFolderStaysNearItsLiveData) {
  constexpr int kKeys = 5, kRewrites = 20;
  constexpr size_t kLen = 200'000;
  const uint64_t live = kKeys * kLen;
  const auto rewrite = [&](Db& db, int round) {
    for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(db.insert(key(k), std::string(kLen, 'a' + (round + k) % 26)));
    ASSERT_TRUE(db.flush());
  };
  const auto expect_last = [&](Db& db, int round) {
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(db.get(key(k)).value()->as_string_view(), std::string(kLen, 'a' + (round + k) % 26));
  };

  auto fs = std::make_shared<MemoryFs>();
  std::shared_ptr<MemoryFs> crashed;
  {
    Db db = open(fs);
    for (int round = 0; round < kRewrites; ++round) rewrite(db, round);
    // A crash now: deletions not yet synced into the folder are undone.
    crashed = fs->crash_image(MemoryFs::CrashMode::DropUnsynced, 0);
  }
  EXPECT_LE(blob_bytes(*fs), 3 * live) << "after a clean close";
  {
    Db db = open(fs);
    expect_last(db, kRewrites - 1);
  }
  EXPECT_LE(blob_bytes(*fs), 3 * live) << "after a reopen";

  ASSERT_GT(blob_bytes(*crashed), 3 * live) << "the crash left replaced blobs behind";
  Db db = open(crashed);
  expect_last(db, kRewrites - 1);
  EXPECT_LE(blob_bytes(*crashed), 3 * live) << "the next start removes every blob no page refers to";
}

// ---- failures

// After a failed sync the kernel may have dropped the dirty pages: a later
// sync that succeeds proves nothing, so the store must stay failed.
TEST(DbFailure, AFailedSyncFailsEveryLaterWriteAndFlushUntilTheStoreOpensAgain) {
  struct Case {
    const char* name;
    MemoryFs::Op op;  // DataSync: a buffer's write; Sync: the flusher's
    std::optional<uint64_t> flush_every_ms;
  };
  for (const Case& c : {Case{"buffer write", MemoryFs::Op::DataSync, std::nullopt}, Case{"flusher", MemoryFs::Op::Sync, 1}}) {
    SCOPED_TRACE(c.name);
    auto fs = std::make_shared<MemoryFs>();
    {
      Db db = open(fs, c.flush_every_ms);
      ASSERT_TRUE(db.insert("a", "1"));
      ASSERT_TRUE(db.flush());
      fs->inject({.op = c.op, .path_contains = "/store/db"});  // fails once
      ASSERT_TRUE(db.insert("b", "2"));
      StoreResult<uint64_t> flushed = db.flush();
      for (int i = 0; i < 6000 && flushed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        flushed = db.flush();
      }
      ASSERT_FALSE(flushed) << "the failed sync reaches a flush";
      EXPECT_TRUE(flushed.error().is_io()) << flushed.error().to_string();
      EXPECT_FALSE(db.flush()) << "and every later one";
      EXPECT_FALSE(db.insert("c", "3"));
    }
    Db db = open(fs);
    EXPECT_EQ(db.get("a").value()->as_string_view(), "1");
    ASSERT_TRUE(db.insert("c", "3"));
    EXPECT_TRUE(db.flush());
  }
}

}  // namespace
}  // namespace vellum
