// Reading the library's records one at a time, and the root groups.
//
// Every library operation reads groups, snippets and files through these.
// A read is one store lookup plus one JSON parse of the whole stored text
// (only white space may follow the value), unless the handle's record cache
// holds the record already; a store failure is DbError::Vellum, a text that
// does not read DbError::Serialization, and an absent key gives none.
//
// A snippet's live file list is its `files` cut to the keys whose File
// exists, reads and has valid == 1, in stored order. Operations that read a
// snippet with Database::get_snippet and write it back store the live list.
//
// Thread-safety: each read is safe from any thread and takes no lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"

namespace mq::db {

// The record of type R under `key`, or none.
template <class R>
DbResult<std::optional<R>> read_record(const Database& db, std::string_view key) {
  MQ_TRY(auto text, db.get_raw(key));
  if (!text) return std::optional<R>();
  auto record = records::read_json<R>(*text);
  if (!record) return base::unexpected(DbError(std::move(record).error()));
  return std::optional<R>(std::move(record).value());
}

// The current account's root group ("group_root_id_" + user id), or none.
DbResult<std::optional<records::Group>> get_root_group(const Database& db);

// Makes the current account's root group unless something is stored under
// its key (whatever it holds); returns the key. No change notice and no
// trigger rebuild.
DbResult<std::string> create_root_group(Database& db);

// The root group as it is made: titled "Snippets", empty, expanding
// everywhere.
records::Group new_root_group(std::string_view user_id);

// The keys of `file_keys` whose File exists, reads and is live, in order.
// Read failures only drop their key.
std::vector<std::string> retain_valid_files(const Database& db, std::span<const std::string> file_keys);
// The same for many snippets at once: cuts each one's `files` to its live
// list, in place.
void retain_valid_files(const Database& db, std::span<records::Snippet> snippets);

}  // namespace mq::db
