#include "crash/tools.hpp"

#include <fmt/format.h>

#include <fstream>

#include "base/log.hpp"
#include "crash/modes.hpp"
#include "vellum/config.hpp"
#include "vellum/node.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/serialization.hpp"

namespace vellum::crash {

void dump_folder(fs::Fs& fs, const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  auto entries = fs.list_dir(from);
  if (!entries) throw std::runtime_error("dump: cannot list " + from.string());
  for (const auto& e : *entries) {
    if (e.is_dir) {
      dump_folder(fs, from / e.name, to / e.name);
      continue;
    }
    auto file = fs.open(from / e.name, fs::OpenOptions::read_only());
    auto size = file ? (*file)->size() : fs::IoResult<uint64_t>(0);
    std::vector<uint8_t> bytes(size ? *size : 0);
    if (!file || !size || !parallel_io::pread_exact(**file, bytes, 0)) throw std::runtime_error("dump: cannot read " + e.name);
    std::ofstream(to / e.name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }
}

namespace {

void load_into(fs::MemoryFs& memory, const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!memory.create_dir(to) && !memory.stat(to)) throw std::runtime_error("load: cannot make " + to.string());
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    const auto target = to / entry.path().filename();
    if (entry.is_directory()) {
      load_into(memory, entry.path(), target);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto file = memory.open(target, {.write = true, .create = true, .truncate = true});
    if (!file || !parallel_io::pwrite_all(**file, bytes, 0) || !(*file)->sync()) {
      throw std::runtime_error("load: cannot write " + target.string());
    }
  }
  if (!memory.sync_dir(to)) throw std::runtime_error("load: cannot sync " + to.string());
}

class StderrSink final : public base::log::Sink {
 public:
  void write(const base::log::Record& r) override {
    fmt::print(stderr, "[{} {}] {}\n", base::log::level_name(r.level), r.target, r.message);
  }
};

}  // namespace

std::shared_ptr<fs::MemoryFs> load_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto memory = std::make_shared<fs::MemoryFs>();
  load_into(*memory, from, to);
  return memory;
}

bool log_to_stderr(const std::string& level) {
  using base::log::Level;
  const std::pair<const char*, Level> levels[] = {{"off", Level::Off},     {"error", Level::Error}, {"warn", Level::Warn},
                                                  {"info", Level::Info},   {"debug", Level::Debug}, {"trace", Level::Trace}};
  for (const auto& [name, l] : levels) {
    if (level != name) continue;
    if (l != Level::Off) {
      base::log::add_sink(std::make_shared<StderrSink>());
      base::log::set_target_level("vellum", l);
    }
    return true;
  }
  return false;
}

int inspect(const std::filesystem::path& dir, int threads) {
  auto memory = load_folder(dir, "/store");
  StoreSetup setup = small_store(memory);
  setup.flush_every_ms.reset();
  auto db = setup.open();
  if (!db) {
    fmt::print("open failed: {}\n", db.error().to_string());
    return 1;
  }
  std::vector<Sequence> sequences;
  for (int t = 0; t < threads; ++t) sequences.emplace_back(0, t, small_store_shape());
  StoreContents contents = read_contents(*db, sequences);
  check_structure(*db, contents);
  for (const auto& e : contents.errors) fmt::print("error: {}\n", e);
  for (const auto& p : contents.problems) fmt::print("problem: {}\n", p);
  for (const auto& seq : sequences) {
    std::string slots;
    for (const auto& [slot, value] : contents.slots_of(seq)) slots += fmt::format(" {}={}", slot, value.substr(5, 12));
    fmt::print("{}{}\n", seq.prefix(), slots);
  }
  return 0;
}

namespace {

// The segment size the folder was made with, from its "conf" (the settings'
// text and a 4-byte checksum); `fallback` when it has none that parses.
uint64_t folder_segment_size(const std::filesystem::path& dir, uint64_t fallback) {
  std::ifstream in(dir / "conf", std::ios::binary);
  const std::vector<uint8_t> conf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (conf.size() <= 4) return fallback;
  auto params = StorageParameters::deserialize(Bytes(conf.data(), conf.size() - 4));
  return params ? params->segment_size : fallback;
}

}  // namespace

int map_log(const std::filesystem::path& dir, uint64_t fallback_segment_size, std::optional<PageId> decode_pid) {
  const uint64_t segment_size = folder_segment_size(dir, fallback_segment_size);
  fmt::print("segment size {}\n", segment_size);
  std::ifstream in(dir / "db", std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (uint64_t start = 0; start + SEG_HEADER_LEN <= data.size(); start += segment_size) {
    const auto header = SegmentHeader::decode(std::span<const uint8_t, SEG_HEADER_LEN>(data.data() + start, SEG_HEADER_LEN));
    fmt::print("segment at {} (slot {}): lsn {} max_stable_lsn {}{}\n", start, start / segment_size, header.lsn,
               header.max_stable_lsn, header.ok ? "" : " (header checksum fails)");
    if (!header.ok) continue;
    const uint64_t end = std::min<uint64_t>(start + segment_size, data.size());
    for (uint64_t at = start + SEG_HEADER_LEN; at + MAX_MSG_HEADER_LEN <= end;) {
      Bytes window(data.data() + at, std::min<uint64_t>(128, end - at));
      const size_t before = window.size();
      auto h = MessageHeader::deserialize(window);
      if (!h) break;
      const uint64_t header_len = before - window.size();
      if (h->kind == MessageKind::Corrupted || at + header_len + h->len > end) {
        fmt::print("  {} (+{}): end ({})\n", at, at - start, h->kind == MessageKind::Corrupted ? "zero kind" : "too long");
        break;
      }
      const uint32_t crc = calculate_message_crc32({data.data() + at, header_len}, {data.data() + at + header_len, h->len});
      std::string body;
      if (decode_pid && *decode_pid == h->pid) {
        Bytes in(data.data() + at + header_len, h->len);
        if (h->kind == MessageKind::InlineLink) {
          auto link = deserialize<Link>(in);
          body = link ? " " + debug_string(*link) : " (undecodable link)";
        } else if (h->kind == MessageKind::InlineNode) {
          auto node = deserialize<Node>(in);
          body = node ? " " + debug_string(*node) : " (undecodable node)";
        }
      }
      fmt::print("  {} (+{}) lsn {}: {} pid {} len {} segment {}{}{}\n", at, at - start,
                 static_cast<int64_t>(header.lsn + (at - start)), debug_string(h->kind), h->pid, h->len,
                 h->segment_number, crc == h->crc32 ? "" : " CHECKSUM FAILS", body);
      if (h->kind == MessageKind::Cap) break;
      at += header_len + h->len;
    }
  }
  return 0;
}

}  // namespace vellum::crash
