// The store's settings (StoreConfig), its folder and the "conf" file that
// pins the format-critical settings across restarts.
//
// Folder layout (StoreConfig::get_path):
//   db          the log; opened read-write and locked exclusively while the
//               store is open, so a second opener, in this process or
//               another, is refused
//   conf        "segment_size: N\nuse_compression: B\nversion: MAJ.MIN\n"
//               followed by the CRC-32 of that text, 4 bytes little-endian;
//               written once, on the first open of a folder that holds no
//               data yet, and never changed. One that is cut short or fails
//               its checksum fails the open as Corruption, and so does a
//               missing one beside a data file that holds data: the log can
//               be read only with the segment size it was written with.
//   blobs/      one file per blob, named by its Lsn in signed decimal
//   snap.*      snapshots; "*.generating" ones are still being written
//
// "conf" is written durably (temporary file, sync, rename, folder sync), so
// a power cut during the first open leaves no torn file behind; every folder
// created on the way and the new "db" entry are synced into their parents.
//
// All file access goes through the settings' Fs (fs::posix() unless a test
// puts a MemoryFs there).
//
// Thread-safety: StoreConfig is a shared handle; copies share one record.
// Build the settings through edit() on one thread before the store opens;
// afterwards the record is read-only, except for the background-error slot,
// which any thread may set, read and reset at any time without a lock (the
// first error wins; readers copy it under an epoch pin, and a reset defers
// its destruction until they are done).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/fs/fs.hpp"

namespace vellum {

class Db;

enum class StoreMode : uint8_t { LowSpace = 0, HighThroughput = 1 };

using Version = std::pair<uint64_t, uint64_t>;  // (major, minor)

// The settings that "conf" keeps.
struct StorageParameters {
  uint64_t segment_size;
  bool use_compression;
  Version version;

  // Parses the text of "conf" (without its checksum).
  static StoreResult<StorageParameters> deserialize(Bytes text);
  // The three lines of "conf", without the checksum.
  std::string serialize() const;
};

struct StoreConfigInner {
  StoreConfigInner();
  ~StoreConfigInner();
  StoreConfigInner(const StoreConfigInner&) = delete;
  StoreConfigInner& operator=(const StoreConfigInner&) = delete;

  uint64_t cache_capacity = 1024 * 1024 * 1024;
  std::optional<uint64_t> flush_every_ms = 500;
  uint64_t segment_size = 512 * 1024;
  std::filesystem::path path = "default.vellum";
  bool create_new = false;
  StoreMode mode = StoreMode::LowSpace;  // kept only
  bool temporary = false;
  bool use_compression = false;
  int32_t compression_factor = 5;
  bool print_profile_on_drop = false;
  uint64_t idgen_persist_interval = 1'000'000;
  Version version;
  std::filesystem::path tmp_path;
  std::shared_ptr<fs::Fs> fs;

  // The background-error slot: empty, or the first error of a background
  // write. Use the StoreConfig members, never this directly.
  std::atomic<StoreError*> global_error{nullptr};
};

class StoreConfig {
 public:
  // The defaults, with a fresh tmp_path.
  StoreConfig();

  const StoreConfigInner* operator->() const { return inner_.get(); }
  const StoreConfigInner& operator*() const { return *inner_; }
  // For building the settings, before the store opens.
  StoreConfigInner& edit() { return *inner_; }

  fs::Fs& fs() const { return *inner_->fs; }

  StoreResult<void> validate() const;

  // Opens the store with these settings: validate, open_file, then recover
  // and start. A failed open leaves the folder closed again (unlocked).
  StoreResult<Db> open() const;

  // Creates the folder and "blobs", reads or writes "conf", opens "db" and
  // locks it. Called once per open, after validate().
  StoreResult<std::shared_ptr<fs::File>> open_file() const;

  // The store folder: tmp_path for temporary storage at the default path,
  // else path.
  std::filesystem::path get_path() const;
  std::filesystem::path blob_path(int64_t lsn) const;
  // Full paths of the snapshot files, in no particular order.
  StoreResult<std::vector<std::filesystem::path>> get_snapshot_files() const;
  // The start of the segment holding `offset`.
  int64_t normalize(int64_t offset) const;

  // The background-error slot.
  StoreResult<void> global_error() const;
  void set_global_error(StoreError error) const;
  void reset_global_error() const;

 private:
  std::shared_ptr<StoreConfigInner> inner_;
};

// The settings of an open store, with its locked data file. The file closes,
// and its lock goes, when the last holder lets go.
struct RunningConfig {
  StoreConfig inner;
  std::shared_ptr<fs::File> file;

  const StoreConfigInner* operator->() const { return inner.operator->(); }
};

}  // namespace vellum
