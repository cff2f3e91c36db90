// What every write to the snippet library shares: new record keys, the time
// stamp, the account test, writing a record whole, and announcing a change.
//
// Library writes are not transactional: each record is read and written on
// its own, and a failure part-way leaves the earlier writes in place. After
// its writes an operation announces them: db::mark_data_changed (flush,
// then the automatic sync's change time) and, where the trigger list can
// change, reset_triggers. A failure of either is the operation's error,
// although its writes stay.
//
// Thread-safety: plain functions over the handle; they take no lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "records/kit.hpp"

namespace mq::db {

// `prefix` followed by a new version 4 UUID, lower case and hyphenated, drawn
// from the operating system's cryptographic random source.
std::string new_record_key(std::string_view prefix);

// The current UTC time as the library writes it ("...+00:00").
std::string now_text();

// Loads the settings: an account type other than exactly "local" is a cloud
// account, on which library changes move snippets' sync flags. The handle's
// user id is not consulted.
DbResult<bool> is_cloud_account(Database& db);

// is_cloud_account asked once for an operation that may need it many times:
// the settings are loaded at the first ask (and a failure returned then),
// and the answer kept for the rest of the operation.
class AccountKind {
 public:
  explicit AccountKind(Database& db) : db_(db) {}
  DbResult<bool> is_cloud();

 private:
  Database& db_;
  std::optional<bool> cloud_;
};

// The record's compact JSON under its own `key` member.
template <class R>
DbResult<void> write_record(Database& db, const R& record) {
  return db.put_raw(record.key, records::write_json(record));
}

// Removes `key` from the store; an absent key is no error.
DbResult<void> remove_key(Database& db, std::string_view key);

// Removes every occurrence of `key` from `list`.
void erase_all(std::vector<std::string>& list, std::string_view key);

// Removes every occurrence of `key` from the children of the group under
// `group_key` and writes it, when that group exists.
DbResult<void> remove_from_children(Database& db, std::string_view group_key, std::string_view key);

enum class Rebuild { No, Triggers };

// mark_data_changed, then reset_triggers when asked.
DbResult<void> announce_change(Database& db, Rebuild rebuild);

inline bool is_root_key(std::string_view key) { return key.starts_with(keys::kRootGroupPrefix); }

}  // namespace mq::db
