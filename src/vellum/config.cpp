#include "vellum/config.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>

#include "base/log.hpp"
#include "vellum/ebr.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/serialization.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::config";
constexpr std::string_view kVersionText = "0.34.7";
constexpr uint64_t kMinConfLength = 9;

StoreError io(IoError e) { return StoreError::io(std::move(e)); }

std::optional<uint64_t> parse_u64(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

Version version_of(std::string_view text) {
  const auto dot = text.find('.');
  const auto minor = text.substr(dot + 1);
  return {*parse_u64(text.substr(0, dot), false), *parse_u64(minor.substr(0, minor.find('.')), false)};
}

std::string decimal(unsigned __int128 n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// Unique within the process even for two calls in the same nanosecond.
std::filesystem::path fresh_tmp_path() {
  static std::atomic<uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock before 1970 contributes nothing; the counter keeps the salt unique.
  const unsigned __int128 time_term = nanos > 0 ? static_cast<unsigned __int128>(nanos) << 48 : 0;
  const unsigned __int128 salt = time_term + (static_cast<unsigned __int128>(::getpid()) << 16) + counter.fetch_add(1);
  return std::filesystem::temp_directory_path() / ("pagecache.tmp." + decimal(salt));
}

std::filesystem::path store_folder(const StoreConfigInner& c) {
  if (c.temporary && c.path == std::filesystem::path("default.vellum")) return c.tmp_path;
  return c.path;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

StoreError config_corruption() { return StoreError::corruption(); }

// Reads "conf"; nothing when it is absent. A "conf" that is there must be
// whole: one too short to hold anything, or whose checksum does not match its
// text, is Corruption (never rewritten, since the data file was made with the
// settings it held and cannot be read with others).
StoreResult<std::optional<StorageParameters>> read_conf(fs::Fs& fs, const std::filesystem::path& path) {
  auto opened = fs.open(path, fs::OpenOptions::read_only());
  if (!opened) {
    if (opened.error().kind() == IoError::Kind::NotFound) return std::optional<StorageParameters>();
    return store_err(io(std::move(opened).error()));
  }
  auto& file = **opened;
  auto size = file.size();
  if (!size) return store_err(io(std::move(size).error()));
  if (*size < kMinConfLength) {
    MQ_ERROR(kTarget, "empty/corrupt configuration file found");
    return store_err(config_corruption());
  }
  std::vector<uint8_t> bytes(*size);
  if (auto read = parallel_io::pread_exact(file, bytes, 0); !read) return store_err(io(std::move(read).error()));
  const Bytes text(bytes.data(), bytes.size() - 4);
  const uint8_t* c = bytes.data() + text.size();
  const uint32_t stored = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
  if (crc32(text) != stored) {
    MQ_ERROR(kTarget, "crc for settings file {} failed! can't verify that config is safe", path.string());
    return store_err(config_corruption());
  }
  MQ_TRY(auto params, StorageParameters::deserialize(text));
  return std::optional<StorageParameters>(params);
}

// A folder without "conf" gets one only while it holds no data: "conf" is
// written before "db" is first created, so a data file with bytes in it
// beside no "conf" means the settings it was made with are lost.
StoreResult<void> check_fresh(fs::Fs& fs, const std::filesystem::path& db) {
  auto data = fs.stat(db);
  if (!data) {
    if (data.error().kind() == IoError::Kind::NotFound) return {};
    return store_err(io(std::move(data).error()));
  }
  if (data->size == 0) return {};
  MQ_ERROR(kTarget, "{} holds data but its configuration file is missing", db.string());
  return store_err(config_corruption());
}

StoreResult<void> check_persisted(const StoreConfigInner& c, const StorageParameters& persisted) {
  if (persisted.use_compression != c.use_compression) {
    return store_err(StoreError::unsupported(fmt::format(
        "cannot change compression values across restarts. old value of use_compression loaded from disk: {}, "
        "currently set value: {}.",
        persisted.use_compression, c.use_compression)));
  }
  if (persisted.segment_size != c.segment_size) {
    return store_err(StoreError::unsupported(fmt::format(
        "cannot change the io buffer size across restarts. please change it back to {}", persisted.segment_size)));
  }
  if (persisted.version != c.version) {
    return store_err(StoreError::unsupported(fmt::format(
        "This database was created using pagecache version {}.{}, but our pagecache version is {}.{}. Please "
        "perform an upgrade using the vellum::Db::export and vellum::Db::import methods.",
        persisted.version.first, persisted.version.second, c.version.first, c.version.second)));
  }
  return {};
}

StoreResult<void> write_conf(const StoreConfigInner& c, const std::filesystem::path& path) {
  const StorageParameters params{c.segment_size, c.use_compression, c.version};
  std::string bytes = params.serialize();
  const uint32_t crc = crc32(IVec::as_bytes(bytes));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  if (auto written = fs::write_file_durably(*c.fs, path, IVec::as_bytes(bytes)); !written) {
    return store_err(io(std::move(written).error()));
  }
  return {};
}

}  // namespace

// ---- StorageParameters

StoreResult<StorageParameters> StorageParameters::deserialize(Bytes text) {
  std::map<std::string, std::string, std::less<>> pairs;
  std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!valid_utf8(line)) {
      MQ_ERROR(kTarget, "failed to parse persisted config as UTF-8. This changed in vellum version 0.29");
      return store_err(StoreError::unsupported(
          "failed to open database that may have been created using a vellum version earlier than 0.29"));
    }
    const auto sep = line.find(": ");
    if (sep == std::string_view::npos) {
      MQ_ERROR(kTarget, "failed to parse persisted config line: {}", line);
      return store_err(config_corruption());
    }
    const auto after = line.substr(sep + 2);
    pairs[std::string(line.substr(0, sep))] = std::string(after.substr(0, after.find(": ")));
  }

  const std::string* raw[3];
  const std::string_view keys[3] = {"segment_size", "use_compression", "version"};
  for (int i = 0; i < 3; ++i) {
    auto it = pairs.find(keys[i]);
    if (it == pairs.end()) {
      MQ_ERROR(kTarget, "failed to retrieve required configuration parameter: {}", keys[i]);
      return store_err(config_corruption());
    }
    raw[i] = &it->second;
  }

  const auto segment_size = parse_u64(*raw[0], true);
  if (!segment_size) {
    MQ_ERROR(kTarget, "failed to parse segment_size value: {}", *raw[0]);
    return store_err(config_corruption());
  }
  const std::string& compression = *raw[1];
  if (compression != "true" && compression != "false") {
    MQ_ERROR(kTarget, "failed to parse use_compression value: {}", compression);
    return store_err(config_corruption());
  }
  const std::string_view v = *raw[2];
  // Split at "."; a part after the minor one (a patch number) is ignored.
  const auto dot = v.find('.');
  const auto major = parse_u64(v.substr(0, dot), false);
  if (!major) {
    MQ_ERROR(kTarget, "failed to parse major version value from line: {}", v);
    return store_err(config_corruption());
  }
  if (dot == std::string_view::npos) {
    MQ_ERROR(kTarget, "failed to parse minor version value: {}", v);
    return store_err(config_corruption());
  }
  const auto minor_part = v.substr(dot + 1);
  const auto minor = parse_u64(minor_part.substr(0, minor_part.find('.')), false);
  if (!minor) {
    MQ_ERROR(kTarget, "failed to parse minor version value from line: {}", v);
    return store_err(config_corruption());
  }
  return StorageParameters{*segment_size, compression == "true", {*major, *minor}};
}

std::string StorageParameters::serialize() const {
  return fmt::format("segment_size: {}\nuse_compression: {}\nversion: {}.{}\n", segment_size, use_compression,
                     version.first, version.second);
}

// ---- StoreConfigInner

StoreConfigInner::StoreConfigInner()
    : version(version_of(kVersionText)), tmp_path(fresh_tmp_path()), fs(fs::posix()) {}

StoreConfigInner::~StoreConfigInner() {
  if (temporary) {
    const auto folder = store_folder(*this);
    MQ_DEBUG(kTarget, "removing temporary storage file {}", folder.string());
    (void)fs::remove_dir_all(*fs, folder);
  }
  // No other holder of the settings is left to read the slot.
  delete global_error.load(std::memory_order_seq_cst);
}

// ---- StoreConfig

StoreConfig::StoreConfig() : inner_(std::make_shared<StoreConfigInner>()) {}

StoreResult<void> StoreConfig::validate() const {
  const auto& c = *inner_;
  auto unsupported = [](const char* text) { return store_err(StoreError::unsupported(text)); };
  if (c.segment_size == 0 || (c.segment_size & (c.segment_size - 1)) != 0) {
    return unsupported("segment_size should be a power of 2");
  }
  if (c.segment_size < 256) {
    return unsupported("segment_size should be hundreds of kb at minimum, and we won't start if below 256");
  }
  if (c.segment_size > 16 * 1024 * 1024) return unsupported("segment_size should be <= 16mb");
  if (c.use_compression) return unsupported("the 'compression' feature must be enabled");
  if (c.compression_factor < 1) return unsupported("compression_factor must be >= 1");
  if (c.compression_factor > 22) return unsupported("compression_factor must be <= 22");
  if (c.idgen_persist_interval == 0) return unsupported("idgen_persist_interval must be above 0");
  return {};
}

StoreResult<std::shared_ptr<fs::File>> StoreConfig::open_file() const {
  const auto& c = *inner_;
  auto& fs = *c.fs;
  const auto folder = get_path();

  const auto blobs = folder / "blobs";
  const bool new_blobs = !fs.stat(blobs);
  if (new_blobs) {
    if (auto made = fs::create_dir_all(fs, blobs); !made) return store_err(io(std::move(made).error()));
  }

  const auto conf = folder / "conf";
  const auto db = folder / "db";
  MQ_TRY(auto persisted, read_conf(fs, conf));
  if (persisted) {
    MQ_TRY_VOID(check_persisted(c, *persisted));
  } else {
    MQ_TRY_VOID(check_fresh(fs, db));
    MQ_TRY_VOID(write_conf(c, conf));
  }

  fs::OpenOptions options{.read = true, .write = true, .create = !c.create_new, .create_new = c.create_new};
  auto file = fs.open(db, options);
  if (!file) return store_err(io(std::move(file).error()));
  if (auto locked = (*file)->try_lock_exclusive(); !locked) {
    return store_err(io(IoError::custom(
        IoError::Kind::Other, fmt::format("could not acquire lock on {}: {}", db.string(), locked.error().to_string()))));
  }
  // "db" and "blobs" may be new: their entries must survive a crash like
  // the data in them. A data file that holds data was made durable so by
  // the open that wrote it, as nothing is written before this returns.
  auto len = (*file)->size();
  if (!len) return store_err(io(std::move(len).error()));
  if (*len == 0 || new_blobs) {
    if (auto synced = fs.sync_dir(folder); !synced) return store_err(io(std::move(synced).error()));
  }
  return std::shared_ptr<fs::File>(std::move(*file));
}

std::filesystem::path StoreConfig::get_path() const { return store_folder(*inner_); }

std::filesystem::path StoreConfig::blob_path(int64_t lsn) const {
  return get_path() / "blobs" / std::to_string(lsn);
}

StoreResult<std::vector<std::filesystem::path>> StoreConfig::get_snapshot_files() const {
  auto& fs = *inner_->fs;
  auto prefix = fs::absolute(fs, get_path() / "snap.");
  if (!prefix) return store_err(io(std::move(prefix).error()));
  const auto parent = prefix->parent_path();
  if (!fs.stat(parent)) {
    if (auto made = fs::create_dir_all(fs, parent); !made) return store_err(io(std::move(made).error()));
  }
  auto entries = fs.list_dir(parent);
  if (!entries) return store_err(io(std::move(entries).error()));
  const auto prefix_text = prefix->string();
  std::vector<std::filesystem::path> snapshots;
  for (const auto& entry : *entries) {
    auto full = parent / entry.name;
    const auto text = full.string();
    if (text.starts_with(prefix_text) && !text.ends_with(".generating")) snapshots.push_back(std::move(full));
  }
  return snapshots;
}

int64_t StoreConfig::normalize(int64_t offset) const {
  const auto segment = static_cast<int64_t>(inner_->segment_size);
  return offset - offset % segment;
}

StoreResult<void> StoreConfig::global_error() const {
  const auto guard = ebr::pin();
  const StoreError* error = inner_->global_error.load(std::memory_order_seq_cst);
  if (error == nullptr) return {};
  return store_err(error->clone());
}

void StoreConfig::set_global_error(StoreError error) const {
  const auto guard = ebr::pin();
  auto* fresh = new StoreError(std::move(error));
  StoreError* expected = nullptr;
  // The first error wins; later ones are dropped.
  if (!inner_->global_error.compare_exchange_strong(expected, fresh, std::memory_order_seq_cst)) delete fresh;
}

void StoreConfig::reset_global_error() const {
  const auto guard = ebr::pin();
  StoreError* old = inner_->global_error.exchange(nullptr, std::memory_order_seq_cst);
  // A reader may be copying it right now.
  if (old != nullptr) guard.defer_destroy(old);
}

}  // namespace vellum
