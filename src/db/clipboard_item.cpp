#include "db/clipboard_item.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "base/log.hpp"
#include "records/kit.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db::clipboard";

// SipHash with one compression round per block and three finalisation rounds
// (SipHash-1-3), both key halves zero.
class SipHash13 {
 public:
  // Hashes `bytes` followed by the one byte `tail`.
  static std::uint64_t hash(std::string_view bytes, std::uint8_t tail) {
    SipHash13 h;
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) h.compress(load_le(bytes.data() + i));
    // What is left, then the tail byte; when that fills a block it is one.
    char rest[8] = {};
    std::size_t filled = bytes.size() - whole;
    std::memcpy(rest, bytes.data() + whole, filled);
    rest[filled++] = static_cast<char>(tail);
    if (filled == 8) {
      h.compress(load_le(rest));
      filled = 0;
    }
    // The last block: the bytes left over, with the total length's low byte
    // on top.
    std::uint64_t last = static_cast<std::uint64_t>((bytes.size() + 1) & 0xff) << 56;
    for (std::size_t i = 0; i < filled; ++i) {
      last |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(rest[i])) << (8 * i);
    }
    h.compress(last);
    return h.finish();
  }

 private:
  static std::uint64_t load_le(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t finish() {
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

  // The initial state for the key (0, 0): the constants alone.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
};

}  // namespace

std::string keys::clipboard_item(std::string_view id) {
  std::string key(kClipboardPrefix);
  key += id;
  return key;
}

std::string keys::clipboard_hash(std::string_view hash) {
  std::string key(kClipboardHashPrefix);
  key += hash;
  return key;
}

std::string content_hash(std::string_view value) { return fmt::format("{:016x}", SipHash13::hash(value, 0xff)); }

records::ClipboardItem new_clipboard_item(std::string id, records::ClipboardItemType type, std::string value) {
  using records::ClipboardGroup;
  using records::ClipboardItemType;
  records::ClipboardItem item;
  item.id = std::move(id);
  item.type = type;
  item.hash = content_hash(value);
  item.search = value;
  item.value = std::move(value);
  item.create_time = records::UtcTime::now();
  item.group = type == ClipboardItemType::Image   ? ClipboardGroup::Image
               : type == ClipboardItemType::Files ? ClipboardGroup::Files
                                                  : ClipboardGroup::Text;
  return item;
}

base::Result<records::ClipboardItem, records::JsonError> read_clipboard_item(std::string_view stored) {
  return records::read_json<records::ClipboardItem>(stored);
}

std::optional<records::ClipboardItem> parse_clipboard_item(std::string_view stored) {
  auto item = read_clipboard_item(stored);
  if (!item) return std::nullopt;
  return std::move(item).value();
}

std::string clipboard_config_response(const records::ClipboardConfig& config) { return records::write_json(config); }

std::string_view group_name(records::ClipboardGroup group) {
  return json_spellings(group)[static_cast<std::size_t>(group)];
}

std::string_view indexed_text(const records::ClipboardItem& item) {
  return item.group == records::ClipboardGroup::Text ? std::string_view(item.search) : std::string_view();
}

std::string detail::scan_cut(std::string_view prefix, const vellum::StoreError& error) {
  std::string text = error.to_string();
  MQ_ERROR(kTarget, "[Clipboard] Scan of \"{}\" ended after {} failed reads in a row: {}", prefix,
           kScanFailuresInARow, text);
  return text;
}

}  // namespace mq::db
