/*
 * Checks how a store's settings are filled in, validated, persisted in "conf" and compared when
 * the store is opened again, and how an error is shared between copies of a config. Tests that
 * open files get their config from memory_config, over a MemoryFs that can inject faults and yield
 * images of a crash; the lock test uses a real temporary folder instead. conf_bytes builds the
 * expected or planted bytes of "conf", write_file plants them before open_file runs, and read_file
 * fetches what is there afterwards. Settings are changed through edit() and read through the arrow
 * operator, so edits must come before the open they are meant to affect.
 */
#include "vellum/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "base/log.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/temp_dir.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

using base::log::Level;
using fs::MemoryFs;
namespace fsys = std::filesystem;

// What an open with untouched settings writes as text: 21 + 23 + 14 = 58 bytes, which the checksum
// brings to the 62 that tests below expect. A change to a persisted default or to the key order
// has to be made here too.
const std::string kDefaultText = "segment_size: 524288\nuse_compression: false\nversion: 0.34\n";

// `text` followed by its CRC-32 (or a wrong one), as "conf" stores it.
std::string conf_bytes(std::string_view text, bool good_crc = true) {
  // The checksum covers the text alone, not the four bytes appended below.
  uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  // Flipping one bit is enough to make the stored value differ from the computed one while the
  // text stays perfectly readable.
  if (!good_crc) crc ^= 1;
  std::string out(text);
  // Lowest byte first, whatever the host's byte order: a CRC of 0x11223344 is stored as 44 33 22
  // 11.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(crc >> (8 * i)));
  return out;
}

// A file that cannot be opened gives nullopt, which differs from an empty file's "". Tests rely on
// this to tell "not there" from "there but empty", and to compare an absent file before and after.
std::optional<std::string> read_file(fs::Fs& fs, const fsys::path& path) {
  auto file = fs.open(path, fs::OpenOptions::read_only());
  if (!file) return std::nullopt;
  std::string out(static_cast<size_t>(*(*file)->size()), '\0');
  // The ASSERT macros return without a value, so they cannot be used in a function that returns
  // one; a failed read stops the whole test program instead.
  if (!parallel_io::pread_exact(**file, {reinterpret_cast<uint8_t*>(out.data()), out.size()}, 0)) std::abort();
  return out;
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper but not the
// calling test, which runs on with the failure recorded. Nothing is synced here.
void write_file(fs::Fs& fs, const fsys::path& path, std::string_view bytes) {
  ASSERT_TRUE(fs::create_dir_all(fs, path.parent_path()));
  // Truncation matters when the file exists already: without it, a longer old content would leave
  // its tail behind the new bytes.
  auto file = fs.open(path, {.write = true, .create = true, .truncate = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(parallel_io::pwrite_all(**file, IVec::as_bytes(bytes), 0));
}

// Two configs made over the same MemoryFs see the same files, which is how the tests below act out
// a reopen: a fresh config, the old storage.
StoreConfig memory_config(const std::shared_ptr<MemoryFs>& fs, fsys::path path = "/store") {
  StoreConfig config;
  config.edit().fs = fs;
  config.edit().path = std::move(path);
  return config;
}

TEST(StoreConfig, Defaults) {
  // Two records are built so that their temporary paths can be compared further down.
  StoreConfig a, b;
  EXPECT_EQ(a->cache_capacity, 1073741824u);
  EXPECT_EQ(a->flush_every_ms, 500u);
  EXPECT_EQ(a->segment_size, 524288u);
  EXPECT_EQ(a->path, fsys::path("default.vellum"));
  EXPECT_EQ(a->mode, StoreMode::LowSpace);
  EXPECT_EQ(a->compression_factor, 5);
  EXPECT_EQ(a->idgen_persist_interval, 1000000u);
  EXPECT_EQ(a->version, (Version{0, 34}));
  EXPECT_EQ(a->tmp_path.parent_path(), fsys::temp_directory_path());
  EXPECT_TRUE(a->tmp_path.filename().string().starts_with("pagecache.tmp."));
  EXPECT_NE(a->tmp_path, b->tmp_path) << "records built back to back get their own temporary folders";
  EXPECT_TRUE(a.validate());
  // The result converts to true while no error is set, so true here means healthy.
  EXPECT_TRUE(a.global_error());

  EXPECT_EQ(a.get_path(), fsys::path("default.vellum"));
  // The steps build on each other: with the default path still in place, temporary switches
  // get_path to tmp_path; once a path is chosen, that path wins although temporary stays true.
  a.edit().temporary = true;
  EXPECT_EQ(a.get_path(), a->tmp_path);
  a.edit().path = "elsewhere";
  EXPECT_EQ(a.get_path(), fsys::path("elsewhere")) << "temporary storage at a chosen path stays there";
}

TEST(StoreConfig, Validation) {
  // The defaults are all valid, so a row names just the settings it changes and the expected
  // message.
  struct Case {
    uint64_t segment_size = 524288;
    int32_t compression_factor = 5;
    bool use_compression = false;
    uint64_t idgen = 1000000;
    const char* error;  // nullptr: valid
  };
  // Some rows pin the order of the checks. 0 is also below 256 but is reported as no power of 2,
  // while 128 is a power of 2 and so reaches the minimum check. Factor 0 together with
  // use_compression reports the missing feature, so that check comes before the factor's range.
  // The size limits are inclusive: 256 and 16777216 (2^24) pass, 33554432 (2^25) does not.
  const Case cases[] = {
      {.segment_size = 256, .error = nullptr},
      {.segment_size = 16777216, .error = nullptr},
      {.segment_size = 128, .error = "segment_size should be hundreds of kb at minimum, and we won't start if below 256"},
      {.segment_size = 0, .error = "segment_size should be a power of 2"},
      {.segment_size = 1000, .error = "segment_size should be a power of 2"},
      {.segment_size = 33554432, .error = "segment_size should be <= 16mb"},
      {.compression_factor = 1, .error = nullptr},
      {.compression_factor = 22, .error = nullptr},
      {.compression_factor = 0, .error = "compression_factor must be >= 1"},
      {.compression_factor = 23, .error = "compression_factor must be <= 22"},
      {.use_compression = true, .error = "the 'compression' feature must be enabled"},
      {.compression_factor = 0, .use_compression = true, .error = "the 'compression' feature must be enabled"},
      {.idgen = 0, .error = "idgen_persist_interval must be above 0"},
  };
  for (const auto& c : cases) {
    StoreConfig config;
    config.edit().segment_size = c.segment_size;
    config.edit().compression_factor = c.compression_factor;
    config.edit().use_compression = c.use_compression;
    config.edit().idgen_persist_interval = c.idgen;
    auto result = config.validate();
    SCOPED_TRACE(c.error ? c.error : "valid");
    if (c.error == nullptr) {
      EXPECT_TRUE(result);
    } else {
      // ASSERT rather than EXPECT, since error() may be read only when the result holds an error.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), StoreError::unsupported(c.error));
    }
  }
}

TEST(StoreConfig, FirstOpenBuildsTheFolderDurably) {
  auto fs = std::make_shared<MemoryFs>();
  auto config = memory_config(fs, "/data/store");
  auto file = config.open_file();
  ASSERT_TRUE(file) << file.error().to_string();
  // The handle returned is that of the data file, which starts without a header or any other
  // content.
  EXPECT_EQ(*(*file)->size(), 0u);
  const auto conf = read_file(*fs, "/data/store/conf");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->size(), 62u);
  EXPECT_EQ(*conf, conf_bytes(kDefaultText));

  // A power cut right after the open loses nothing of it.
  for (auto mode : {MemoryFs::CrashMode::DropUnsynced, MemoryFs::CrashMode::TornSectors}) {
    // The image is taken while the file is still open, so nothing can depend on work done at
    // close.
    auto image = fs->crash_image(mode, 3);
    EXPECT_EQ(read_file(*image, "/data/store/conf"), conf_bytes(kDefaultText));
    // Comparing with "" also proves that the file exists, as a missing one would read as nullopt.
    EXPECT_EQ(read_file(*image, "/data/store/db"), "");
    EXPECT_TRUE(image->stat("/data/store/blobs")->is_dir);
  }
}

TEST(StoreConfig, APowerCutWhileWritingConfLeavesNoTornFile) {
  // Whatever step of writing "conf" the power goes at, the next open either
  // finds no "conf" (and writes it) or the whole one.
  const MemoryFs::Fault faults[] = {
      {.op = MemoryFs::Op::Write, .path_contains = "conf"},
      {.op = MemoryFs::Op::Sync, .path_contains = "conf"},
      {.op = MemoryFs::Op::Rename, .path_contains = "conf"},
      {.op = MemoryFs::Op::SyncDir, .skip = 2},  // after syncing "/" and "/store" for the new folders
  };
  for (const auto& fault : faults) {
    auto fs = std::make_shared<MemoryFs>();
    // The fault has to be in place before the first open, because that open is the one that
    // creates the folder and writes "conf".
    fs->inject(fault);
    EXPECT_FALSE(memory_config(fs).open_file());
    // Different seeds give the crash different outcomes for unsynced data, so each fault is tried
    // against eight images.
    for (uint64_t seed = 0; seed < 8; ++seed) {
      auto image = fs->crash_image(MemoryFs::CrashMode::TornSectors, seed);
      const auto conf = read_file(*image, "/store/conf");
      EXPECT_TRUE(!conf || *conf == conf_bytes(kDefaultText));
      // The reopen works on the image, not on the file system that had the fault, as a restart
      // after the power cut would.
      auto reopened = memory_config(image).open_file();
      EXPECT_TRUE(reopened) << reopened.error().to_string();
    }
  }
}

TEST(StoreConfig, ReopenRules) {
  struct Case {
    const char* name;
    std::string conf;                  // the bytes of an existing "conf"
    uint64_t segment_size = 524288;    // the running setting
    const char* error = nullptr;       // expected Unsupported text; "corruption" for Corruption
    const char* log = nullptr;         // a line expected at warn or error level
    bool rewritten = false;
  };
  // A blank line between two valid keys is refused as a line that does not parse; it is not
  // skipped.
  const std::string empty_line = "segment_size: 524288\n\nuse_compression: false\nversion: 0.34\n";
  // Fields are given by position: name, conf, running segment size, error, log. The rows also pin
  // finer rules. The last of repeated keys wins (1, then +524288), and text after a second
  // separator is ignored ("false: x" reads as false). Eight bytes are too short, while nine
  // ("abcde" and its checksum) get as far as the parser. A missing version is reported before the
  // unreadable segment size "x" in the same text. A patch number is ignored, a different minor
  // version is not.
  const Case cases[] = {
      {"same settings", conf_bytes(kDefaultText)},
      {"bad checksum, good text", conf_bytes(kDefaultText, false), 524288, "corruption",
       "crc for settings file /store/conf failed! can't verify that config is safe"},
      {"later patch version", conf_bytes("segment_size: 524288\nuse_compression: false\nversion: 0.34.9\n")},
      {"CRLF", conf_bytes("segment_size: 524288\r\nuse_compression: false\r\nversion: 0.34\r\n")},
      {"last line unterminated, plus sign, repeated key",
       conf_bytes("segment_size: 1\nsegment_size: +524288\nuse_compression: false: x\nversion: 0.34")},
      {"short conf", std::string(8, 'x'), 524288, "corruption", "empty/corrupt configuration file found"},
      {"empty conf", "", 524288, "corruption", "empty/corrupt configuration file found"},
      {"nine bytes without separator", conf_bytes("abcde"), 524288, "corruption",
       "failed to parse persisted config line: abcde"},
      {"empty line", conf_bytes(empty_line), 524288, "corruption", "failed to parse persisted config line: "},
      {"segment size mismatch", conf_bytes("segment_size: 1048576\nuse_compression: false\nversion: 0.34\n"), 524288,
       "cannot change the io buffer size across restarts. please change it back to 1048576"},
      {"compression mismatch", conf_bytes("segment_size: 524288\nuse_compression: true\nversion: 0.34\n"), 524288,
       "cannot change compression values across restarts. old value of use_compression loaded from disk: true, "
       "currently set value: false."},
      {"version mismatch", conf_bytes("segment_size: 524288\nuse_compression: false\nversion: 0.35\n"), 524288,
       "This database was created using pagecache version 0.35, but our pagecache version is 0.34. Please perform "
       "an upgrade using the vellum::Db::export and vellum::Db::import methods."},
      {"compression is compared before segment size",
       conf_bytes("segment_size: 1024\nuse_compression: true\nversion: 0.35\n"), 524288,
       "cannot change compression values across restarts. old value of use_compression loaded from disk: true, "
       "currently set value: false."},
      {"not UTF-8", conf_bytes("segment_size: \xff\nuse_compression: false\nversion: 0.34\n"), 524288,
       "failed to open database that may have been created using a vellum version earlier than 0.29",
       "failed to parse persisted config as UTF-8. This changed in vellum version 0.29"},
      {"missing key", conf_bytes("segment_size: x\nuse_compression: false\n"), 524288, "corruption",
       "failed to retrieve required configuration parameter: version"},
      {"bad segment size", conf_bytes("segment_size: 12x\nuse_compression: false\nversion: 0.34\n"), 524288,
       "corruption", "failed to parse segment_size value: 12x"},
      {"bad compression flag", conf_bytes("segment_size: 524288\nuse_compression: yes\nversion: 0.34\n"), 524288,
       "corruption", "failed to parse use_compression value: yes"},
      {"version without minor", conf_bytes("segment_size: 524288\nuse_compression: false\nversion: 0\n"), 524288,
       "corruption", "failed to parse minor version value: 0"},
      {"bad major", conf_bytes("segment_size: 524288\nuse_compression: false\nversion: x.34\n"), 524288,
       "corruption", "failed to parse major version value from line: x.34"},
      {"bad minor", conf_bytes("segment_size: 524288\nuse_compression: false\nversion: 0.y\n"), 524288,
       "corruption", "failed to parse minor version value from line: 0.y"},
      {"other running segment size", conf_bytes(kDefaultText), 1048576,
       "cannot change the io buffer size across restarts. please change it back to 524288"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each row, so a line logged by an earlier row cannot satisfy this one.
    base::log::ScopedCapture capture;
    auto fs = std::make_shared<MemoryFs>();
    write_file(*fs, "/store/conf", c.conf);
    // Keeps the temporary file for "conf" from being opened for the whole row. Comparing bytes at
    // the end could not reveal a rewrite with identical content; this makes such an attempt fail.
    if (!c.rewritten) fs->inject({.op = MemoryFs::Op::Open, .path_contains = "conf.tmp", .times = UINT32_MAX});
    auto config = memory_config(fs);
    config.edit().segment_size = c.segment_size;
    auto opened = config.open_file();
    // The word "corruption" is a marker in the table, not a message, and is compared as a
    // string_view because comparing two char pointers would compare addresses.
    if (c.error == nullptr) {
      EXPECT_TRUE(opened) << opened.error().to_string();
    } else if (std::string_view(c.error) == "corruption") {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), StoreError::corruption());
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), StoreError::unsupported(c.error));
    }
    if (c.log != nullptr) {
      EXPECT_TRUE(capture.sink().contains(Level::Warn, c.log) || capture.sink().contains(Level::Error, c.log))
          << c.log;
    }
    // Checked for refused opens as well: a conf that was rejected must be left byte for byte as it
    // was found.
    EXPECT_EQ(read_file(*fs, "/store/conf"), c.rewritten ? conf_bytes(kDefaultText) : c.conf);
  }
}

// "conf" holds the segment size the log was written with: a damaged or
// missing one must stop the open, never be replaced by the opener's
// settings, which would leave the data unreadable from then on.
TEST(StoreConfig, AStoreWhoseConfIsLostStaysAsItWas) {
  // Uses a segment size other than the default 524288, so that a "conf" rebuilt from default
  // settings would disagree with the log. The insert and flush give the data file content, and the
  // store is closed when the lambda returns.
  const auto make_store = [] {
    auto fs = std::make_shared<MemoryFs>();
    auto config = memory_config(fs);
    config.edit().segment_size = 4096;
    auto db = config.open();
    EXPECT_TRUE(db) << db.error().to_string();
    EXPECT_TRUE(db->insert("key", "value"));
    EXPECT_TRUE(db->flush());
    return fs;
  };
  // Eight bytes is the longest "conf" still treated as too short, so this takes the damaged path,
  // and the removal below takes the missing one.
  const auto cut = [](fs::Fs& fs) {
    auto file = fs.open("/store/conf", {.read = true, .write = true});
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->set_len(8));
  };
  const auto remove = [](fs::Fs& fs) { ASSERT_TRUE(fs.remove_file("/store/conf")); };
  // The two lambdas have different types, so both are wrapped in std::function to fit in one list.
  for (const auto& damage : {std::function<void(fs::Fs&)>(cut), std::function<void(fs::Fs&)>(remove)}) {
    auto fs = make_store();
    damage(*fs);
    // After the removal this is nullopt, and the comparison below then proves that no new "conf"
    // was created.
    const auto conf_before = read_file(*fs, "/store/conf");
    const auto db_before = read_file(*fs, "/store/db");
    // Even the size the log was really written with, 4096, must be refused: without "conf" the
    // open cannot know that it is the right one.
    for (uint64_t segment_size : {4096u, 524288u}) {
      auto config = memory_config(fs);
      config.edit().segment_size = segment_size;
      auto reopened = config.open();
      ASSERT_FALSE(reopened);
      EXPECT_TRUE(reopened.error().is_corruption()) << reopened.error().to_string();
      EXPECT_EQ(read_file(*fs, "/store/conf"), conf_before) << "never rewritten";
      EXPECT_EQ(read_file(*fs, "/store/db"), db_before);
    }
  }

  // Without data, a folder is still new: its "conf" is written then.
  auto fs = std::make_shared<MemoryFs>();
  // What makes a folder new is that its data file is empty, not that the file is absent.
  write_file(*fs, "/store/db", "");
  EXPECT_TRUE(memory_config(fs).open_file());
  EXPECT_EQ(read_file(*fs, "/store/conf"), conf_bytes(kDefaultText));
}

TEST(StoreConfig, CreateNewRefusesAnExistingDataFile) {
  auto fs = std::make_shared<MemoryFs>();
  // The handle is a temporary and is not kept, so the refusal below is about the file existing,
  // not about it being in use.
  ASSERT_TRUE(memory_config(fs).open_file());
  auto config = memory_config(fs);
  config.edit().create_new = true;
  auto second = config.open_file();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().io_error().kind(), IoError::Kind::AlreadyExists);
}

TEST(StoreConfig, OnDiskTheLockKeepsASecondOpenOutUntilTheFirstCloses) {
  testing::TempDir dir;
  StoreConfig config;
  // No file system is set here, so the config uses its default one and the lock is a real one.
  config.edit().path = dir.path() / "store";
  auto first = config.open_file();
  ASSERT_TRUE(first) << first.error().to_string();
  // Taken for the size and the inode number; the latter is compared after the third open.
  struct stat conf_before {};
  ASSERT_EQ(::stat((dir.path() / "store" / "conf").c_str(), &conf_before), 0);
  EXPECT_EQ(conf_before.st_size, 62);

  // The lock holds even against the same process and the same config, so it belongs to the open
  // file rather than to the process.
  auto second = config.open_file();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().io_error().kind(), IoError::Kind::Other);
  EXPECT_EQ(second.error().to_string(), "IO error: could not acquire lock on " + (dir.path() / "store" / "db").string() +
                                            ": Resource temporarily unavailable (os error 11)");
  // The first handle keeps working.
  ASSERT_TRUE(parallel_io::pwrite_all(**first, IVec::as_bytes("still mine"), 0));

  // Drops the handle inside the result, which closes the file and frees the lock for the third
  // open.
  first->reset();
  auto third = config.open_file();
  ASSERT_TRUE(third) << third.error().to_string();
  struct stat conf_after {};
  ASSERT_EQ(::stat((dir.path() / "store" / "conf").c_str(), &conf_after), 0);
  // A new file renamed over the old one would have another inode number, so this catches a rewrite
  // with equal bytes.
  EXPECT_EQ(conf_after.st_ino, conf_before.st_ino) << "a reopen does not rewrite conf";
}

TEST(StoreConfig, PathsAndSegments) {
  auto fs = std::make_shared<MemoryFs>();
  auto config = memory_config(fs, "store");  // relative: taken from the current folder, "/"
  EXPECT_EQ(config.blob_path(-1), fsys::path("store/blobs/-1"));
  EXPECT_EQ(config.blob_path(8421376), fsys::path("store/blobs/8421376"));
  // Rounds down to the start of a segment: 1048577 / 524288 is 2, and 2 * 524288 is 1048576. For
  // -1 the division goes toward zero and gives 0; rounding down would give -524288.
  EXPECT_EQ(config.normalize(1048577), 1048576);
  EXPECT_EQ(config.normalize(524287), 0);
  EXPECT_EQ(config.normalize(-1), 0);

  auto none = config.get_snapshot_files();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(fs->stat("/store")->is_dir) << "listing creates the folder";
  // Just the first name is a finished snapshot. The second is still being generated, and
  // "snapshot-notes" lacks the dot after "snap".
  for (const char* name : {"snap.00000100", "snap.00000100.generating", "snapshot-notes", "conf"}) {
    write_file(*fs, fsys::path("/store") / name, "x");
  }
  auto snaps = config.get_snapshot_files();
  ASSERT_TRUE(snaps);
  EXPECT_EQ(*snaps, (std::vector<fsys::path>{"/store/snap.00000100"}));
}

TEST(StoreConfig, TemporaryStorageGoesWithTheLastHandle) {
  auto fs = std::make_shared<MemoryFs>();
  fsys::path folder;
  {
    StoreConfig config;
    config.edit().fs = fs;
    config.edit().temporary = true;
    // Kept outside the inner scope because the config that knows the path is gone by the time the
    // folder is checked.
    folder = config.get_path();
    // Owns the cleanup: the folder has to exist while this object lives and be gone once the scope
    // has ended and the handles in it are released.
    RunningConfig running{config, nullptr};
    auto file = config.open_file();
    ASSERT_TRUE(file);
    running.file = *file;
    EXPECT_TRUE(fs->stat(folder / "conf"));
  }
  EXPECT_FALSE(fs->stat(folder));
}

TEST(GlobalError, FirstErrorWinsAndReadersGetCopies) {
  StoreConfig config;
  const StoreConfig shared = config;  // copies share the slot
  config.set_global_error(StoreError::io(IoError::from_errno(ENOSPC)));
  config.set_global_error(StoreError::corruption());
  // Read twice to show that looking at the error does not clear it.
  for (int i = 0; i < 2; ++i) {
    auto seen = shared.global_error();
    ASSERT_FALSE(seen);
    EXPECT_EQ(seen.error().io_error().kind(), IoError::Kind::StorageFull);
    EXPECT_EQ(seen.error().to_string(),
              "IO error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }");
  }
  // Held across the reset to show that a reader has its own copy, not a reference into the shared
  // slot.
  auto before_reset = shared.global_error();
  config.reset_global_error();
  EXPECT_TRUE(shared.global_error());
  EXPECT_EQ(before_reset.error().io_error().kind(), IoError::Kind::StorageFull) << "a copy outlives the reset";
  // After a reset the slot is empty again, so the next error set counts as the first.
  config.set_global_error(StoreError::unsupported("later"));
  EXPECT_EQ(shared.global_error().error(), StoreError::unsupported("later"));
}

TEST(GlobalError, ConcurrentSettersReadersAndResets) {
  StoreConfig config;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Captures the config by value; since copies share the slot, the six threads still contend for
    // the same one.
    threads.emplace_back([config, t] {
      for (int i = 0; i < 2000; ++i) {
        // The offset t puts the threads out of step: at i = 0, threads 0 to 5 set, read, reset,
        // set, read, reset. Which error a reader sees, or whether it sees one, is left open; an
        // error that is seen must be of the kind the setters store.
        switch ((i + t) % 3) {
          case 0: config.set_global_error(StoreError::reportable_bug(std::to_string(t))); break;
          case 1:
            if (auto seen = config.global_error(); !seen) {
              EXPECT_EQ(seen.error().kind(), StoreError::Kind::ReportableBug);
            }
            break;
          case 2: config.reset_global_error(); break;
        }
      }
    });
  }
  // A std::thread destroyed while still joinable ends the program, so all are joined before the
  // vector goes.
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace vellum
