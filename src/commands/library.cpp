#include "commands/library.hpp"

#include <optional>

#include "records/kit.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kNull = "null";

template <class T>
CommandResult reply(const records::DbResult<T>& result) {
  if (!result) return base::unexpected(result.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return std::string(kNull);
  } else {
    return records::write_json(*result);
  }
}

}  // namespace

CommandResult db_get(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_get", "key"));
  return reply(db.get_raw(key));
}

CommandResult db_put(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_put", "key"));
  MQ_TRY(auto value, records::arg<std::string>(args, "db_put", "value"));
  return reply(db.put_raw(key, value));
}

CommandResult db_delete(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_delete", "key"));
  auto removed = db.store().remove(key);
  if (!removed) return base::unexpected(records::DbError(std::move(removed).error()).to_string());
  return std::string(kNull);
}

}  // namespace mq::commands
