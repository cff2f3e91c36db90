#include "db/trigger.hpp"

#include <algorithm>
#include <unordered_map>

#include "db/library_reads.hpp"
#include "db/tree_walk.hpp"

namespace mq::db {

using records::File;
using records::Group;
using records::Snippet;
using records::TriggerEntry;

// For every group a rebuild walked: the record whose children it followed
// and, child by child, the snippet it read there and the block of entries
// that snippet gave.
struct TriggerMemo {
  struct Slot {
    std::shared_ptr<const Snippet> snippet;  // null: absent, or the child is no snippet
    TriggerList::BlockPtr block;             // null: no entries
  };
  struct GroupWalk {
    std::shared_ptr<const Group> group;  // null: two records walked claim this key
    std::vector<Slot> slots;             // one per key of group->children
    // Set once the next rebuild takes this walk over: it moves the slots it
    // reuses out, so only one group record may take them.
    bool taken = false;
  };

  std::string root_key;
  std::unordered_map<std::string, GroupWalk> groups;  // by group key
};

namespace {

// A snippet's entries depend on its own record, its files' records and the
// settings of the group that holds it, nothing else.
bool same_settings(const Group& a, const Group& b) {
  return a.prefix == b.prefix && a.expand_in == b.expand_in && a.expand_when == b.expand_when;
}

// Sets the holding group's part of an entry.
void set_holder(TriggerEntry& entry, const Group& holder) {
  entry.abbr_prefix = holder.prefix + entry.file.abbr;
  entry.group_key = holder.key;
  entry.prefix = holder.prefix;
  entry.expand_in = holder.expand_in;
  entry.expand_when = holder.expand_when;
}

// One walk that builds a trigger list. With a memo of the previous walk it
// takes over the block of every snippet whose own record and file records
// are unchanged since (no key among `changed`), copied with its group's
// settings set again where those changed, and reads the rest; with `next`
// it leaves a memo of its own. What it takes over it moves out of the
// previous memo, which is spent afterwards.
class TriggerBuild {
 public:
  TriggerBuild(const Database& db, TriggerMemo* previous, const RecordCache::Changes& changed, TriggerList& out,
               TriggerMemo* next)
      : db_(db), previous_(previous), changed_(changed), out_(out), next_(next) {}

  DbResult<void> run(std::shared_ptr<const Group> start) {
    GroupVisitor visitor;
    visitor.on_group = [this](const std::shared_ptr<const Group>& group) { return enter(group); };
    visitor.on_child = [this](const Group& holder, const std::string& key) { return child(holder, key); };
    return walk_group_tree(db_, std::move(start), visitor);
  }

 private:
  // Where the walk is within one group's children.
  struct Holder {
    TriggerMemo::GroupWalk* before = nullptr;  // the previous walk of this group, if any
    bool same_settings = false;                // as `before`: its blocks need no change
    std::size_t cursor = 0;                    // the next child of `before` to look at
    TriggerMemo::GroupWalk* walk = nullptr;    // this walk of it, when a memo is made
  };

  // A reordering moves few children at a time: a child is looked for this
  // far past the last one found before it is read afresh.
  static constexpr std::size_t kLookahead = 4;

  DbResult<WalkStep> enter(const std::shared_ptr<const Group>& group) {
    Holder holder;
    if (previous_) {
      const auto it = previous_->groups.find(group->key);
      if (it != previous_->groups.end() && !it->second.taken) {
        it->second.taken = true;
        holder.before = &it->second;
        holder.same_settings = same_settings(*it->second.group, *group);
      }
    }
    if (next_) {
      // A damaged store can hold two group records with one key member:
      // neither is kept, for a memo must tell them apart.
      auto [it, added] = next_->groups.try_emplace(group->key);
      if (added) {
        it->second.group = group;
        it->second.slots.reserve(group->children.size());
        holder.walk = &it->second;
      } else {
        it->second.group = nullptr;
      }
    }
    last_ = &holders_.insert_or_assign(group.get(), holder).first->second;
    last_group_ = group.get();
    return WalkStep::Continue;
  }

  DbResult<WalkStep> child(const Group& group, const std::string& key) {
    if (last_group_ != &group) {
      last_ = &holders_.at(&group);
      last_group_ = &group;
    }
    Holder& holder = *last_;
    TriggerMemo::Slot slot;
    if (is_snippet_key(key) && !reuse(group, holder, key, slot)) {
      MQ_TRY(slot, read(group, key));
    }
    out_.append(slot.block);
    if (holder.walk && holder.walk->group) holder.walk->slots.push_back(std::move(slot));
    return WalkStep::Continue;
  }

  // Takes over what the previous walk found for `key` in this group, when
  // nothing it came from has changed.
  bool reuse(const Group& group, Holder& holder, const std::string& key, TriggerMemo::Slot& slot) {
    if (!holder.before || changed_.contains(key)) return false;
    const std::vector<std::string>& children = holder.before->group->children;
    const std::size_t end = std::min(children.size(), holder.cursor + kLookahead + 1);
    for (std::size_t i = holder.cursor; i < end; ++i) {
      if (children[i] != key) continue;
      holder.cursor = i + 1;
      TriggerMemo::Slot& before = holder.before->slots[i];
      if (before.snippet && before.snippet->flag != records::kSnippetDeleted) {
        for (const std::string& file_key : before.snippet->files) {
          if (changed_.contains(file_key)) return false;
        }
      }
      slot = std::move(before);  // the cursor has passed it: nothing looks at it again
      if (slot.block && !holder.same_settings) {
        auto block = std::make_shared<TriggerList::Block>(*slot.block);
        for (TriggerEntry& entry : *block) set_holder(entry, group);
        slot.block = std::move(block);
      }
      return true;
    }
    return false;
  }

  // Reads the snippet and its files: one entry for each live file with an
  // abbreviation, unless the snippet is deleted. A file that cannot be read
  // drops out without an error, as from a snippet's live file list.
  DbResult<TriggerMemo::Slot> read(const Group& holder, const std::string& key) {
    TriggerMemo::Slot slot;
    MQ_TRY(slot.snippet, db_.find_snippet_raw(key));
    if (!slot.snippet || slot.snippet->flag == records::kSnippetDeleted) return slot;
    TriggerList::Block block;
    for (const std::string& file_key : slot.snippet->files) {
      auto file = db_.find_file(file_key);
      if (!file || !*file || (*file)->valid != records::kFileLive || (*file)->abbr.empty()) continue;
      TriggerEntry& entry = block.emplace_back();
      entry.file = **file;
      set_holder(entry, holder);
    }
    if (!block.empty()) slot.block = std::make_shared<const TriggerList::Block>(std::move(block));
    return slot;
  }

  const Database& db_;
  TriggerMemo* previous_;
  const RecordCache::Changes& changed_;
  TriggerList& out_;
  TriggerMemo* next_;
  std::unordered_map<const Group*, Holder> holders_;
  const Group* last_group_ = nullptr;
  Holder* last_ = nullptr;
};

}  // namespace

DbResult<void> Database::collect_triggers(const Group& group, TriggerList& out) const {
  return TriggerBuild(*this, nullptr, RecordCache::Changes{}, out, nullptr).run(std::make_shared<const Group>(group));
}

DbResult<TriggerSnapshot> Database::rebuild_triggers() {
  std::lock_guard rebuilding(trigger_rebuild_mutex_);
  // Whatever happens, the memo is used at most once: a rebuild that fails
  // has taken the changes it was made against.
  const std::shared_ptr<TriggerMemo> previous = std::move(trigger_memo_);
  const RecordCache::Changes changed = cache_->take_changes();

  // The root is read from the store itself, not through the record cache, so
  // a store that can no longer be read fails the rebuild and keeps the list
  // in force rather than publishing one the store did not confirm.
  const std::string root_key = keys::root_group(get_user_id());
  MQ_TRY(auto root, read_record<Group>(*this, root_key));
  auto list = std::make_shared<TriggerList>();
  std::shared_ptr<TriggerMemo> memo;
  if (root) {
    list->reserve_blocks(triggers()->block_count() + 16);  // about the list it replaces
    memo = std::make_shared<TriggerMemo>();
    memo->root_key = root_key;
    const bool reusable = previous && previous->root_key == root_key && !changed.all();
    TriggerBuild build(*this, reusable ? previous.get() : nullptr, changed, *list, memo.get());
    MQ_TRY_VOID(build.run(std::make_shared<const Group>(std::move(*root))));
    std::erase_if(memo->groups, [](const auto& walked) { return !walked.second.group; });
  }
  trigger_memo_ = std::move(memo);
  TriggerSnapshot snapshot = std::move(list);
  replace_triggers(snapshot);
  return snapshot;
}

TriggerSnapshot get_triggers(const Database& db) { return db.triggers(); }

DbResult<TriggerSnapshot> reset_triggers(Database& db) { return db.rebuild_triggers(); }

}  // namespace mq::db
