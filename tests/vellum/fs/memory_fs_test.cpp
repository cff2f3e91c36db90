// MemoryFs's own promises: injected faults, and the images a power cut can
// leave. Later crash tests trust these images, so they are checked here
// against the durability rules of the Fs header.
#include "fakes/vellum/memory_fs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "vellum/fs/parallel_io.hpp"

namespace vellum::fs {
namespace {

using Mode = MemoryFs::CrashMode;
using Op = MemoryFs::Op;

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> contents(Fs& fs, const std::filesystem::path& path) {
  // Any failure to open counts as a missing file. A failed read aborts instead, since a partly
  // filled buffer could pass for real content.
  auto file = fs.open(path, OpenOptions::read_only());
  if (!file) return std::nullopt;
  std::string out(static_cast<size_t>(*(*file)->size()), '\0');
  if (!parallel_io::pread_exact(**file, {reinterpret_cast<uint8_t*>(out.data()), out.size()}, 0)) std::abort();
  return out;
}

// Does not truncate: a short text overwrites only the bytes it covers, so "DUR" over "durable"
// leaves "DURable". With sync the file's bytes become durable, but not its name, which needs a
// sync_dir of the folder.
void put(Fs& fs, const std::filesystem::path& path, std::string_view text, uint64_t offset = 0, bool sync = false) {
  auto file = fs.open(path, {.write = true, .create = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(parallel_io::pwrite_all(**file, IVec::as_bytes(text), offset));
  if (sync) {
    ASSERT_TRUE((*file)->sync());
  }
}

TEST(MemoryFsCrash, DropUnsyncedKeepsOnlyWhatWasSynced) {
  MemoryFs fs;
  put(fs, "/kept", "durable", 0, true);
  put(fs, "/doomed", "d", 0, true);
  ASSERT_TRUE(fs.create_dir("/dir"));
  // Fixes the names "/kept", "/doomed" and "/dir" in the root. The changes below come after this
  // point and have no later folder sync, so the strict image must lose them.
  ASSERT_TRUE(fs.sync_dir("/"));
  put(fs, "/kept", "DUR", 0);             // unsynced overwrite
  put(fs, "/unnamed", "x", 0, true);      // synced bytes, but the name never was
  ASSERT_TRUE(fs.remove_file("/doomed"));  // unsynced unlink
  put(fs, "/dir/f", "in dir", 0, true);   // its folder was never synced

  auto image = fs.crash_image(Mode::DropUnsynced, 1);
  EXPECT_EQ(contents(*image, "/kept"), "durable");
  EXPECT_EQ(contents(*image, "/doomed"), "d");
  EXPECT_EQ(contents(*image, "/unnamed"), std::nullopt);
  EXPECT_TRUE(image->stat("/dir")->is_dir);
  EXPECT_EQ(contents(*image, "/dir/f"), std::nullopt);

  // The source keeps running unchanged.
  EXPECT_EQ(contents(fs, "/kept"), "DURable");
  // The unlink is visible in the running file system although the crash image still has the file.
  EXPECT_EQ(contents(fs, "/doomed"), std::nullopt);
}

TEST(MemoryFsCrash, UnsyncedRenameAndUnsyncedFolderLoseTheirEntries) {
  MemoryFs fs;
  put(fs, "/conf", "old", 0, true);
  ASSERT_TRUE(fs.sync_dir("/"));
  // The new bytes are synced before the rename, so whichever name entry survives, it leads to a
  // complete file.
  put(fs, "/conf.tmp", "new", 0, true);
  ASSERT_TRUE(fs.rename("/conf.tmp", "/conf"));
  ASSERT_TRUE(fs.create_dir("/a"));
  ASSERT_TRUE(fs.create_dir("/a/b"));
  ASSERT_TRUE(fs.sync_dir("/a"));  // "b" is durable in "a", but "a" is not in "/"
  std::set<std::string> seen;
  // The seed picks which unsynced changes survive. One image shows only one outcome, so many seeds
  // are tried and the set must end up holding both the old and the new content.
  for (uint64_t seed = 0; seed < 64; ++seed) {
    auto image = fs.crash_image(Mode::RandomSubset, seed);
    const auto conf = contents(*image, "/conf");
    ASSERT_TRUE(conf == "old" || conf == "new") << *conf;
    seen.insert(*conf);
    // "b" can be reached only through "a". When the entry for "a" is lost, the synced entry inside
    // it is lost with it.
    if (!image->stat("/a")) {
      EXPECT_FALSE(image->stat("/a/b"));
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
  ASSERT_TRUE(fs.sync_dir("/"));
  // Once the folder is synced the rename is durable, so even the mode that drops everything
  // unsynced must show the new content.
  EXPECT_EQ(contents(*fs.crash_image(Mode::DropUnsynced, 0), "/conf"), "new");
}

TEST(MemoryFsCrash, RandomSubsetKeepsWholeWritesAndTornSectorsSplitsThem) {
  MemoryFs fs;
  put(fs, "/f", std::string(1024, 'o'), 0, true);
  ASSERT_TRUE(fs.sync_dir("/"));
  put(fs, "/f", std::string(1024, 'n'), 0);  // one write over two sectors
  // The two mixed results a tear at 512 bytes can leave: each sector of the 1024-byte write is
  // kept or lost on its own.
  const std::string old_new = std::string(512, 'o') + std::string(512, 'n');
  const std::string new_old = std::string(512, 'n') + std::string(512, 'o');

  std::set<std::string> whole, torn;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    whole.insert(*contents(*fs.crash_image(Mode::RandomSubset, seed), "/f"));
    torn.insert(*contents(*fs.crash_image(Mode::TornSectors, seed), "/f"));
  }
  // RandomSubset takes a write whole or not at all, so one write gives two possible contents.
  // TornSectors decides for two sectors, which gives 2 x 2 = 4.
  EXPECT_EQ(whole, (std::set<std::string>{std::string(1024, 'o'), std::string(1024, 'n')}));
  EXPECT_EQ(torn, (std::set<std::string>{std::string(1024, 'o'), std::string(1024, 'n'), old_new, new_old}));
}

TEST(MemoryFsCrash, TornWriteBeyondTheEndCanExtendTheFileWithZeros) {
  MemoryFs fs;
  put(fs, "/f", "", 0, true);
  ASSERT_TRUE(fs.sync_dir("/"));
  // The durable file is empty, so both sectors lie past its end. Keeping neither gives 0 bytes,
  // only the first 512, and the second 1024, with zeros in front if the first was lost.
  put(fs, "/f", std::string(1024, 'n'), 0);
  bool saw_hole = false;
  for (uint64_t seed = 0; seed < 64 && !saw_hole; ++seed) {
    const auto c = *contents(*fs.crash_image(Mode::TornSectors, seed), "/f");
    ASSERT_TRUE(c.empty() || c.size() == 512 || c.size() == 1024);
    // This is the case looked for: the later sector survived and the earlier one did not. The loop
    // stops at the first seed that shows it.
    saw_hole = c == std::string(512, '\0') + std::string(512, 'n');
  }
  EXPECT_TRUE(saw_hole);
}

TEST(MemoryFsFaults, InjectedErrorsHitTheChosenCallsOnly) {
  MemoryFs fs;
  // With skip = 1 and times = 2, the first write passes, the second and third fail, and the fourth
  // passes again.
  fs.inject({.op = Op::Write, .path_contains = "db", .error = ENOSPC, .skip = 1, .times = 2});
  fs.inject({.op = Op::Sync, .error = EIO});
  // The largest count keeps this fault in force for the whole test, until clear_faults removes it.
  fs.inject({.op = Op::Open, .path_contains = "locked", .error = EACCES, .times = UINT32_MAX});
  auto file = fs.open("/db", OpenOptions::read_write_create());
  ASSERT_TRUE(file);
  const auto one = IVec::as_bytes("1");
  EXPECT_TRUE((*file)->write_at(one, 0));
  EXPECT_EQ((*file)->write_at(one, 0).error().kind(), IoError::Kind::StorageFull);
  EXPECT_EQ((*file)->write_at(one, 0).error().os_code(), ENOSPC);
  EXPECT_TRUE((*file)->write_at(one, 0));
  put(fs, "/other", "x");  // another path is not affected

  EXPECT_EQ((*file)->sync().error().os_code(), EIO);
  EXPECT_TRUE((*file)->sync());  // times = 1 by default

  for (int i = 0; i < 3; ++i) EXPECT_EQ(fs.open("/locked", OpenOptions::read_write_create()).error().os_code(), EACCES);
  fs.clear_faults();
  EXPECT_TRUE(fs.open("/locked", OpenOptions::read_write_create()));
}

TEST(MemoryFsFaults, DurableReplaceSurvivesAFailureAtEveryStep) {
  // Whatever call of the replacement fails, and wherever the power goes,
  // the file is the old one or the new one, never a mix or nothing.
  for (Op op : {Op::Open, Op::Write, Op::Sync, Op::Rename, Op::SyncDir}) {
    // A fresh file system for each operation, so neither a fault nor leftover files carry over to
    // the next round.
    MemoryFs fs;
    put(fs, "/conf", "old content", 0, true);
    ASSERT_TRUE(fs.sync_dir("/"));
    // Injected only after the setup, because put and sync_dir make the same kinds of calls and
    // would use up the single failure.
    fs.inject({.op = op, .error = EIO});
    EXPECT_FALSE(write_file_durably(fs, "/conf", IVec::as_bytes("new")));
    for (uint64_t seed = 0; seed < 16; ++seed) {
      for (Mode mode : {Mode::DropUnsynced, Mode::RandomSubset, Mode::TornSectors}) {
        // The images are taken after the failed replacement, so they include whatever unsynced
        // work it left behind.
        const auto c = contents(*fs.crash_image(mode, seed), "/conf");
        EXPECT_TRUE(c == "old content" || c == "new") << static_cast<int>(op) << " gave " << c.value_or("nothing");
      }
    }
  }
  // Without a fault the call succeeds, and success promises durability: no sync follows here, yet
  // every image must hold the new content.
  MemoryFs fs;
  ASSERT_TRUE(write_file_durably(fs, "/conf", IVec::as_bytes("new")));
  for (uint64_t seed = 0; seed < 16; ++seed) {
    EXPECT_EQ(contents(*fs.crash_image(Mode::TornSectors, seed), "/conf"), "new");
  }
}

}  // namespace
}  // namespace vellum::fs
