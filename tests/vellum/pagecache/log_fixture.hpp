// A store folder on a MemoryFs with its opened data file, for the log's
// tests, and items of chosen sizes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/meta.hpp"
#include "vellum/pagecache/logger.hpp"
#include "vellum/threadpool.hpp"

namespace vellum::testing {

struct LogFixture {
  explicit LogFixture(uint64_t segment_size = 4096, bool temporary = false,
                      std::shared_ptr<threadpool::Pool> io_pool = threadpool::global().shared_from_this())
      : fs(std::make_shared<fs::MemoryFs>()), pool(std::move(io_pool)) {
    config.edit().fs = fs;
    config.edit().path = "/store";
    config.edit().segment_size = segment_size;
    config.edit().temporary = temporary;
    auto file = config.open_file();
    if (!file) std::abort();
    running = RunningConfig{config, *file};
  }

  SegmentAccountant accountant() const { return SegmentAccountant(running, std::make_shared<ToClean>(), pool); }

  Log start() const {
    auto log = Log::start(running, accountant(), std::nullopt, pool);
    if (!log) std::abort();
    return std::move(log).value();
  }

  // The data file's bytes as the running process sees them.
  std::vector<uint8_t> file_bytes() const {
    auto size = running.file->size();
    std::vector<uint8_t> bytes(size ? *size : 0);
    if (!bytes.empty() && !running.file->read_at(bytes, 0)) std::abort();
    return bytes;
  }

  std::shared_ptr<fs::MemoryFs> fs;
  std::shared_ptr<threadpool::Pool> pool;
  StoreConfig config;
  RunningConfig running;
};

// A META map whose encoding is exactly `size` bytes (size >= 3).
inline Meta meta_of_size(uint64_t size, char fill = 'k') {
  // One entry: the name as an IVec (varint length + bytes), then the root id
  // as a varint; a root id of 1, 2 or 3 bytes bridges the varint steps.
  for (const PageId root : {PageId{7}, PageId{241}, PageId{2288}}) {
    for (uint64_t name_len = size; name_len-- > 0;) {
      if (serialized_size(name_len) + name_len + serialized_size(root) == size) {
        Meta meta;
        meta.inner.emplace(IVec(std::string(name_len, fill)), root);
        return meta;
      }
      if (size - name_len > 12) break;
    }
  }
  std::abort();
}

inline std::vector<uint8_t> encode(const LogItem& item) {
  std::vector<uint8_t> bytes(item.serialized_size());
  MutBytes out(bytes);
  item.serialize_into(out);
  return bytes;
}

}  // namespace vellum::testing
