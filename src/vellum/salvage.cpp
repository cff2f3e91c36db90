#include "vellum/salvage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "vellum/config.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/node.hpp"
#include "vellum/pagecache/iterator.hpp"
#include "vellum/pagecache/log_read.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::salvage";
constexpr uint64_t kMinSegmentSize = 256;
constexpr uint64_t kMaxSegmentSize = 16 * 1024 * 1024;

auto io(IoError error) { return store_err(StoreError::io(std::move(error))); }

// A message of a page whose checksum holds but whose blob file is missing
// or damaged: a whole state or a link that is lost.
struct Lost {
  bool state;
  bool missing;  // else damaged
};

// One message of a page, as salvage uses it.
struct PageEvent {
  Lsn lsn;
  // A whole node, a link, the page freed, or a state or link lost.
  std::variant<Node, Link, std::monostate, Lost> what;
};

bool is_state(const PageEvent& event) {
  if (const auto* lost = std::get_if<Lost>(&event.what)) return lost->state;
  return !std::holds_alternative<Link>(event.what);
}

struct Fact {
  Lsn lsn;
  bool present;
  IVec value;
};

class Salvager {
 public:
  Salvager(std::shared_ptr<fs::Fs> fs, std::filesystem::path from, SalvageReport& report)
      : fs_(std::move(fs)), from_(std::move(from)), report_(report) {}

  StoreResult<void> read_log();
  // Every key's newest fact, from the events read_log collected.
  std::map<IVec, Fact, std::less<>> resolve();

 private:
  struct SegmentRead {
    std::vector<std::pair<Lsn, Lsn>> holes;  // unreadable Lsn ranges [a, b)
  };

  void reason(std::string text) {
    MQ_DEBUG(kTarget, "{}", text);
    if (report_.reasons.size() < SalvageReport::kMaxReasons) {
      report_.reasons.push_back(std::move(text));
    } else {
      ++report_.reasons_left_out;
    }
  }

  uint64_t find_segment_size(fs::File& data, uint64_t len);
  std::optional<SegmentNumber> place_segment(Bytes segment, LogOffset offset);
  StoreResult<void> read_segment(Bytes segment, LogOffset offset, SegmentNumber number);
  void take(const MessageHeader& header, Lsn lsn, Bytes body, Lsn end);
  // A blob message whose blob file does not read. Counted only if nothing
  // later replaced what it carried: a replaced blob is removed on purpose.
  void lose(const MessageHeader& header, Lsn lsn, bool missing) {
    if (header.kind != MessageKind::BlobNode && header.kind != MessageKind::BlobLink) return;
    pages_[header.pid].push_back(PageEvent{lsn, Lost{header.kind == MessageKind::BlobNode, missing}});
  }
  void hole(SegmentNumber number, Lsn from, Lsn to) { segments_[number].holes.emplace_back(from, to); }
  // Whether nothing the log lost lies between a page's whole state at
  // `base` and a link at `link`.
  bool readable_between(Lsn base, Lsn link, bool last_state) const;
  // How many damaged parts of the log (of any page) lie between two Lsns.
  size_t holes_between(Lsn base, Lsn link) const;

  std::shared_ptr<fs::Fs> fs_;
  std::filesystem::path from_;
  SalvageReport& report_;
  StoreConfig config_;
  uint64_t segment_size_ = 0;
  std::map<SegmentNumber, SegmentRead> segments_;
  bool unplaced_damage_ = false;
  std::unordered_map<PageId, std::vector<PageEvent>> pages_;
};

// ---- the data file

std::optional<StorageParameters> read_conf_text(fs::Fs& fs, const std::filesystem::path& path, bool& damaged) {
  auto opened = fs.open(path, fs::OpenOptions::read_only());
  if (!opened) return std::nullopt;
  auto size = (*opened)->size();
  if (!size || *size < 8 || *size > 4096) {
    damaged = true;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(*size);
  if (!parallel_io::pread_exact(**opened, bytes, 0)) return std::nullopt;
  const Bytes text(bytes.data(), bytes.size() - 4);
  const uint8_t* c = bytes.data() + text.size();
  const uint32_t stored = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
  damaged = crc32(text) != stored;
  auto params = StorageParameters::deserialize(text);
  if (!params) return std::nullopt;
  return *params;
}

// A segment size the settings file does not give: the power of two whose
// slots hold the most segment headers that check out with an Lsn on a
// segment boundary; the largest of equals, since every header of a size
// also sits on a slot of each smaller one.
uint64_t Salvager::find_segment_size(fs::File& data, uint64_t len) {
  uint64_t best = StoreConfig()->segment_size;
  uint64_t best_count = 0;
  for (uint64_t size = kMinSegmentSize; size <= kMaxSegmentSize; size *= 2) {
    uint64_t count = 0;
    for (uint64_t offset = 0; offset + SEG_HEADER_LEN <= len && offset / size < 4096; offset += size) {
      std::array<uint8_t, SEG_HEADER_LEN> bytes{};
      if (!parallel_io::pread_exact(data, bytes, offset)) break;
      const SegmentHeader header = SegmentHeader::decode(bytes);
      if (header.ok && header.lsn >= 0 && header.lsn % static_cast<Lsn>(size) == 0) ++count;
    }
    if (count > 0 && count >= best_count) {
      best = size;
      best_count = count;
    }
  }
  return best;
}

StoreResult<void> Salvager::read_log() {
  fs::Fs& fs = *fs_;
  bool conf_damaged = false;
  const auto params = read_conf_text(fs, from_ / "conf", conf_damaged);

  auto opened = fs.open(from_ / "db", fs::OpenOptions::read_only());
  if (!opened) return io(std::move(opened).error());
  fs::File& data = **opened;
  auto len = data.size();
  if (!len) return io(std::move(len).error());

  if (params && params->segment_size >= kMinSegmentSize && params->segment_size <= kMaxSegmentSize &&
      (params->segment_size & (params->segment_size - 1)) == 0) {
    segment_size_ = params->segment_size;
    if (conf_damaged) reason("the settings file fails its checksum; its segment size was used");
  } else {
    segment_size_ = find_segment_size(data, *len);
    reason(fmt::format("the settings file is missing or unreadable; segment size {} was taken from the data file",
                       segment_size_));
  }
  config_.edit().fs = fs_;
  config_.edit().path = from_;
  config_.edit().segment_size = segment_size_;

  const uint64_t slots = *len / segment_size_ + (*len % segment_size_ >= SEG_HEADER_LEN ? 1 : 0);
  std::vector<uint8_t> segment(segment_size_);
  const Bytes view(segment);
  for (uint64_t slot = 0; slot < slots; ++slot) {
    const LogOffset offset = slot * segment_size_;
    std::fill(segment.begin(), segment.end(), 0);
    const uint64_t want = std::min<uint64_t>(segment_size_, *len - offset);
    if (auto read = parallel_io::pread_exact(data, std::span<uint8_t>(segment.data(), want), offset); !read) {
      return io(std::move(read).error());
    }
    const auto number = place_segment(view, offset);
    if (!number) continue;
    ++report_.segments_read;
    MQ_TRY_VOID(read_segment(view, offset, *number));
  }
  return {};
}

// The segment number of the slot at `offset`: from its header, or, when the
// header is damaged, from the first of its messages that reads whole (a
// damaged one before it is stepped over by its length). Nothing for a blank
// slot and for one whose segment cannot be told (counted).
std::optional<SegmentNumber> Salvager::place_segment(Bytes segment, LogOffset offset) {
  const auto header_bytes = segment.first<SEG_HEADER_LEN>();
  const SegmentHeader header = SegmentHeader::decode(header_bytes);
  const auto max_number = static_cast<uint64_t>(INT64_MAX) / segment_size_ - 1;
  if (header.ok && header.lsn >= 0 && header.lsn != INT64_MAX &&
      header.lsn % static_cast<Lsn>(segment_size_) == 0) {
    return static_cast<SegmentNumber>(header.lsn) / segment_size_;
  }
  const bool blank = std::all_of(segment.begin(), segment.begin() + SEG_HEADER_LEN + MAX_MSG_HEADER_LEN,
                                 [](uint8_t b) { return b == 0; });
  if (blank) return std::nullopt;

  for (uint64_t at = SEG_HEADER_LEN; at <= segment_size_ - MAX_MSG_HEADER_LEN;) {
    Bytes in = segment.subspan(at, MAX_MSG_HEADER_LEN);
    auto message = MessageHeader::deserialize(in);
    const uint64_t header_len = MAX_MSG_HEADER_LEN - in.size();
    if (!message || message->kind == MessageKind::Corrupted || message->len > segment_size_ - at - header_len) break;
    if (message->segment_number <= max_number) {
      auto read = recovery::read_message(segment, offset, config_, offset + at, message->segment_number, false);
      if (read && !std::holds_alternative<log_read::Corrupted>(*read)) {
        reason(fmt::format("segment at file offset {}: header damaged, placed by its message at offset {}", offset, at));
        return message->segment_number;
      }
    }
    at += header_len + message->len;
  }
  ++report_.segments_skipped;
  unplaced_damage_ = true;
  reason(fmt::format("segment at file offset {}: header damaged and no message places it, segment skipped", offset));
  return std::nullopt;
}

StoreResult<void> Salvager::read_segment(Bytes segment, LogOffset offset, SegmentNumber number) {
  const Lsn base = static_cast<Lsn>(number * segment_size_);
  const Lsn end = base + static_cast<Lsn>(segment_size_);
  segments_[number];
  uint64_t at = SEG_HEADER_LEN;
  while (at <= segment_size_ - MAX_MSG_HEADER_LEN) {
    const Lsn lsn = base + static_cast<Lsn>(at);
    Bytes in = segment.subspan(at, MAX_MSG_HEADER_LEN);
    auto header = MessageHeader::deserialize(in);
    const uint64_t header_len = MAX_MSG_HEADER_LEN - in.size();
    const bool fits = header && header->len <= segment_size_ - at - header_len;
    const uint64_t total = fits ? header_len + header->len : 0;

    auto read = recovery::read_message(segment, offset, config_, offset + at, number);
    if (!read) {
      // The message checks out but its blob file does not read.
      if (total == 0) return {};
      lose(*header, lsn, false);
      at += total;
      continue;
    }
    if (const auto* inline_read = std::get_if<log_read::Inline>(&*read)) {
      take(inline_read->header, lsn, inline_read->body, lsn + inline_read->len);
      at += inline_read->len;
    } else if (const auto* blob = std::get_if<log_read::Blob>(&*read)) {
      take(blob->header, lsn, blob->item, lsn + blob->len);
      at += blob->len;
    } else if (const auto* dangling = std::get_if<log_read::DanglingBlob>(&*read)) {
      lose(dangling->header, lsn, true);
      at += dangling->len;
    } else if (const auto* canceled = std::get_if<log_read::Canceled>(&*read)) {
      at += canceled->len;
    } else if (const auto* manifest = std::get_if<log_read::BatchManifest>(&*read)) {
      at += manifest->len;
    } else if (std::holds_alternative<log_read::Cap>(*read)) {
      return {};
    } else {
      // Corrupted. Zeros are where the segment's writes ended, and a message
      // of an earlier use of the slot (checksum intact, older segment
      // number) is what lies beyond them: neither is damage.
      const Bytes rest = segment.subspan(at);
      if (std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; })) return {};
      if (fits && header->segment_number != number &&
          calculate_message_crc32(segment.subspan(at, header_len), segment.subspan(at + header_len, header->len)) ==
              header->crc32) {
        return {};
      }
      ++report_.records_skipped;
      const bool known_kind = fits && header->kind != MessageKind::Corrupted && total > 0;
      if (!known_kind) {
        hole(number, lsn, end);
        reason(fmt::format("segment {} from Lsn {}: unreadable, rest of the segment skipped", number, lsn));
        return {};
      }
      // Step over it: the length still fits, and a wrong one lands on bytes
      // that fail their own checksum.
      hole(number, lsn, lsn + static_cast<Lsn>(total));
      reason(fmt::format("message at Lsn {}: damaged, skipped", lsn));
      at += total;
    }
  }
  return {};
}

void Salvager::take(const MessageHeader& header, Lsn lsn, Bytes body, Lsn end) {
  switch (header.kind) {
    case MessageKind::InlineNode:
    case MessageKind::BlobNode: {
      auto node = deserialize<Node>(body);
      if (!node) break;
      ++report_.records_read;
      pages_[header.pid].push_back(PageEvent{lsn, std::move(*node)});
      return;
    }
    case MessageKind::InlineLink:
    case MessageKind::BlobLink: {
      auto link = deserialize<Link>(body);
      if (!link) break;
      ++report_.records_read;
      pages_[header.pid].push_back(PageEvent{lsn, std::move(*link)});
      return;
    }
    case MessageKind::Free:
      pages_[header.pid].push_back(PageEvent{lsn, std::monostate{}});
      return;
    default:
      return;  // the tree catalogue and the id counter hold no keys
  }
  // A message whose checksum matches but whose record does not decode.
  ++report_.records_skipped;
  hole(static_cast<SegmentNumber>(lsn) / segment_size_, lsn, end);
  reason(fmt::format("message at Lsn {}: intact but undecodable {}", lsn, debug_string(header.kind)));
}

bool Salvager::readable_between(Lsn base, Lsn link, bool last_state) const {
  const SegmentNumber first = static_cast<SegmentNumber>(base) / segment_size_;
  const SegmentNumber last = static_cast<SegmentNumber>(link) / segment_size_;
  uint64_t present = 0;
  for (auto it = segments_.lower_bound(first); it != segments_.end() && it->first <= last; ++it) {
    ++present;
    for (const auto& [a, b] : it->second.holes) {
      if (a < link && b > base) return false;
    }
  }
  // A segment missing in between was cleaned or lost. Cleaning a segment
  // rewrites every page with a state in it, so a page's last state never
  // rests on one; an earlier state might have, with another key prefix.
  const bool missing = present != last - first + 1;
  return !missing || (last_state && !unplaced_damage_);
}

size_t Salvager::holes_between(Lsn base, Lsn link) const {
  const SegmentNumber first = static_cast<SegmentNumber>(base) / segment_size_;
  const SegmentNumber last = static_cast<SegmentNumber>(link) / segment_size_;
  size_t count = 0;
  for (auto it = segments_.lower_bound(first); it != segments_.end() && it->first <= last; ++it) {
    for (const auto& [a, b] : it->second.holes) count += (a < link && b > base) ? 1 : 0;
  }
  return count;
}

// ---- versions

bool in_range(const Node& node, Bytes key) {
  if (IVec::compare(key, node.lo.as_slice()) < 0) return false;
  return node.hi.empty() || IVec::compare(key, node.hi.as_slice()) < 0;
}

IVec full_key(const Node& node, const IVec& relative) {
  std::vector<uint8_t> key(node.lo.data(), node.lo.data() + node.prefix_len);
  key.insert(key.end(), relative.data(), relative.data() + relative.size());
  return IVec(Bytes(key));
}

std::map<IVec, Fact, std::less<>> Salvager::resolve() {
  std::map<IVec, Fact, std::less<>> facts;
  auto note = [&](const IVec& key, Fact fact) {
    auto [it, inserted] = facts.try_emplace(key, fact);
    if (!inserted && it->second.lsn < fact.lsn) it->second = std::move(fact);
  };
  // Leaves that speak for their whole range, for the removals they imply.
  std::vector<std::pair<Lsn, const Node*>> leaves;

  for (auto& [pid, events] : pages_) {
    std::sort(events.begin(), events.end(), [](const PageEvent& a, const PageEvent& b) { return a.lsn < b.lsn; });
    // For each event, the next whole state or freeing after it, if any.
    std::vector<const PageEvent*> next_states(events.size(), nullptr);
    for (size_t i = events.size(); i-- > 1;) {
      next_states[i - 1] = is_state(events[i]) ? &events[i] : next_states[i];
    }
    const PageEvent* base = nullptr;
    size_t lost_states = 0;  // since base: whole states of the page whose blob is lost
    for (size_t i = 0; i < events.size(); ++i) {
      const PageEvent& event = events[i];
      const PageEvent* next_state = next_states[i];
      const bool last_state = next_state == nullptr;
      if (const auto* lost = std::get_if<Lost>(&event.what)) {
        if (lost->state) ++lost_states;
        if (!last_state && lost->state) continue;  // replaced since: its blob went on purpose
        if (!lost->state && next_state != nullptr) continue;
        ++(lost->missing ? report_.blobs_missing : report_.blobs_damaged);
        reason(fmt::format("{} at Lsn {} of page {}: its blob file is {}", lost->state ? "state" : "link", event.lsn,
                           pid, lost->missing ? "missing" : "damaged"));
      } else if (std::holds_alternative<std::monostate>(event.what)) {
        base = nullptr;
        lost_states = 0;
      } else if (const auto* node = std::get_if<Node>(&event.what)) {
        base = &event;
        lost_states = 0;
        if (!node->is_leaf()) continue;
        if (!last_state && std::holds_alternative<std::monostate>(next_state->what)) continue;
        for (size_t pos = 0; pos < node->len(); ++pos) {
          auto [key, value] = node->entry_at(pos);
          note(key, Fact{event.lsn, true, std::move(value)});
        }
        leaves.emplace_back(event.lsn, node);
      } else {
        const Link& link = std::get<Link>(event.what);
        if (link.kind() != Link::Kind::Set && link.kind() != Link::Kind::Del) continue;
        const Node* on = base ? &std::get<Node>(base->what) : nullptr;
        // A page keeps its lower bound for as long as it lives (splits and
        // merges change only the upper one), and a node without one shares
        // no prefix: the links of such a page are full keys, whatever state
        // between was lost, unless two lost messages could hide the page
        // freed and used again.
        const bool placed =
            on != nullptr &&
            ((lost_states == 0 && readable_between(base->lsn, event.lsn, last_state)) ||
             (on->lo.empty() && lost_states + holes_between(base->lsn, event.lsn) <= 1));
        if (!placed || !on->is_leaf()) {
          // A later state of the page holds what the link did; only a link
          // of the page's last state is lost with its node.
          if (!last_state) continue;
          ++report_.records_skipped;
          reason(fmt::format("link at Lsn {} of page {}: its node's state is lost, key unknown", event.lsn, pid));
          continue;
        }
        IVec key = full_key(*on, link.key());
        if (!in_range(*on, key.as_slice())) {
          ++report_.records_skipped;
          reason(fmt::format("link at Lsn {} of page {}: key outside its node", event.lsn, pid));
          continue;
        }
        note(key, Fact{event.lsn, link.kind() == Link::Kind::Set, link.value()});
      }
    }
  }

  for (const auto& [lsn, node] : leaves) {
    for (auto it = facts.lower_bound(node->lo.as_slice()); it != facts.end(); ++it) {
      if (!in_range(*node, it->first.as_slice())) break;
      if (it->second.lsn < lsn && !node->leaf_pair_for_key(it->first.as_slice())) it->second = Fact{lsn, false, {}};
    }
  }
  return facts;
}

StoreResult<void> check_target(fs::Fs& fs, const std::filesystem::path& to) {
  auto entries = fs.list_dir(to);
  if (!entries) {
    if (entries.error().kind() == IoError::Kind::NotFound) return {};
    if (entries.error().kind() != IoError::Kind::NotADirectory) return io(std::move(entries).error());
  } else if (entries->empty()) {
    return {};
  }
  return store_err(StoreError::unsupported(fmt::format("salvage target {} exists and is not empty", to.string())));
}

}  // namespace

bool SalvageReport::lossless() const {
  return segments_skipped == 0 && records_skipped == 0 && blobs_missing == 0 && blobs_damaged == 0;
}

std::string SalvageReport::summary() const {
  return fmt::format(
      "kept {} keys ({} removed); read {} segments and {} records; skipped {} segments, {} records; "
      "blob files: {} missing, {} damaged",
      keys_kept, keys_removed, segments_read, records_read, segments_skipped, records_skipped, blobs_missing,
      blobs_damaged);
}

std::string SalvageReport::text() const {
  std::string text = summary() + "\n";
  for (const std::string& line : reasons) text += "  " + line + "\n";
  if (reasons_left_out > 0) text += fmt::format("  ... and {} more\n", reasons_left_out);
  return text;
}

StoreResult<SalvageReport> salvage(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::shared_ptr<fs::Fs> fs) {
  MQ_TRY_VOID(check_target(*fs, to));
  SalvageReport report;
  std::map<IVec, Fact, std::less<>> facts;
  {
    Salvager salvager(fs, from, report);
    MQ_TRY_VOID(salvager.read_log());
    facts = salvager.resolve();
  }

  StoreConfig target;
  target.edit().fs = fs;
  target.edit().path = to;
  MQ_TRY(Db db, target.open());
  for (const auto& [key, fact] : facts) {
    if (!fact.present) {
      ++report.keys_removed;
      continue;
    }
    MQ_TRY_VOID(db.insert(key.as_slice(), fact.value.as_slice()));
    ++report.keys_kept;
  }
  MQ_TRY_VOID(db.flush());
  MQ_INFO(kTarget, "salvaged {} into {}: {}", from.string(), to.string(), report.summary());
  return report;
}

}  // namespace vellum
