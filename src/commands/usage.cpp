/*
 * Reads and resets the usage statistics and reports the last expansion. The stored figures are
 * raw, and what the front end sees is derived from them on each query. The last expansion comes
 * from a slot in memory, not from the store.
 */
#include "commands/usage.hpp"

#include "stats/usage_stats.hpp"

namespace mq::commands {
namespace {

// The last expansion as the front end reads it.
struct LastExpandedReply {
  // get_last_expanded fills these by position, and all four are strings, so a changed order would
  // still compile but swap values.
  std::string snippet_key;
  std::string file_key;
  std::string abbr;
  std::string content;

  static const records::RecordDef& json_def() {
    using records::required;
    // Built on the first call and reused afterwards.
    static const records::RecordDef def = records::RecordDef::of<LastExpandedReply>("LastExpanded", {
        required<&LastExpandedReply::snippet_key>("snippetKey"),
        required<&LastExpandedReply::file_key>("fileKey"),
        required<&LastExpandedReply::abbr>("abbr"),
        required<&LastExpandedReply::content>("content"),
    });
    return def;
  }
};

}  // namespace

CommandResult get_usage_stats(db::Database& db, const expansion::LocalClock& clock, const records::CommandArgs&) {
  MQ_TRY(auto raw, stats::load_usage_stats(db));
  // The derived figures depend on the clock's current time, so the same stored data can give
  // different answers later.
  return records::write_json(stats::derive_usage_stats(raw, clock.now()));
}

CommandResult reset_usage_stats(db::Database& db, stats::StatsWorker& worker, const records::CommandArgs&) {
  // The reset goes through the worker rather than straight to the store.
  MQ_TRY_VOID(worker.reset(db));
  return std::string("null");
}

CommandResult get_last_expanded(const hotkey::LastExpandedSlot& last, const records::CommandArgs&) {
  const auto record = last.get_last_expanded_record();
  if (!record) return std::string("null");
  return records::write_json(LastExpandedReply{record->snippet_key, record->file_key, record->abbr, record->content});
}

}  // namespace mq::commands
