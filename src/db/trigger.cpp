#include "db/trigger.hpp"

#include "db/library_reads.hpp"
#include "db/tree_walk.hpp"

namespace mq::db {

DbResult<void> Database::collect_triggers(const records::Group& group, TriggerList& out) const {
  GroupVisitor visitor;
  visitor.on_child = [&](const records::Group& holder, const std::string& key) -> DbResult<WalkStep> {
    if (!is_snippet_key(key)) return WalkStep::Continue;
    MQ_TRY(auto snippet, get_snippet(key));
    if (!snippet || snippet->flag == records::kSnippetDeleted) return WalkStep::Continue;
    for (const std::string& file_key : snippet->files) {
      MQ_TRY(auto file, get_file(file_key));
      if (!file || file->valid == records::kFileDeleted || file->abbr.empty()) continue;
      records::TriggerEntry& entry = out.emplace_back();
      entry.abbr_prefix = holder.prefix + file->abbr;
      entry.file = std::move(*file);
      entry.group_key = holder.key;
      entry.prefix = holder.prefix;
      entry.expand_in = holder.expand_in;
      entry.expand_when = holder.expand_when;
    }
    return WalkStep::Continue;
  };
  return walk_group_tree(*this, group, visitor);
}

TriggerSnapshot get_triggers(const Database& db) { return db.triggers(); }

DbResult<TriggerSnapshot> reset_triggers(Database& db) {
  MQ_TRY(auto root, get_root_group(db));
  auto list = std::make_shared<TriggerList>();
  if (root) MQ_TRY_VOID(db.collect_triggers(*root, *list));
  TriggerSnapshot snapshot = std::move(list);
  db.replace_triggers(snapshot);
  return snapshot;
}

}  // namespace mq::db
