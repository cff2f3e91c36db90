// Corruption tables. A store is built on a MemoryFs (two writers, a close,
// a reopen that writes a snapshot, more writes, a clean close: segments
// with Cap tails, blob files, a snapshot and a log tail after it; every
// other round the image is taken before that last close, as a crash leaves
// it, so that the open replays the log after the snapshot), then
// each row of the table damages a copy of it: a byte flipped in a segment
// header (among them the header of the segment where the log was to go on
// after the snapshot, and of the last one), a message, a Cap tail, a blob,
// the snapshot or "conf"; a byte flipped at the start of messages written
// after the snapshot and zeros inside them, a sample of them in each round;
// the data file cut at segment and message boundaries and one byte either
// side, and just below the length the snapshot records its pages resting
// on (a cut there must be refused: nothing else tells it from segments the
// store cleaned and cut off itself); a blob deleted; a ".generating" snapshot left behind. Opening the
// damaged copy must end in a clean error (at open or at a read), or in
// contents that are a prefix of every writer's operations, read the same
// by a second open; never a crash, a hang or wrong data. A store that
// opens must then take more writes that a later open finds: the log must
// go on where a start can find it. A copy that refuses is salvaged, and so
// is one that opens but fails a later read (the program notes that damage
// and salvages at its next start): every key of the fresh store must hold a
// value its writer wrote, the salvage must neither fail nor hang, and the
// tallies count the keys it kept beside the keys the writers had and those
// it kept at their final version.
#include <random>
#include <thread>

#include "crash/modes.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/pagecache/snapshot.hpp"
#include "vellum/salvage.hpp"

namespace vellum::crash {
namespace {

using Memory = std::shared_ptr<fs::MemoryFs>;

const std::filesystem::path kStore = "/store";
const std::filesystem::path kData = kStore / "db";

std::vector<uint8_t> read_file(fs::Fs& fs, const std::filesystem::path& path) {
  auto file = fs.open(path, fs::OpenOptions::read_only());
  if (!file) throw std::runtime_error("corrupt: cannot open " + path.string());
  auto size = (*file)->size();
  std::vector<uint8_t> bytes(size ? *size : 0);
  if (!size || !parallel_io::pread_exact(**file, bytes, 0)) throw std::runtime_error("corrupt: cannot read " + path.string());
  return bytes;
}

fs::IoResult<void> xor_byte(fs::Fs& fs, const std::filesystem::path& path, uint64_t offset, uint8_t mask) {
  MQ_TRY(auto file, fs.open(path, {.read = true, .write = true}));
  uint8_t byte = 0;
  MQ_TRY_VOID(parallel_io::pread_exact(*file, {&byte, 1}, offset));
  byte ^= mask;
  MQ_TRY_VOID(parallel_io::pwrite_all(*file, {&byte, 1}, offset));
  return file->sync();
}

fs::IoResult<void> cut(fs::Fs& fs, const std::filesystem::path& path, uint64_t len) {
  MQ_TRY(auto file, fs.open(path, {.read = true, .write = true}));
  MQ_TRY_VOID(file->set_len(len));
  return file->sync();
}

fs::IoResult<void> remove(fs::Fs& fs, const std::filesystem::path& path) {
  MQ_TRY_VOID(fs.remove_file(path));
  return fs.sync_dir(path.parent_path());
}

fs::IoResult<void> write_new(fs::Fs& fs, const std::filesystem::path& path, Bytes bytes) {
  MQ_TRY(auto file, fs.open(path, {.write = true, .create = true, .truncate = true}));
  MQ_TRY_VOID(parallel_io::pwrite_all(*file, bytes, 0));
  MQ_TRY_VOID(file->sync());
  return fs.sync_dir(path.parent_path());
}

// Where the messages of the data file lie.
struct Message {
  uint64_t offset, total;
  MessageKind kind;
};
struct Segment {
  uint64_t offset;
  Lsn lsn, max_stable_lsn;
  std::vector<Message> messages;  // Cap included, last
};

std::vector<Segment> map_log(const std::vector<uint8_t>& data, uint64_t segment_size) {
  std::vector<Segment> segments;
  for (uint64_t start = 0; start + SEG_HEADER_LEN <= data.size(); start += segment_size) {
    const auto header = SegmentHeader::decode(std::span<const uint8_t, SEG_HEADER_LEN>(data.data() + start, SEG_HEADER_LEN));
    if (!header.ok) continue;
    Segment segment{start, header.lsn, header.max_stable_lsn, {}};
    const uint64_t end = std::min<uint64_t>(start + segment_size, data.size());
    for (uint64_t at = start + SEG_HEADER_LEN; at + MAX_MSG_HEADER_LEN <= end;) {
      Bytes window(data.data() + at, std::min<uint64_t>(128, end - at));
      const size_t before = window.size();
      auto h = MessageHeader::deserialize(window);
      if (!h || h->kind == MessageKind::Corrupted) break;
      const uint64_t total = (before - window.size()) + h->len;
      if (at + total > end) break;
      segment.messages.push_back({at, total, h->kind});
      if (h->kind == MessageKind::Cap) break;
      at += total;
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

struct Row {
  std::string name;
  std::function<fs::IoResult<void>(fs::Fs&)> damage;
  // A cut below what the snapshot rests on: the open must refuse.
  bool must_refuse = false;
};

std::vector<Row> make_rows(const Memory& base_fs, uint64_t segment_size, uint64_t seed) {
  fs::Fs& base = *base_fs;
  std::mt19937_64 rng(seed);
  std::vector<Row> rows;
  auto flip = [&](std::string name, std::filesystem::path path, uint64_t offset) {
    rows.push_back({std::move(name) + fmt::format(" (byte {})", offset),
                    [path, offset](fs::Fs& fs) { return xor_byte(fs, path, offset, 0x5A); }});
  };
  auto truncate = [&](std::string name, std::filesystem::path path, uint64_t len, bool must_refuse = false) {
    rows.push_back({std::move(name) + fmt::format(" (to {} bytes)", len), [path, len](fs::Fs& fs) { return cut(fs, path, len); },
                    must_refuse});
  };

  const auto data = read_file(base, kData);
  const auto segments = map_log(data, segment_size);
  if (segments.empty()) throw std::runtime_error("corrupt: the base store has no segment");

  // Segment headers: the first, one in the middle and the last segment in
  // the file, the newest one, and the one where the log was to go on after
  // the snapshot. A damaged header is told from an unused slot, and its
  // segment by its first message; the log ends before it.
  std::vector<size_t> headers{0, segments.size() / 2, segments.size() - 1};
  const auto newest = std::max_element(segments.begin(), segments.end(),
                                       [](const Segment& a, const Segment& b) { return a.lsn < b.lsn; });
  headers.push_back(static_cast<size_t>(newest - segments.begin()));
  const auto recovered = snapshot::read_snapshot(small_store(base_fs).config());
  if (!recovered) throw std::runtime_error("corrupt: cannot read the snapshot: " + recovered.error().to_string());
  Lsn snapshot_lsn = 0;
  uint64_t required_len = 0;
  if (*recovered) {
    snapshot_lsn = (*recovered)->stable_lsn.value_or(0);
    required_len = (*recovered)->required_len.value_or(0);
    for (size_t s = 0; s < segments.size(); ++s) {
      if ((*recovered)->active_segment == segments[s].offset) headers.push_back(s);
    }
  }
  for (size_t s : headers) {
    for (uint64_t b : {0, 4, 11, 12, 19}) flip("segment header", kData, segments[s].offset + b);
  }
  // Messages of every kind present, from early, middle and late segments:
  // checksum, kind, length and last body byte.
  std::map<MessageKind, int> taken;
  for (size_t pick = 0; pick < 3; ++pick) {
    const auto& segment = segments[pick * (segments.size() - 1) / 2];
    for (const auto& m : segment.messages) {
      if (m.kind == MessageKind::Cap || taken[m.kind] >= 3) continue;
      if (rng() % 3 != 0 && taken[m.kind] > 0) continue;
      ++taken[m.kind];
      const std::string name = fmt::format("message {}", debug_string(m.kind));
      flip(name + " checksum", kData, m.offset);
      flip(name + " kind", kData, m.offset + 4);
      flip(name + " length", kData, m.offset + 5);
      flip(name + " body end", kData, m.offset + m.total - 1);
    }
  }
  // The log written after the snapshot, which nothing else holds: a byte
  // flipped at a message's start, or a few bytes zeroed inside it. About
  // one message in kTailStride, from a different start each round.
  constexpr uint64_t kTailStride = 16;
  uint64_t tail_index = rng() % kTailStride;
  for (const auto& segment : segments) {
    const uint64_t size = segment_size;
    for (const auto& m : segment.messages) {
      if (m.kind == MessageKind::Cap) continue;
      if (segment.lsn + static_cast<Lsn>(m.offset - segment.offset) < snapshot_lsn) continue;
      if (tail_index++ % kTailStride != 0 || m.offset + m.total > segment.offset + size) continue;
      flip("message after the snapshot, at its start", kData, m.offset);
      const uint64_t at = m.offset + m.total / 2;
      rows.push_back({fmt::format("message after the snapshot, zeros inside (bytes {}-{})", at, at + 2),
                      [at](fs::Fs& fs) -> fs::IoResult<void> {
                        const uint8_t zeros[3] = {};
                        MQ_TRY(auto file, fs.open(kData, {.read = true, .write = true}));
                        MQ_TRY_VOID(parallel_io::pwrite_all(*file, Bytes(zeros, 3), at));
                        return file->sync();
                      }});
    }
  }
  // Cap tails: the Cap header, and the padding its checksum does not cover.
  int caps = 0;
  for (const auto& segment : segments) {
    if (segment.messages.empty() || segment.messages.back().kind != MessageKind::Cap || caps++ >= 3) continue;
    const Message& cap = segment.messages.back();
    flip("Cap checksum", kData, cap.offset);
    flip("Cap kind", kData, cap.offset + 4);
    flip("Cap padding", kData, segment.offset + segment_size - 1);
  }
  // The data file cut at boundaries, and one byte either side. Segments
  // lie in the file in any order, so a cut may take segments from below
  // the tail run, which the log alone cannot tell from segments cleaned
  // and cut off while the store ran.
  auto cut_data = [&](std::string name, uint64_t len) { truncate(std::move(name), kData, len, len < required_len); };
  if (required_len > 0) {
    for (uint64_t back : {uint64_t{1}, uint64_t{100}}) {
      if (back < required_len) cut_data("data file below what the snapshot rests on", required_len - back);
    }
  }
  const uint64_t slots = (data.size() + segment_size - 1) / segment_size;
  for (uint64_t s = 1; s < slots && s <= 4; ++s) {
    const uint64_t b = (slots - s) * segment_size;
    for (int64_t d : {-1, 0, 1}) cut_data("data file at a segment boundary", b + d);
  }
  const Segment& last = *std::max_element(segments.begin(), segments.end(),
                                          [](const Segment& a, const Segment& b) { return a.offset < b.offset; });
  for (int64_t d : {-1, 0, 1}) cut_data("data file at the last segment's header end", last.offset + SEG_HEADER_LEN + d);
  for (size_t k = 0; k < last.messages.size() && k < 4; ++k) {
    const Message& m = last.messages[last.messages.size() - 1 - k];
    for (int64_t d : {-1, 0, 1}) cut_data("data file at a message boundary", m.offset + d);
  }

  // Blob files: a flipped byte at the front, in the middle and at the end,
  // one cut short, one deleted.
  auto blobs = base.list_dir(kStore / "blobs");
  if (blobs && !blobs->empty()) {
    std::sort(blobs->begin(), blobs->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (size_t i = 0; i < blobs->size() && i < 3; ++i) {
      const auto path = kStore / "blobs" / (*blobs)[(i * (blobs->size() - 1)) / 2].name;
      const uint64_t len = read_file(base, path).size();
      flip("blob", path, 0);
      flip("blob", path, len / 2);
      flip("blob", path, len - 1);
      truncate("blob", path, len - 1);
      rows.push_back({"blob deleted " + path.filename().string(), [path](fs::Fs& fs) { return remove(fs, path); }});
    }
  }

  // The snapshot: flips in its body, its length field and its checksum;
  // cut to 12 bytes and by one byte.
  auto names = base.list_dir(kStore);
  if (!names) throw std::runtime_error("corrupt: cannot list the store");
  std::optional<std::filesystem::path> snapshot;
  for (const auto& e : *names) {
    if (e.name.starts_with("snap.")) snapshot = kStore / e.name;
  }
  if (snapshot) {
    const auto bytes = read_file(base, *snapshot);
    const uint64_t n = bytes.size();
    for (uint64_t b : {uint64_t{0}, n / 3, n / 2, n - 13, n - 12, n - 5, n - 1}) flip("snapshot", *snapshot, b);
    truncate("snapshot", *snapshot, 12);
    truncate("snapshot", *snapshot, n - 1);
    // Left behind by a crash while writing: never to be read, even though
    // its name sorts last.
    for (bool garbage : {true, false}) {
      const auto path = kStore / ("snap.FFFFFFFFFFFFFFFF.generating");
      std::vector<uint8_t> content = garbage ? std::vector<uint8_t>(100, 0xAB) : bytes;
      rows.push_back({garbage ? "a .generating snapshot of garbage" : "a .generating copy of the snapshot",
                      [path, content](fs::Fs& fs) { return write_new(fs, path, content); }});
    }
  }

  // "conf": a flip in its text and in its checksum; cut to 8 and 9 bytes.
  const auto conf = kStore / "conf";
  const uint64_t conf_len = read_file(base, conf).size();
  for (uint64_t b : {uint64_t{0}, uint64_t{15}, conf_len - 6, conf_len - 1}) flip("conf", conf, b);
  truncate("conf", conf, 8);
  truncate("conf", conf, 9);
  return rows;
}

// A store that opened after damage takes more writes from where each
// writer's recovered prefix ends; a later open must find every one of them
// that a flush acknowledged.
void write_on(const Memory& fs, const std::vector<Sequence>& sequences, std::vector<ThreadModel>& models,
              Tally& tally, const std::string& where) {
  std::vector<Progress> progress;
  try {
    progress = write_phase(small_store(fs), sequences, models, 20);
  } catch (const std::exception& e) {
    tally.violation(where, std::string("writing on after the damage: ") + e.what());
    return;
  }
  for (auto& p : progress) p.acked = p.started;  // the close made everything durable
  verify_store(small_store(fs), models, sequences, progress, tally, where + ", after writing on");
}

struct SalvageTally {
  uint64_t stores = 0, kept = 0, had = 0, final_versions = 0;
};

// Salvages a damaged copy (closed) and checks what it kept against the
// writers' sequences.
void salvage_damaged(const Memory& damaged, const std::vector<Sequence>& sequences,
                     const std::vector<ThreadModel>& final_models, SalvageTally& salvaged, Tally& tally,
                     const std::string& where) {
  const std::filesystem::path target = "/salvaged";
  auto report = salvage(kStore, target, damaged);
  if (!report) {
    tally.violation(where, "salvage failed: " + report.error().to_string());
    return;
  }
  StoreSetup fresh{.path = target, .fs = damaged, .flush_every_ms = std::nullopt};
  auto db = fresh.open();
  if (!db) {
    tally.violation(where, "the salvaged store does not open: " + db.error().to_string());
    return;
  }
  const StoreContents contents = read_contents(*db, sequences);
  for (const auto& p : contents.problems) tally.violation(where, "salvaged: " + p);
  for (const auto& e : contents.errors) tally.violation(where, "salvaged, reading: " + e);
  ++salvaged.stores;
  for (size_t t = 0; t < sequences.size(); ++t) {
    const auto& final_state = final_models[t].state();
    salvaged.had += final_state.size();
    for (const auto& [slot, value] : contents.slots_of(sequences[t])) {
      const auto index = sequences[t].index_of(value, slot);
      if (!index || static_cast<int64_t>(*index) > final_models[t].applied()) {
        tally.violation(where, fmt::format("salvaged slot {} of writer {} holds a value it never wrote", slot, t));
        continue;
      }
      ++salvaged.kept;
      if (const auto it = final_state.find(slot); it != final_state.end() && it->second == *index) {
        ++salvaged.final_versions;
      }
    }
  }
}

}  // namespace

void run_corruption_tables(const Options& o, Tally& tally, Watchdog& watchdog) {
  uint64_t refused = 0, read_errors = 0, whole = 0, shorter = 0;
  SalvageTally salvaged, salvaged_later;
  uint64_t cycle = 0;
  const auto started = std::chrono::steady_clock::now();
  for (uint64_t round = 0; cycle < o.cycles; ++round) {
    // Every other round from a store that crashed rather than closed: its
    // log after the snapshot is replayed, segments lost to a cut included.
    auto built = build_base_store(o.seed + 2000 + round, tally, round % 2 == 1);
    if (!built) return;
    const Memory base = built->image;
    const auto& sequences = built->sequences;
    const auto& final_models = built->final_models;

    const auto rows = make_rows(base, small_store(base).segment_size, o.seed + round);
    for (const auto& row : rows) {
      if (cycle >= o.cycles) break;
      if (o.seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > o.seconds) {
        cycle = o.cycles;
        break;
      }
      const std::string where = fmt::format("corrupt {}: {}", cycle++, row.name);
      tally.cycle();
      const Memory damaged = base->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
      if (auto hurt = row.damage(*damaged); !hurt) throw std::runtime_error(where + ": " + hurt.error().to_string());

      watchdog.arm(where, std::chrono::seconds(60));
      StoreContents first;
      std::string outcome;
      {
        auto db = small_store(damaged).open();
        if (!db) {
          ++refused;
          outcome = "refused: " + db.error().to_string();
          salvage_damaged(damaged, sequences, final_models, salvaged, tally, where);
        } else {
          first = read_contents(*db, sequences);
          check_structure(*db, first);
        }
      }
      if (outcome.empty()) {
        std::vector<std::string> wrong = first.problems;
        std::vector<ThreadModel> recovered;
        std::vector<int64_t> prefixes;
        if (first.errors.empty()) {
          for (size_t t = 0; t < sequences.size(); ++t) {
            ThreadModel& fresh = recovered.emplace_back(sequences[t]);
            const Verdict v = fresh.judge(first.slots_of(sequences[t]), -1, final_models[t].applied());
            if (v.kind != Verdict::Ok) wrong.push_back(v.detail);
            prefixes.push_back(fresh.applied());
          }
        }
        if (row.must_refuse) {
          tally.violation(where, "a data file cut below what the snapshot rests on opened");
        }
        if (!wrong.empty()) {
          for (const auto& w : wrong) tally.violation(where, w);
        } else if (!first.errors.empty()) {
          ++read_errors;
          outcome = "read error: " + first.errors.front();
          salvage_damaged(damaged, sequences, final_models, salvaged_later, tally, where);
        } else {
          const bool all = prefixes[0] >= final_models[0].applied() && prefixes[1] >= final_models[1].applied();
          ++(all ? whole : shorter);
          outcome = fmt::format("opened, prefixes {} {} of {} {}", prefixes[0], prefixes[1], final_models[0].applied(),
                                final_models[1].applied());
          bool same = false;
          {
            auto again = small_store(damaged).open();
            if (!again) {
              tally.violation(where, "the second open failed: " + again.error().to_string());
            } else if (const auto second = read_contents(*again, sequences); second.entries != first.entries) {
              tally.violation(where, "the second open read other contents");
            } else {
              same = true;
            }
          }
          if (same) write_on(damaged, sequences, recovered, tally, where);
        }
      }
      watchdog.disarm();
      if (o.verbose) fmt::print(stderr, "{}: {}\n", where, outcome);
    }
  }
  fmt::print(
      "corrupt: {} refused to open, {} failed a read, {} opened whole, {} opened to a shorter prefix\n", refused,
      read_errors, whole, shorter);
  fmt::print("salvage: {} refused copies salvaged, keeping {} keys of the {} the writers had, {} at their final version\n",
             salvaged.stores, salvaged.kept, salvaged.had, salvaged.final_versions);
  fmt::print(
      "salvage: {} copies that failed a read salvaged, keeping {} keys of the {} the writers had, {} at their final "
      "version\n",
      salvaged_later.stores, salvaged_later.kept, salvaged_later.had, salvaged_later.final_versions);
}

}  // namespace vellum::crash
