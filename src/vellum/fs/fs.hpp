// Fs: the one seam through which the store reaches the disk.
//
// Every file the store touches (the data file, "conf", blobs, snapshots) is
// opened, written, synced, renamed and removed through an Fs, so that tests
// can swap the real file system for MemoryFs, inject errors on any call and
// cut the power between any two calls. The interface is deliberately small:
// one call per system call the store needs. Compound operations (creating
// a folder chain, replacing a file durably) are free functions below, built
// from those calls, so that both implementations share them.
//
// Durability model, as on POSIX: a write reaches stable storage only when its
// file is synced (File::sync or File::datasync); a new, renamed or removed
// directory entry only when its folder is synced (Fs::sync_dir). Code that
// needs a name to survive a crash must sync the folder that holds it.
//
// Paths are std::filesystem paths; a relative path is resolved against
// Fs::current_dir().
//
// Thread-safety: an Fs may be used from any number of threads at once. A File
// may be used from several threads at once as well: reads and writes carry
// their own offset and share no file position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "vellum/error.hpp"

namespace vellum::fs {

template <class T>
using IoResult = base::Result<T, IoError>;

inline auto io_err(IoError e) { return base::unexpected(std::move(e)); }
inline auto errno_err(int code) { return base::unexpected(IoError::from_errno(code)); }

class File {
 public:
  virtual ~File() = default;

  // One positioned read or write: may move fewer bytes than asked (a read
  // returns 0 at the end of the file), and fails with Interrupted when a
  // signal cut it short. parallel_io loops over these.
  virtual IoResult<size_t> read_at(std::span<uint8_t> buf, uint64_t offset) = 0;
  virtual IoResult<size_t> write_at(Bytes data, uint64_t offset) = 0;

  virtual IoResult<uint64_t> size() = 0;
  // Cuts or extends (with zeros) the file to `len` bytes.
  virtual IoResult<void> set_len(uint64_t len) = 0;
  // fsync: the file's bytes and its metadata (such as its length).
  virtual IoResult<void> sync() = 0;
  // fdatasync: the file's bytes, and the metadata needed to read them back.
  virtual IoResult<void> datasync() = 0;
  // Takes an exclusive lock on the whole file without waiting; fails with
  // WouldBlock while another File holds it, whether that File belongs to
  // this process or another. The lock goes with this File.
  virtual IoResult<void> try_lock_exclusive() = 0;
};

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool create = false;      // create when absent
  bool create_new = false;  // create, failing with AlreadyExists when present
  bool truncate = false;    // cut to 0 bytes on open

  static OpenOptions read_only() { return {.read = true}; }
  static OpenOptions read_write_create() { return {.read = true, .write = true, .create = true}; }
};

struct DirEntry {
  std::string name;  // the file name only
  bool is_dir;
};

struct Metadata {
  bool is_dir;
  uint64_t size;
};

class Fs {
 public:
  virtual ~Fs() = default;

  virtual IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path, OpenOptions options) = 0;
  virtual IoResult<Metadata> stat(const std::filesystem::path& path) = 0;
  // One folder; its parent must exist. AlreadyExists when the name is taken.
  virtual IoResult<void> create_dir(const std::filesystem::path& path) = 0;
  // An empty folder.
  virtual IoResult<void> remove_dir(const std::filesystem::path& path) = 0;
  virtual IoResult<void> remove_file(const std::filesystem::path& path) = 0;
  // Renames a file, atomically replacing any file at `to`.
  virtual IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // The entries of a folder, without "." and "..", in no particular order.
  virtual IoResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& path) = 0;
  // Makes the folder's entries (creations, renames, removals) durable.
  virtual IoResult<void> sync_dir(const std::filesystem::path& path) = 0;
  virtual IoResult<std::filesystem::path> current_dir() = 0;
};

// The real file system of the process.
std::shared_ptr<Fs> posix();

// Creates a folder and every missing parent, syncing the parent of each
// folder it creates so that the chain survives a crash. A folder that exists
// already is success.
IoResult<void> create_dir_all(Fs& fs, const std::filesystem::path& path);

// Removes a folder with everything in it. Nothing is synced: this is for
// throw-away folders.
IoResult<void> remove_dir_all(Fs& fs, const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` so that a crash leaves either the
// old file or the whole new one: writes `path` + ".tmp", syncs it, renames it
// over `path` and syncs the folder.
IoResult<void> write_file_durably(Fs& fs, const std::filesystem::path& path, Bytes bytes);

// `path` made absolute against fs.current_dir() when it is relative.
IoResult<std::filesystem::path> absolute(Fs& fs, const std::filesystem::path& path);

}  // namespace vellum::fs
