/*
 * Checks that a blob written to its own file comes back intact, that damage and I/O errors are
 * reported, and that deletion spares files a reader may still need. Each test gets a fresh
 * in-memory store, where a blob's number is also its file name in the blobs folder. file_bytes and
 * put_file inspect and plant files without going through blob_io, so the tests can check the
 * layout and supply damaged, short or oddly named files.
 */
#include "vellum/pagecache/blob_io.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/log.hpp"
#include "log_fixture.hpp"
#include "vellum/ebr.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

using base::log::Level;
using fs::MemoryFs;

// A file that can't be opened gives an empty result, the same as an empty file; a failed read
// aborts.
std::vector<uint8_t> file_bytes(fs::Fs& fs, const std::filesystem::path& path) {
  auto file = fs.open(path, fs::OpenOptions::read_only());
  if (!file) return {};
  std::vector<uint8_t> bytes((*file)->size().value());
  if (!parallel_io::pread_exact(**file, bytes, 0)) std::abort();
  return bytes;
}

// Replaces an existing file, which write_blob refuses to do. The ASSERTs leave only this helper,
// so the calling test runs on after a failure.
void put_file(fs::Fs& fs, const std::filesystem::path& path, std::vector<uint8_t> bytes) {
  auto file = fs.open(path, {.write = true, .create = true, .truncate = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(parallel_io::pwrite_all(**file, bytes, 0));
}

TEST(BlobIo, FileLayoutAndReadBack) {
  testing::LogFixture fx;
  std::vector<uint8_t> item(300000);
  for (size_t i = 0; i < item.size(); ++i) item[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, 8421376, item));

  const auto bytes = file_bytes(*fx.fs, "/store/blobs/8421376");
  ASSERT_EQ(bytes.size(), 300005u);
  // The checksum is stored low byte first. The top byte is widened to unsigned before the shift,
  // since in a signed int it could reach the sign bit.
  const uint32_t stored = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
  EXPECT_EQ(stored, crc32(Bytes(bytes).subspan(4))) << "plain CRC-32 of the kind byte and the item";
  EXPECT_EQ(bytes[4], static_cast<uint8_t>(MessageKind::BlobNode));

  auto read = blob_io::read_blob(fx.config, 8421376);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, MessageKind::BlobNode);
  EXPECT_EQ(read->second, item);

  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobLink, 9, {}));
  EXPECT_EQ(file_bytes(*fx.fs, "/store/blobs/9").size(), 5u) << "an empty item is a 5-byte blob";
}

TEST(BlobIo, DamagedShortMissingAndExistingFiles) {
  testing::LogFixture fx;
  const std::vector<uint8_t> item{1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobMeta, 40, item));
  const auto good = file_bytes(*fx.fs, "/store/blobs/40");

  // Starting at byte 4, just past the checksum, the rounds cover the kind byte and the six item
  // bytes, with one flipped bit at a time.
  for (size_t i = 4; i < good.size(); ++i) {
    auto damaged = good;
    damaged[i] ^= 0x10;
    put_file(*fx.fs, "/store/blobs/40", damaged);
    base::log::ScopedCapture capture(Level::Warn);
    auto read = blob_io::read_blob(fx.config, 40);
    ASSERT_FALSE(read) << "byte " << i;
    EXPECT_EQ(read.error(), StoreError::corruption(DiskPtr::blob_at(0, 40)));
    EXPECT_TRUE(capture.sink().contains(Level::Warn, "blob 40 failed crc check!"));
  }

  // Three bytes are too few even for the four-byte checksum, so this counts as a read error and
  // not as corruption.
  put_file(*fx.fs, "/store/blobs/41", {1, 2, 3});
  {
    base::log::ScopedCapture capture(Level::Debug);
    auto read = blob_io::read_blob(fx.config, 41);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().io_error().kind(), IoError::Kind::UnexpectedEof);
    ASSERT_FALSE(capture.sink().lines().empty());
    EXPECT_TRUE(capture.sink().lines().back().message.starts_with(
        "failed to read the initial CRC bytes in the blob at 41: "));
  }

  auto missing = blob_io::read_blob(fx.config, 42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io_error().kind(), IoError::Kind::NotFound);

  // The loop above left a damaged file under 40, so the good one is put back for the comparison at
  // the end.
  put_file(*fx.fs, "/store/blobs/40", good);
  auto again = blob_io::write_blob(fx.config, MessageKind::BlobMeta, 40, std::vector<uint8_t>{9, 9});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().io_error().kind(), IoError::Kind::AlreadyExists);
  EXPECT_EQ(file_bytes(*fx.fs, "/store/blobs/40"), good) << "an existing blob is never overwritten";
}

TEST(BlobIo, AWrittenBlobSurvivesAPowerCut) {
  testing::LogFixture fx;
  const std::vector<uint8_t> item(5000, 0x42);
  ASSERT_TRUE(blob_io::write_blob(fx.config, MessageKind::BlobNode, 123, item));
  for (const auto mode : {MemoryFs::CrashMode::DropUnsynced, MemoryFs::CrashMode::TornSectors}) {
    StoreConfig after;  // a copy would share the record
    after.edit().path = fx.config->path;
    // No sync follows write_blob here, so the blob survives only if write_blob made both the file
    // and its folder entry durable before returning.
    after.edit().fs = fx.fs->crash_image(mode, 7);
    auto read = blob_io::read_blob(after, 123);
    ASSERT_TRUE(read) << read.error().debug_string();
    EXPECT_EQ(read->second, item);
  }

  // A blob that could not be made durable is reported, never taken as written.
  for (const auto op : {MemoryFs::Op::Sync, MemoryFs::Op::SyncDir}) {
    fx.fs->inject({.op = op, .path_contains = "blobs"});
    // Each fault gets its own number, so a file left by the first failed write can't turn the
    // second into AlreadyExists.
    auto written = blob_io::write_blob(fx.config, MessageKind::BlobNode, 200 + static_cast<int>(op), item);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is_io());
    fx.fs->clear_faults();
  }
}

TEST(BlobIo, RemoveAndCollect) {
  testing::LogFixture fx;
  {
    base::log::ScopedCapture capture(Level::Info);
    blob_io::remove_blob(fx.config, 77);
    EXPECT_TRUE(capture.sink().lines().empty()) << "removing a missing blob is silent at info level";
  }

  // Names are parsed as signed numbers, so "+42" gives 42 and "-5" gives -5. "notes.txt" is
  // skipped with a warning and does not fail the listing.
  const std::vector<std::string> names{"999", "1000", "+42", "-5", "notes.txt"};
  for (const auto& name : names) put_file(*fx.fs, "/store/blobs/" + name, {0});
  {
    base::log::ScopedCapture capture(Level::Warn);
    auto listed = blob_io::list_blobs(fx.config);
    ASSERT_TRUE(listed);
    std::vector<std::pair<Lsn, std::string>> found;
    for (const auto& blob : *listed) found.emplace_back(blob.lsn, blob.path.string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<Lsn, std::string>>{{-5, "/store/blobs/-5"},
                                                                {42, "/store/blobs/+42"},
                                                                {999, "/store/blobs/999"},
                                                                {1000, "/store/blobs/1000"}}));
    EXPECT_TRUE(capture.sink().contains(
        Level::Warn, "blobs directory contains unparsable path (/store/blobs/notes.txt): invalid digit found in string"));
  }
  const std::vector<blob_io::BlobFile> garbage{{42, "/store/blobs/+42"}, {1000, "/store/blobs/1000"}};
  ASSERT_TRUE(blob_io::gc_blobs(fx.config, garbage));
  EXPECT_EQ(blob_io::list_blobs(fx.config).value().size(), 2u);
  EXPECT_FALSE(fx.fs->stat("/store/blobs/+42")) << "a blob goes under the name it was listed by";

  // The fault stays armed for repeated attempts, so a retry could not make the deletion succeed.
  fx.fs->inject({.op = MemoryFs::Op::RemoveFile, .times = UINT32_MAX});
  EXPECT_FALSE(blob_io::gc_blobs(fx.config, std::vector<blob_io::BlobFile>{{999, "/store/blobs/999"}}))
      << "a failed deletion is returned";
  fx.fs->clear_faults();
}

// A reader that loaded a page state before it was replaced may still pull
// its blobs: a deletion waits until every thread pinned at the time unpins.
TEST(BlobIo, ALaterRemovalWaitsForThePinnedReaders) {
  testing::LogFixture fx;
  put_file(*fx.fs, "/store/blobs/7", {0});
  std::promise<void> pinned, release;
  std::thread reader([&] {
    const auto guard = ebr::pin();
    pinned.set_value();
    release.get_future().wait();
  });
  // The reader must hold its pin before the removal is queued; otherwise the deletion could run at
  // once and the check below would fail by chance.
  pinned.get_future().wait();
  blob_io::remove_blobs_later(fx.config, {7});
  ebr::collect();
  EXPECT_TRUE(fx.fs->stat("/store/blobs/7")) << "a reader is still pinned";
  release.set_value();
  // After the join the guard is gone. collect is then repeated until it returns 0, as one call
  // need not carry out the deletion.
  reader.join();
  while (ebr::collect() != 0) std::this_thread::yield();
  EXPECT_FALSE(fx.fs->stat("/store/blobs/7"));
}

}  // namespace
}  // namespace vellum
