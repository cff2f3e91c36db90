// MemoryFs: an in-memory file system for tests, with injected errors and
// simulated power cuts.
//
// It keeps two states of everything: what the running process sees, and what
// stable storage holds. A file's bytes become stable when the file is synced;
// a folder's entries (creations, renames, removals) when the folder is synced.
// Everything in between is pending, in order, and crash_image() builds the
// file system that a power cut at this instant could leave:
//   - DropUnsynced: only the stable state;
//   - RandomSubset: the stable state plus a random subset of the pending
//     changes, applied in their order (each write and each folder entry
//     change independently);
//   - TornSectors: as RandomSubset, but each pending write is cut at 512-byte
//     sector boundaries and each sector is kept or lost on its own.
// Entries whose folder did not survive are lost with it. Locks do not survive
// (the image is a new process's view).
//
// Faults: inject() makes matching calls fail with an errno (EIO, ENOSPC,
// EINTR ...), or, with error 0 on a read or write, move 0 bytes.
// set_max_transfer() makes every read and write move at most that many bytes,
// to exercise the loops of callers.
//
// Paths are kept lexically normalised; relative paths are taken from "/",
// which is also current_dir(). Only files can be renamed.
//
// Thread-safety: all calls, on the MemoryFs and on its Files, may come from
// any thread; one mutex serialises them. Files keep the state alive.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vellum/fs/fs.hpp"

namespace vellum::fs {

class MemoryFs final : public Fs {
 public:
  enum class Op {
    Open, Stat, CreateDir, RemoveDir, RemoveFile, Rename, ListDir, SyncDir, CurrentDir,
    Read, Write, Size, SetLen, Sync, DataSync, Lock,
  };

  struct Fault {
    Op op;
    std::string path_contains = {};  // empty: any path (for Rename, either path)
    int error = EIO;            // 0: a Read or Write moves 0 bytes instead
    uint32_t skip = 0;          // matching calls let through first
    uint32_t times = 1;         // then this many fail; UINT32_MAX for ever
  };

  enum class CrashMode { DropUnsynced, RandomSubset, TornSectors };

  MemoryFs();
  ~MemoryFs() override;

  void inject(Fault fault);
  void clear_faults();
  // 0: no limit.
  void set_max_transfer(size_t bytes);

  // The file system a power cut now could leave; `seed` picks which pending
  // changes survive. This file system is unchanged.
  std::shared_ptr<MemoryFs> crash_image(CrashMode mode, uint64_t seed) const;

  IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path, OpenOptions options) override;
  IoResult<Metadata> stat(const std::filesystem::path& path) override;
  IoResult<void> create_dir(const std::filesystem::path& path) override;
  IoResult<void> remove_dir(const std::filesystem::path& path) override;
  IoResult<void> remove_file(const std::filesystem::path& path) override;
  IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& path) override;
  IoResult<void> sync_dir(const std::filesystem::path& path) override;
  IoResult<std::filesystem::path> current_dir() override;

  struct State;

 private:
  explicit MemoryFs(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vellum::fs
