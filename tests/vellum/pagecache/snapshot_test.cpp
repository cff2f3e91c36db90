// The snapshot file: its encoding, its reading, and where the log goes on.
#include "vellum/pagecache/snapshot.hpp"

#include <gtest/gtest.h>

#include "log_fixture.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

using testing::LogFixture;

std::vector<uint8_t> hex(std::initializer_list<int> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

std::vector<uint8_t> encode(const PageState& page) {
  std::vector<uint8_t> bytes(page.serialized_size());
  MutBytes out(bytes);
  page.serialize_into(out);
  EXPECT_TRUE(out.empty());
  return bytes;
}

PageState present(Fragment base, std::vector<Fragment> frags = {}) {
  return PageState{PageState::Present{base, std::move(frags)}};
}
PageState freed(Lsn lsn, DiskPtr pointer) { return PageState{PageState::Free{lsn, pointer}}; }

TEST(SnapshotCodec, EncodingsOfTheFormat) {
  EXPECT_EQ(encode(freed(5, DiskPtr::inline_at(100))), hex({0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x64}));
  EXPECT_EQ(encode(present({5, DiskPtr::inline_at(100), 40})), hex({1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x28}));
  EXPECT_EQ(encode(present({5, DiskPtr::blob_at(100, 0x0102), 40})),
            hex({1, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0x64, 2, 1, 0, 0, 0, 0, 0, 0, 0x28}));

  Snapshot absent;
  EXPECT_EQ(absent.serialize(), hex({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Snapshot zero{.stable_lsn = 0, .active_segment = 4096, .pt = {}, .required_len = std::nullopt};
  // A present stable_lsn is stored plus one; an active segment as offset + 1.
  EXPECT_EQ(zero.serialize(), hex({1, 0, 0, 0, 0, 0, 0, 0, 0xF9, 0x07, 0x11}));
  EXPECT_EQ(Snapshot::deserialize(zero.serialize()).value(), zero);
  EXPECT_EQ(Snapshot::deserialize(absent.serialize()).value(), absent);
}

TEST(SnapshotCodec, RoundTripsAndRejectsDamage) {
  std::vector<Fragment> frags;
  for (Lsn i = 1; i <= 254; ++i) frags.push_back({100 + i, DiskPtr::inline_at(static_cast<LogOffset>(100 + i)), 9});
  const Snapshot snapshot{.stable_lsn = 1000,
                          .active_segment = std::nullopt,
                          .pt = {present({20, DiskPtr::inline_at(20), 30}),
                                 present({50, DiskPtr::blob_at(50, 50), 17}, frags), freed(90, DiskPtr::inline_at(90))}, .required_len = std::nullopt};
  const auto bytes = snapshot.serialize();
  EXPECT_EQ(bytes.size(), snapshot.serialized_size());
  EXPECT_EQ(Snapshot::deserialize(bytes).value(), snapshot);
  EXPECT_EQ(bytes[8 + 1 + encode(snapshot.pt[0]).size()], 255) << "254 frags take the largest tag";

  // Cut inside the last entry, or a pointer kind that is neither 0 nor 1.
  EXPECT_TRUE(Snapshot::deserialize(Bytes(bytes).first(bytes.size() - 1)).error().is_corruption());
  EXPECT_TRUE(Snapshot::deserialize(Bytes(bytes).first(7)).error().is_corruption());
  auto bad_kind = bytes;
  bad_kind[8 + 1 + 1 + 8] = 2;
  EXPECT_TRUE(Snapshot::deserialize(bad_kind).error().is_corruption());
}

TEST(SnapshotCodec, TheRequiredLengthComesLastBehindAMarkNoStateHas) {
  // As every store wrote snapshots before recording the length: no mark.
  Snapshot snapshot{.stable_lsn = 4, .active_segment = std::nullopt, .pt = {present({5, DiskPtr::inline_at(100), 40})},
                    .required_len = std::nullopt};
  const auto before = hex({5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x28});
  EXPECT_EQ(snapshot.serialize(), before);
  EXPECT_EQ(Snapshot::deserialize(before).value(), snapshot) << "read as before, with no required length";
  EXPECT_EQ(snapshot.fragments_end(), 140u);

  snapshot.required_len = snapshot.fragments_end();
  const auto mark = hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1});
  auto with = before;
  with.insert(with.end(), mark.begin(), mark.end());
  with.push_back(140);  // a varint below 241 is its one byte
  EXPECT_EQ(snapshot.serialize(), with);
  EXPECT_EQ(Snapshot::deserialize(with).value(), snapshot);
  // A reader that does not know the record takes the mark for a freed page
  // with no pointer kind it knows, and refuses the snapshot.
  Bytes as_state(mark);
  EXPECT_TRUE(PageState::deserialize(as_state).error().is_corruption());

  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // after the page states
  };
  const Case damaged[] = {
      {"unknown version", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 2, 0x2C}},
      {"bytes after the length", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1, 0x2C, 0}},
      {"no length", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1}},
      {"mark cut short", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
  };
  for (const Case& c : damaged) {
    auto bytes = before;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    auto read = Snapshot::deserialize(bytes);
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().is_corruption()) << c.name;
  }
}

TEST(SnapshotCoords, WhereTheLogGoesOn) {
  constexpr uint64_t S = 524288;
  struct Case {
    std::optional<Lsn> stable;
    std::optional<LogOffset> active;
    std::optional<LogOffset> lid;
    std::optional<Lsn> lsn;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {1048577, std::nullopt, std::nullopt, 1572864},
      {1048576, std::nullopt, std::nullopt, 1048576},
      {1048676, 3 * S, 3 * S + 100, 1048676},
  };
  for (const Case& c : cases) {
    const Snapshot snapshot{.stable_lsn = c.stable, .active_segment = c.active, .pt = {}, .required_len = std::nullopt};
    EXPECT_EQ(snapshot.recovery_coords(S), std::pair(c.lid, c.lsn)) << debug_string(snapshot);
  }
}

class ReadSnapshotTest : public ::testing::Test {
 protected:
  LogFixture fx{4096};

  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto file = fx.fs->open(std::filesystem::path("/store") / name, fs::OpenOptions{.write = true, .create = true}).value();
    ASSERT_TRUE(parallel_io::pwrite_all(*file, bytes, 0));
  }
  std::vector<uint8_t> get(const std::string& name) {
    auto file = fx.fs->open(std::filesystem::path("/store") / name, fs::OpenOptions::read_only()).value();
    std::vector<uint8_t> bytes(file->size().value());
    EXPECT_TRUE(parallel_io::pread_exact(*file, bytes, 0));
    return bytes;
  }
  std::vector<std::string> snapshot_names() {
    std::vector<std::string> names;
    const auto paths = fx.config.get_snapshot_files().value();
    for (const auto& path : paths) names.push_back(path.filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ReadSnapshotTest, WritesOneFileAndReadsTheNewest) {
  EXPECT_FALSE(snapshot::read_snapshot(fx.config).value().has_value());
  const Snapshot old{.stable_lsn = 0x5A3C, .active_segment = std::nullopt, .pt = {freed(3, DiskPtr::inline_at(3))}, .required_len = std::nullopt};
  const Snapshot newer{.stable_lsn = 0x5A3D, .active_segment = 4096, .pt = {present({7, DiskPtr::inline_at(7), 8})}, .required_len = std::nullopt};
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, old));
  EXPECT_EQ(snapshot_names(), std::vector<std::string>{"snap.0000000000005A3C"});
  // A leftover temporary is never read, even when its name sorts last.
  put("snap.FFFFFFFFFFFFFFFF.generating", {1, 2, 3});
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, newer));
  EXPECT_EQ(snapshot_names(), std::vector<std::string>{"snap.0000000000005A3D"}) << "older snapshots are removed";
  EXPECT_EQ(snapshot::read_snapshot(fx.config).value(), newer);
  EXPECT_TRUE(fx.fs->stat("/store/snap.FFFFFFFFFFFFFFFF.generating"));
}

TEST_F(ReadSnapshotTest, DamagedFilesAreCorruption) {
  const Snapshot snapshot{.stable_lsn = 77, .active_segment = std::nullopt, .pt = {present({7, DiskPtr::inline_at(7), 8})}, .required_len = std::nullopt};
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, snapshot));
  const std::string name = "snap.000000000000004D";
  const auto good = get(name);
  const size_t n = good.size() - 12;

  auto length_changed = good;
  length_changed[n] ^= 0xFF;
  put(name, length_changed);
  EXPECT_EQ(snapshot::read_snapshot(fx.config).value(), snapshot) << "the length field is not checked";

  for (size_t i = 0; i < n; ++i) {
    auto flipped = good;
    flipped[i] ^= 0x01;
    put(name, flipped);
    auto read = snapshot::read_snapshot(fx.config);
    ASSERT_FALSE(read) << "byte " << i;
    EXPECT_TRUE(read.error().is_corruption());
  }
  ASSERT_TRUE(fx.fs->remove_file("/store/" + name));
  put(name, std::vector<uint8_t>(good.begin(), good.begin() + 12));
  EXPECT_TRUE(snapshot::read_snapshot(fx.config).error().is_corruption()) << "12 bytes cannot be a snapshot";
}

TEST_F(ReadSnapshotTest, ASnapshotIsDurableOnceWritten) {
  const Snapshot snapshot{.stable_lsn = 77, .active_segment = std::nullopt, .pt = {}, .required_len = std::nullopt};
  ASSERT_TRUE(snapshot::write_snapshot(fx.config, snapshot));
  StoreConfig after;
  after.edit().fs = fx.fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 1);
  after.edit().path = "/store";
  EXPECT_EQ(snapshot::read_snapshot(after).value(), snapshot);
}

}  // namespace
}  // namespace vellum
