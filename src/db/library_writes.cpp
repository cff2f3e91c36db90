#include "db/library_writes.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "db/trigger.hpp"
#include "records/datetime.hpp"
#include "records/library.hpp"
#include "sync/data_change.hpp"

namespace mq::db {

std::string new_record_key(std::string_view prefix) {
  // randombytes_buf never fails: it aborts when the system gives no entropy.
  static const bool sodium_ready [[maybe_unused]] = sodium_init() >= 0;
  std::array<std::uint8_t, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string key(prefix);
  key.reserve(prefix.size() + 36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) key += '-';
    key += kHex[bytes[i] >> 4];
    key += kHex[bytes[i] & 0x0f];
  }
  return key;
}

std::string now_text() { return records::Snippet::format_time(records::UtcTime::now()); }

DbResult<bool> is_cloud_account(Database& db) {
  MQ_TRY(auto config, db.get_config());
  return config.account_type != "local";
}

DbResult<void> remove_key(Database& db, std::string_view key) {
  auto removed = db.store().remove(key);
  if (!removed) return base::unexpected(DbError(std::move(removed).error()));
  return {};
}

void erase_all(std::vector<std::string>& list, std::string_view key) { std::erase(list, key); }

DbResult<void> announce_change(Database& db, Rebuild rebuild) {
  MQ_TRY_VOID(sync::mark_data_changed(db.store()));
  if (rebuild == Rebuild::Triggers) MQ_TRY_VOID(reset_triggers(db));
  return {};
}

}  // namespace mq::db
