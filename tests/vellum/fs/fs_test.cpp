// The contract every Fs keeps, run against the real file system and MemoryFs
// alike, so that what tests learn from MemoryFs holds for the program.
#include "vellum/fs/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fakes/vellum/memory_fs.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/temp_dir.hpp"

namespace vellum::fs {
namespace {

using Kind = IoError::Kind;
namespace fsys = std::filesystem;

// One row of the parameter table at the end of the suite: posix picks the backend that SetUp
// builds, and name becomes the suffix of the test's name.
struct Impl {
  const char* name;
  bool posix;
};

class FsContract : public ::testing::TestWithParam<Impl> {
 protected:
  // Gives each test an empty tree of its own on the chosen backend. In both branches root_ exists
  // before the test body runs, so tests may create entries directly under it.
  void SetUp() override {
    if (GetParam().posix) {
      dir_.emplace();
      fs_ = posix();
      root_ = dir_->path();
    } else {
      fs_ = std::make_shared<MemoryFs>();
      root_ = "/work";
      ASSERT_TRUE(fs_->create_dir(root_));
    }
  }

  // Opens the path afresh instead of using a writer's handle, so the result is what any other open
  // of the file would see. If the open fails, the test is marked failed and an empty string comes
  // back.
  std::string read_all(const fsys::path& path) {
    auto file = fs_->open(path, OpenOptions::read_only());
    EXPECT_TRUE(file) << path;
    if (!file) return {};
    std::string out(static_cast<size_t>(*(*file)->size()), '\0');
    EXPECT_TRUE(parallel_io::pread_exact(**file, {reinterpret_cast<uint8_t*>(out.data()), out.size()}, 0));
    return out;
  }

  // Truncates first, so a shorter text leaves no tail of the previous content. The ASSERT macros
  // return from this helper only; the calling test goes on, though it is marked failed.
  void write_all(const fsys::path& path, std::string_view text) {
    auto file = fs_->open(path, {.write = true, .create = true, .truncate = true});
    ASSERT_TRUE(file);
    ASSERT_TRUE(parallel_io::pwrite_all(**file, IVec::as_bytes(text), 0));
  }

  // Sorts the names, so expectations do not depend on the order of the listing, and marks folders
  // with a trailing slash to tell them from files.
  std::vector<std::string> names(const fsys::path& dir) {
    auto entries = fs_->list_dir(dir);
    EXPECT_TRUE(entries);
    std::vector<std::string> out;
    for (const auto& e : *entries) out.push_back(e.name + (e.is_dir ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Empty in the memory run. It is declared before fs_, and members are destroyed in reverse
  // order, so the folder outlives the Fs that works in it.
  std::optional<testing::TempDir> dir_;
  std::shared_ptr<Fs> fs_;
  fsys::path root_;
};

TEST_P(FsContract, OpenModesAndTheirErrors) {
  const auto path = root_ / "f";
  auto missing = fs_->open(path, OpenOptions::read_only());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Kind::NotFound);

  // The returned handle is a temporary and closes at the end of this statement. The file itself
  // stays, which is why the second create_new is refused.
  ASSERT_TRUE(fs_->open(path, {.write = true, .create_new = true}));
  auto again = fs_->open(path, {.write = true, .create_new = true});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::AlreadyExists);

  // The create flag makes the file but not its parent folders.
  auto in_missing_dir = fs_->open(root_ / "nope" / "f", OpenOptions::read_write_create());
  ASSERT_FALSE(in_missing_dir);
  EXPECT_EQ(in_missing_dir.error().kind(), Kind::NotFound);

  write_all(path, "hello world");
  auto trunc = fs_->open(path, {.write = true, .truncate = true});
  ASSERT_TRUE(trunc);
  EXPECT_EQ(*(*trunc)->size(), 0u);
}

TEST_P(FsContract, PositionedWritesLeaveHolesOfZerosAndSetLenCutsOrExtends) {
  auto file = fs_->open(root_ / "data", OpenOptions::read_write_create());
  ASSERT_TRUE(file);
  File& f = **file;
  // Two bytes at offset 4 of an empty file give a size of 4 + 2 = 6, and the four bytes never
  // written must read as zeros.
  ASSERT_TRUE(parallel_io::pwrite_all(f, IVec::as_bytes("xy"), 4));
  EXPECT_EQ(*f.size(), 6u);
  // The explicit length is needed: without it the string would end at the leading zero byte and be
  // empty.
  EXPECT_EQ(read_all(root_ / "data"), std::string("\0\0\0\0xy", 6));

  ASSERT_TRUE(f.set_len(5));
  EXPECT_EQ(read_all(root_ / "data"), std::string("\0\0\0\0x", 5));
  // The cut to 5 dropped the "y" at offset 5. Growing again must show a zero there, not the old
  // byte.
  ASSERT_TRUE(f.set_len(7));
  EXPECT_EQ(read_all(root_ / "data"), std::string("\0\0\0\0x\0\0", 7));
  EXPECT_TRUE(f.sync());
  EXPECT_TRUE(f.datasync());

  uint8_t buf[4];
  // A read that starts past the end, here 100 in a file of 7 bytes, succeeds with a count of zero
  // and is not an error.
  auto n = f.read_at(buf, 100);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST_P(FsContract, FolderOperations) {
  ASSERT_TRUE(create_dir_all(*fs_, root_ / "a" / "b" / "c"));
  ASSERT_TRUE(create_dir_all(*fs_, root_ / "a" / "b"));  // exists: fine
  write_all(root_ / "a" / "file", "1");
  EXPECT_EQ(names(root_ / "a"), (std::vector<std::string>{"b/", "file"}));
  EXPECT_TRUE(fs_->stat(root_ / "a" / "b")->is_dir);
  EXPECT_EQ(fs_->stat(root_ / "a" / "file")->size, 1u);

  // A plain file in the middle of the path cannot serve as a folder, so the call must fail and not
  // replace it.
  auto over_file = create_dir_all(*fs_, root_ / "a" / "file" / "x");
  EXPECT_FALSE(over_file);

  auto not_empty = fs_->remove_dir(root_ / "a");
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().kind(), Kind::DirectoryNotEmpty);

  ASSERT_TRUE(remove_dir_all(*fs_, root_ / "a"));
  EXPECT_EQ(fs_->stat(root_ / "a").error().kind(), Kind::NotFound);
  EXPECT_TRUE(fs_->sync_dir(root_));
  EXPECT_TRUE(fs_->current_dir());
}

TEST_P(FsContract, RenameReplacesAndRemoveFileRemoves) {
  write_all(root_ / "old", "old");
  write_all(root_ / "new", "new");
  // The target already exists; rename replaces it, and only one name is left in the folder
  // afterwards.
  ASSERT_TRUE(fs_->rename(root_ / "new", root_ / "old"));
  EXPECT_EQ(read_all(root_ / "old"), "new");
  EXPECT_EQ(names(root_), (std::vector<std::string>{"old"}));

  ASSERT_TRUE(fs_->remove_file(root_ / "old"));
  EXPECT_EQ(fs_->remove_file(root_ / "old").error().kind(), Kind::NotFound);
  EXPECT_EQ(fs_->rename(root_ / "old", root_ / "x").error().kind(), Kind::NotFound);
}

TEST_P(FsContract, WriteFileDurablyReplacesTheWholeFile) {
  // The old text is 25 bytes and the new one 3, so an overwrite in place without a cut would show
  // a leftover tail.
  write_all(root_ / "conf", "a much longer old content");
  ASSERT_TRUE(write_file_durably(*fs_, root_ / "conf", IVec::as_bytes("new")));
  EXPECT_EQ(read_all(root_ / "conf"), "new");
  // Nothing else may remain in the folder, such as a temporary file used on the way.
  EXPECT_EQ(names(root_), (std::vector<std::string>{"conf"}));
}

TEST_P(FsContract, ExclusiveLockHoldsAgainstASecondOpenOfTheSameFile) {
  const auto path = root_ / "db";
  auto first = fs_->open(path, OpenOptions::read_write_create());
  ASSERT_TRUE(first);
  ASSERT_TRUE((*first)->try_lock_exclusive());
  {
    // This open is in the same process and thread as the first, so the lock must belong to the
    // open file and not to the process. The scope closes the refused handle before the first one
    // is released.
    auto second = fs_->open(path, OpenOptions::read_write_create());
    ASSERT_TRUE(second);
    auto refused = (*second)->try_lock_exclusive();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::WouldBlock);
  }
  first->reset();  // closing frees the lock
  auto third = fs_->open(path, OpenOptions::read_write_create());
  ASSERT_TRUE(third);
  EXPECT_TRUE((*third)->try_lock_exclusive());
}

// Runs every test above once per row. The lambda turns the row's name into the suffix, so a
// failure tells which backend broke the contract.
INSTANTIATE_TEST_SUITE_P(Impls, FsContract, ::testing::Values(Impl{"posix", true}, Impl{"memory", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellum::fs
