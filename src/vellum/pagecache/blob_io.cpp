#include "vellum/pagecache/blob_io.hpp"

#include <charconv>
#include <string>

#include "base/log.hpp"
#include "vellum/ebr.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum::blob_io {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::blob_io";
constexpr uint64_t kPrefixLen = 5;  // checksum and kind byte

auto io(IoError e) { return store_err(StoreError::io(std::move(e))); }

void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A file name as a signed 64-bit decimal: an optional sign, then digits
// only. The error texts are those of the warning line.
base::Result<int64_t, std::string> parse_lsn(const std::string& name) {
  if (name.empty()) return base::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = name;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return base::unexpected(std::string("invalid digit found in string"));
  for (const char c : digits) {
    if (c < '0' || c > '9') return base::unexpected(std::string("invalid digit found in string"));
  }
  // Parsed with its sign so that the smallest value fits.
  const std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return base::unexpected(std::string(negative ? "number too small to fit in target type"
                                                 : "number too large to fit in target type"));
  }
  return value;
}

void remove_path(fs::Fs& fs, const std::filesystem::path& path) {
  if (auto removed = fs.remove_file(path); !removed) {
    MQ_DEBUG(kTarget, "removing blob at {} failed: {}", path.string(), removed.error().debug_string());
  } else {
    MQ_TRACE(kTarget, "successfully removed blob at {}", path.string());
  }
}

}  // namespace

StoreResult<void> write_blob(const StoreConfig& config, MessageKind kind, Lsn lsn, Bytes item) {
  auto& fs = config.fs();
  const auto path = config.blob_path(lsn);
  auto opened = fs.open(path, fs::OpenOptions{.write = true, .create_new = true});
  if (!opened) return io(std::move(opened).error());
  auto file = std::move(opened).value();

  uint8_t prefix[kPrefixLen];
  prefix[4] = static_cast<uint8_t>(kind);
  put_u32(prefix, crc32(item, crc32(Bytes(prefix + 4, 1))));
  if (auto r = parallel_io::pwrite_all(*file, Bytes(prefix, kPrefixLen), 0); !r) return io(std::move(r).error());
  if (auto r = parallel_io::pwrite_all(*file, item, kPrefixLen); !r) return io(std::move(r).error());
  // The message that points here may become durable as soon as its buffer
  // is written; the blob's bytes and its name must already be.
  if (auto r = file->sync(); !r) return io(std::move(r).error());
  if (auto r = fs.sync_dir(path.parent_path()); !r) return io(std::move(r).error());
  MQ_TRACE(kTarget, "successfully wrote blob at {}", path.string());
  return {};
}

StoreResult<std::pair<MessageKind, std::vector<uint8_t>>> read_blob(const StoreConfig& config, Lsn lsn) {
  auto opened = config.fs().open(config.blob_path(lsn), fs::OpenOptions::read_only());
  if (!opened) {
    MQ_DEBUG(kTarget, "failed to open file for blob read at {}: {}", lsn, opened.error().debug_string());
    return io(std::move(opened).error());
  }
  auto file = std::move(opened).value();

  uint8_t prefix[kPrefixLen];
  auto head = parallel_io::pread_exact(*file, std::span<uint8_t>(prefix, 4), 0);
  if (head) head = parallel_io::pread_exact(*file, std::span<uint8_t>(prefix + 4, 1), 4);
  if (!head) {
    MQ_DEBUG(kTarget, "failed to read the initial CRC bytes in the blob at {}: {}", lsn, head.error().debug_string());
    return io(std::move(head).error());
  }

  auto size = file->size();
  std::vector<uint8_t> data;
  base::Result<void, IoError> rest;
  if (size) {
    data.resize(*size > kPrefixLen ? *size - kPrefixLen : 0);
    rest = parallel_io::pread_exact(*file, data, kPrefixLen);
  } else {
    rest = base::unexpected(std::move(size).error());
  }
  if (!rest) {
    MQ_DEBUG(kTarget, "failed to read data after the CRC bytes in blob at {}: {}", lsn, rest.error().debug_string());
    return io(std::move(rest).error());
  }

  const uint32_t stored =
      uint32_t{prefix[0]} | uint32_t{prefix[1]} << 8 | uint32_t{prefix[2]} << 16 | uint32_t{prefix[3]} << 24;
  if (crc32(data, crc32(Bytes(prefix + 4, 1))) != stored) {
    MQ_WARN(kTarget, "blob {} failed crc check!", lsn);
    return store_err(StoreError::corruption(DiskPtr::blob_at(0, lsn)));
  }
  return std::pair{message_kind_from(prefix[4]), std::move(data)};
}

void remove_blob(const StoreConfig& config, Lsn lsn) { remove_path(config.fs(), config.blob_path(lsn)); }

void remove_blobs_later(const StoreConfig& config, std::vector<Lsn> lsns) {
  if (lsns.empty()) return;
  std::vector<std::filesystem::path> paths;
  paths.reserve(lsns.size());
  for (const Lsn lsn : lsns) paths.push_back(config.blob_path(lsn));
  // The file system, not the settings: the deletion may run after the store
  // has closed, and must not keep its settings (and a temporary folder)
  // alive until then.
  const auto guard = ebr::pin();
  guard.defer([fs = config->fs, paths = std::move(paths)] {
    for (const auto& path : paths) remove_path(*fs, path);
  });
  guard.flush();
}

StoreResult<std::vector<BlobFile>> list_blobs(const StoreConfig& config) {
  const auto folder = config.get_path() / "blobs";
  auto entries = config.fs().list_dir(folder);
  if (!entries) return io(std::move(entries).error());
  std::vector<BlobFile> blobs;
  blobs.reserve(entries->size());
  for (const auto& entry : *entries) {
    auto path = folder / entry.name;
    auto lsn = parse_lsn(entry.name);
    if (!lsn) {
      MQ_WARN(kTarget, "blobs directory contains unparsable path ({}): {}", path.string(), lsn.error());
      continue;
    }
    blobs.push_back({*lsn, std::move(path)});
  }
  return blobs;
}

StoreResult<void> gc_blobs(const StoreConfig& config, std::span<const BlobFile> garbage) {
  if (garbage.empty()) return {};
  MQ_INFO(kTarget, "removing {} blob files that no page refers to", garbage.size());
  for (const BlobFile& blob : garbage) {
    if (auto removed = config.fs().remove_file(blob.path); !removed) return io(std::move(removed).error());
  }
  return {};
}

}  // namespace vellum::blob_io
