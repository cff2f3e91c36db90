// What salvage promises on any damage to a store folder, checked in one place
// for the libFuzzer target (fuzz/salvage_fuzz.cpp) and for the bounded random
// test of the test suite (tests/vellum/salvage_test.cpp):
//   - it returns a report or a clean error, never a crash, a hang or an
//     allocation beyond a segment and a blob file;
//   - every key of the fresh store holds a value that was written for it;
//   - the fresh store opens again with the same contents.
//
// The damage is a script of 8-byte steps over the files of a small sample
// store (its data file, settings, snapshot and blob files): byte 0 picks the
// file, byte 1 the kind (flip one byte, cut the file, zero a range), bytes
// 2..5 the offset (modulo the file's length) and bytes 6..7 a length or mask.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/vellum/memory_fs.hpp"
#include "vellum/config.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/salvage.hpp"
#include "vellum/vellum.hpp"

namespace vellum::fuzz {

using Contents = std::map<std::string, std::string>;

inline const std::filesystem::path kSampleFolder = "/store";
inline constexpr uint64_t kSampleSegment = 4096;

inline StoreConfig sample_settings(std::shared_ptr<fs::Fs> fs, std::filesystem::path path = kSampleFolder) {
  StoreConfig config;
  config.edit().fs = std::move(fs);
  config.edit().path = std::move(path);
  config.edit().segment_size = kSampleSegment;
  config.edit().flush_every_ms.reset();
  return config;
}

// The salvaged store: salvage makes it with the default settings.
inline StoreConfig salvaged_settings(std::shared_ptr<fs::Fs> fs, std::filesystem::path path = "/out") {
  StoreConfig config;
  config.edit().fs = std::move(fs);
  config.edit().path = std::move(path);
  config.edit().flush_every_ms.reset();
  return config;
}

inline std::optional<Contents> read_store(Db& db) {
  Contents contents;
  Iter iter = db.scan_prefix(std::string_view());
  for (;;) {
    auto next = iter.next();
    if (!next) return std::nullopt;
    if (!*next) return contents;
    contents.emplace((*next)->first.as_string_view(), (*next)->second.as_string_view());
  }
}

// A store of a few segments with removals, values stored in blob files, a
// snapshot and a log after it, stopped right after a flush.
struct SampleStore {
  std::shared_ptr<fs::MemoryFs> fs = std::make_shared<fs::MemoryFs>();
  Contents final_state;
  std::map<std::string, std::set<std::string>> written;  // every value each key held

  SampleStore() {
    auto apply = [&](Db& db, int op) {
      const std::string key = fmt::format("k{:03}", op * 7919 % 300);
      if (op % 5 == 4) {
        if (!db.remove(key)) std::abort();
        final_state.erase(key);
        return;
      }
      // Every ninth value is too large for a log message: a blob file.
      const size_t pad = op % 9 == 0 ? 1500 : static_cast<size_t>(op % 17);
      const std::string value = fmt::format("v{}-{}", op, std::string(pad, 'x'));
      if (!db.insert(key, value)) std::abort();
      final_state[key] = value;
      written[key].insert(value);
    };
    {
      Db db = sample_settings(fs).open().value();
      for (int op = 0; op < 200; ++op) apply(db, op);
    }
    Db db = sample_settings(fs).open().value();
    for (int op = 200; op < 700; ++op) {
      apply(db, op);
      if (op % 10 == 0 && !db.flush()) std::abort();
    }
    if (!db.flush()) std::abort();
    fs = fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  }

  // The folder's files, data file first.
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> paths{kSampleFolder / "db", kSampleFolder / "conf"};
    const auto top = fs->list_dir(kSampleFolder).value();
    for (const auto& e : top) {
      if (e.name.starts_with("snap.")) paths.push_back(kSampleFolder / e.name);
    }
    const auto blobs = fs->list_dir(kSampleFolder / "blobs").value();
    for (const auto& e : blobs) paths.push_back(kSampleFolder / "blobs" / e.name);
    return paths;
  }
};

inline void damage_file(fs::Fs& fs, const std::filesystem::path& path, const uint8_t* step) {
  auto file = fs.open(path, {.read = true, .write = true});
  if (!file) return;
  const uint64_t len = (*file)->size().value_or(0);
  if (len == 0) return;
  const uint64_t offset = (uint64_t{step[2]} | uint64_t{step[3]} << 8 | uint64_t{step[4]} << 16 |
                           uint64_t{step[5]} << 24) % len;
  const uint16_t arg = static_cast<uint16_t>(step[6] | step[7] << 8);
  switch (step[1] % 3) {
    case 0: {
      uint8_t byte = 0;
      if (!parallel_io::pread_exact(**file, {&byte, 1}, offset)) return;
      byte ^= static_cast<uint8_t>(arg | 1);
      (void)parallel_io::pwrite_all(**file, {&byte, 1}, offset);
      break;
    }
    case 1:
      (void)(*file)->set_len(offset);
      break;
    default: {
      const std::vector<uint8_t> zeros(std::min<uint64_t>(arg % 2048 + 1, len - offset), 0);
      (void)parallel_io::pwrite_all(**file, zeros, offset);
    }
  }
}

// Damages a copy of `store` by `script`, salvages it and checks the result;
// a text naming the first broken promise, or nothing.
inline std::optional<std::string> check_salvage(const SampleStore& store, Bytes script) {
  const auto copy = store.fs->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  const auto files = store.files();
  for (size_t at = 0; at + 8 <= script.size() && at < 8 * 16; at += 8) {
    damage_file(*copy, files[script[at] % files.size()], script.data() + at);
  }
  auto report = salvage(kSampleFolder, "/out", copy);
  if (!report) {
    if (report.error().is_io()) return std::nullopt;  // nothing left to read: a clean error
    return "salvage failed: " + report.error().to_string();
  }
  std::optional<Contents> salvaged;
  {
    auto db = salvaged_settings(copy).open();
    if (!db) return "the salvaged store does not open: " + db.error().to_string();
    salvaged = read_store(*db);
  }
  if (!salvaged) return std::string("the salvaged store fails a read");
  if (salvaged->size() != report->keys_kept) {
    return fmt::format("the report says {} keys, the store holds {}", report->keys_kept, salvaged->size());
  }
  for (const auto& [key, value] : *salvaged) {
    const auto it = store.written.find(key);
    if (it == store.written.end() || !it->second.contains(value)) {
      return fmt::format("key {} holds a value never written for it ({} bytes)", key, value.size());
    }
  }
  auto again = salvaged_settings(copy).open();
  if (!again) return "the salvaged store does not open a second time";
  if (read_store(*again) != salvaged) return std::string("a second open reads other contents");
  return std::nullopt;
}

}  // namespace vellum::fuzz
