// Salvage of damaged store folders: what it keeps, what it refuses, and that
// it never touches the folder it reads.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/salvage_damage.hpp"
#include "vellum/pagecache/message.hpp"

namespace vellum {
namespace {

using fuzz::Contents;
using fuzz::SampleStore;
using fuzz::kSampleFolder;
using fuzz::kSampleSegment;

const SampleStore& sample() {
  static const SampleStore store;
  return store;
}

std::map<std::string, std::vector<uint8_t>> folder_bytes(fs::Fs& fs, const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> bytes;
  const auto entries = fs.list_dir(folder).value();
  for (const auto& entry : entries) {
    const auto path = folder / entry.name;
    if (entry.is_dir) {
      for (auto& [name, content] : folder_bytes(fs, path)) bytes[entry.name + "/" + name] = std::move(content);
      continue;
    }
    auto file = fs.open(path, fs::OpenOptions::read_only()).value();
    std::vector<uint8_t> content(file->size().value());
    EXPECT_TRUE(parallel_io::pread_exact(*file, content, 0));
    bytes[entry.name] = std::move(content);
  }
  return bytes;
}

Contents salvaged_contents(const std::shared_ptr<fs::MemoryFs>& fs, const std::filesystem::path& path = "/out") {
  Db db = fuzz::salvaged_settings(fs, path).open().value();
  return fuzz::read_store(db).value();
}

std::vector<uint8_t> read_file(fs::Fs& fs, const std::filesystem::path& path) {
  auto file = fs.open(path, fs::OpenOptions::read_only()).value();
  std::vector<uint8_t> bytes(file->size().value());
  EXPECT_TRUE(parallel_io::pread_exact(*file, bytes, 0));
  return bytes;
}

void write_at(fs::Fs& fs, const std::filesystem::path& path, uint64_t offset, Bytes bytes) {
  auto file = fs.open(path, {.read = true, .write = true}).value();
  ASSERT_TRUE(parallel_io::pwrite_all(*file, bytes, offset));
}

TEST(Salvage, KeepsEveryKeyOfAnIntactStoreWithoutTouchingIt) {
  const auto copy = sample().fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  // Opened and held: salvage takes no lock, so a folder another process holds
  // (or left a stale lock in) reads all the same.
  Db held = fuzz::sample_settings(copy).open().value();
  const auto before = folder_bytes(*copy, kSampleFolder);

  auto report = salvage(kSampleFolder, "/out", copy);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(folder_bytes(*copy, kSampleFolder), before);
  EXPECT_TRUE(report->lossless()) << report->text();
  EXPECT_EQ(report->keys_kept, sample().final_state.size());
  EXPECT_EQ(salvaged_contents(copy), sample().final_state);
}

TEST(Salvage, RefusesATargetInTheWayAndASourceWithoutData) {
  const auto copy = sample().fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  ASSERT_TRUE(salvage(kSampleFolder, "/out", copy));
  const auto before = folder_bytes(*copy, "/out");

  auto again = salvage(kSampleFolder, "/out", copy);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), StoreError::Kind::Unsupported);
  EXPECT_EQ(folder_bytes(*copy, "/out"), before) << "a store in the way is left as it was";

  auto missing = salvage("/nowhere", "/out2", copy);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is_io());
  EXPECT_EQ(missing.error().io_error().kind(), IoError::Kind::NotFound);
}

// One damaged message costs the keys it carried at most: everything else
// comes back at its newest version.
TEST(Salvage, DamageCostsOnlyWhatItHit) {
  const auto data = read_file(*sample().fs, kSampleFolder / "db");
  const uint64_t slots = data.size() / kSampleSegment;
  ASSERT_GE(slots, 4u);

  struct Case {
    std::string name;
    std::function<void(fs::Fs&)> damage;
    size_t max_lost;  // keys allowed off their newest version
  };
  const uint64_t middle = (slots / 2) * kSampleSegment;
  // The file may run on past the last segment in zeros the log has not
  // reached yet.
  uint64_t last = slots - 1;
  while (last > 0 && std::all_of(data.begin() + static_cast<ptrdiff_t>(last * kSampleSegment),
                                 data.begin() + static_cast<ptrdiff_t>(last * kSampleSegment + SEG_HEADER_LEN),
                                 [](uint8_t b) { return b == 0; })) {
    --last;
  }
  std::vector<Case> cases = {
      {"a byte of a message body", [&](fs::Fs& fs) {
         const uint8_t byte = data[middle + 200] ^ 0x5A;
         write_at(fs, kSampleFolder / "db", middle + 200, {&byte, 1});
       }, 40},
      {"a segment header", [&](fs::Fs& fs) {
         const uint8_t byte = data[middle + 6] ^ 0x01;
         write_at(fs, kSampleFolder / "db", middle + 6, {&byte, 1});
       }, 0},
      {"zeros over a run of messages", [&](fs::Fs& fs) {
         const std::vector<uint8_t> zeros(300, 0);
         write_at(fs, kSampleFolder / "db", middle + 500, zeros);
       }, 80},
      {"the data file cut inside a segment", [&](fs::Fs& fs) {
         auto file = fs.open(kSampleFolder / "db", {.read = true, .write = true}).value();
         ASSERT_TRUE(file->set_len(last * kSampleSegment + kSampleSegment / 2));
       }, 150},
      {"the settings file", [&](fs::Fs& fs) { write_at(fs, kSampleFolder / "conf", 2, Bytes(data.data(), 3)); }, 0},
  };
  const auto blobs = sample().fs->list_dir(kSampleFolder / "blobs").value();
  for (const auto& blob : blobs) {
    cases.push_back({"blob " + blob.name + " deleted",
                     [name = blob.name](fs::Fs& fs) { ASSERT_TRUE(fs.remove_file(kSampleFolder / "blobs" / name)); },
                     40});
    break;
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copy = sample().fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
    c.damage(*copy);
    auto report = salvage(kSampleFolder, "/out", copy);
    ASSERT_TRUE(report) << report.error().to_string();
    const Contents got = salvaged_contents(copy);
    size_t lost = 0;
    for (const auto& [key, value] : sample().final_state) {
      const auto it = got.find(key);
      if (it == got.end() || it->second != value) ++lost;
    }
    for (const auto& [key, value] : got) {
      EXPECT_TRUE(sample().written.at(key).contains(value)) << key << " holds a value never written for it";
      if (!sample().final_state.contains(key)) ++lost;
    }
    EXPECT_LE(lost, c.max_lost) << report->text();
    if (c.max_lost > 0) {
      EXPECT_FALSE(report->reasons.empty()) << "the loss is reported";
    }
  }
}

TEST(Salvage, RandomDamageNeverBreaksItsPromises) {
  std::mt19937_64 rng(20261217);
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> script(8 * (1 + round % 4));
    for (auto& b : script) b = static_cast<uint8_t>(rng());
    const auto problem = fuzz::check_salvage(sample(), script);
    EXPECT_FALSE(problem) << "round " << round << ": " << *problem;
  }
}

}  // namespace
}  // namespace vellum
