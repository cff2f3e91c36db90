#include "db/search.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "db/tree_walk.hpp"
#include "text/unicode.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db::search";

using records::File;
using records::Group;
using records::Snippet;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The scope names a filter settles on, as flags.
struct Scope {
  bool description = false, filename = false, abbr = false, content = false, group_name = false;

  template <class Names>
  static Scope of(const Names& names) {
    Scope s;
    for (std::string_view name : names) {
      s.description |= name == "description";
      s.filename |= name == "filename";
      s.abbr |= name == "abbr";
      s.content |= name == "content";
      s.group_name |= name == "groupName";
    }
    return s;
  }
};

// Whether `text` lower-cased contains `lowered` (already lower-cased). ASCII
// text is compared folding A-Z on the fly, which is all the Unicode mapping
// does to it; other text is lower-cased first.
bool contains_lowered(std::string_view text, std::string_view lowered) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return contains(text::to_lower(text), lowered);
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(),
                     [&](char t, char n) { return fold(t) == n; }) != text.end() ||
         lowered.empty();
}

// A snippet of the walk with its live files, shared with the record cache:
// each file with the key its snippet lists it under.
struct Found {
  SharedSnippet snippet;
  std::vector<std::pair<const std::string*, SharedFile>> live;

  // The snippet as get_snippet gives it: with its live file list.
  Snippet copy() const {
    Snippet out = *snippet;
    out.files.clear();
    for (const auto& [key, file] : live) out.files.push_back(*key);
    return out;
  }
};

// The snippets of the tree below `group_key` (any flag) with their live
// files, depth first in display order: the walk of collect_group_snippets.
DbResult<std::vector<Found>> collect_found(const Database& db, std::string_view group_key) {
  std::vector<Found> out;
  MQ_TRY(auto start, db.find_group(group_key));
  if (!start) return out;
  GroupVisitor visitor;
  visitor.on_child = [&](const Group&, const std::string& key) -> DbResult<WalkStep> {
    if (!is_snippet_key(key)) return WalkStep::Continue;
    MQ_TRY(auto snippet, db.find_snippet_raw(key));
    if (!snippet) return WalkStep::Continue;
    Found& found = out.emplace_back();
    for (const std::string& file_key : snippet->files) {
      auto file = db.find_file(file_key);  // a file that cannot be read only drops out
      if (file && *file && (*file)->valid == records::kFileLive) found.live.emplace_back(&file_key, std::move(*file));
    }
    found.snippet = std::move(snippet);
    return WalkStep::Continue;
  };
  MQ_TRY_VOID(walk_group_tree(db, std::move(start), visitor));
  return out;
}

void drop_deleted(std::vector<Found>& found) {
  std::erase_if(found, [](const Found& f) { return f.snippet->flag == records::kSnippetDeleted; });
}

// collect_groups without copies.
DbResult<void> collect_shared_groups(const Database& db, SharedGroup start, std::vector<SharedGroup>& out) {
  GroupVisitor visitor;
  visitor.on_group = [&](const SharedGroup& group) -> DbResult<WalkStep> {
    if (!group->key.starts_with(keys::kRootGroupPrefix)) out.push_back(group);
    return WalkStep::Continue;
  };
  return walk_group_tree(db, std::move(start), visitor);
}

}  // namespace

DbResult<void> Database::collect_groups(std::string_view group_key, std::vector<Group>& out) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return {};
  std::vector<SharedGroup> groups;
  MQ_TRY_VOID(collect_shared_groups(*this, std::move(start), groups));
  for (const SharedGroup& group : groups) out.push_back(*group);
  return {};
}

DbResult<std::vector<Snippet>> Database::search_snippets(std::string_view keyword,
                                                         const std::optional<records::SearchFilter>& filter) const {
  const std::string user_id = get_user_id();
  MQ_DEBUG(kTarget, "[Search] search_snippets: user_id={}, keyword={}", user_id, keyword);
  MQ_TRY(auto root, find_group(keys::root_group(user_id)));
  if (!root) {
    MQ_WARN(kTarget, "[Search] root_group not found for user_id={}", user_id);
    return std::vector<Snippet>();
  }
  MQ_DEBUG(kTarget, "[Search] root_group found: key={}", root->key);

  std::vector<SharedGroup> groups;
  MQ_TRY_VOID(collect_shared_groups(*this, root, groups));
  MQ_TRY(auto found, collect_found(*this, root->key));
  MQ_DEBUG(kTarget, "[Search] all_snippets count before filter: {}", found.size());
  drop_deleted(found);
  MQ_DEBUG(kTarget, "[Search] snippets count after filter: {}", found.size());

  std::vector<Snippet> kept;
  if (keyword.empty()) {
    kept.reserve(found.size());
    for (const Found& f : found) kept.push_back(f.copy());
    return kept;
  }

  const records::SearchFilter settled = filter.value_or(records::SearchFilter{});
  const Scope scope = settled.scope.empty() ? Scope::of(kDefaultSearchScope) : Scope::of(settled.scope);
  const bool fold = settled.ignore_case;
  const std::string needle = fold ? text::to_lower(keyword) : std::string(keyword);
  auto has = [&](std::string_view text) { return fold ? contains_lowered(text, needle) : contains(text, needle); };

  // The first collected group that lists each snippet, when that group's
  // title decides anything: with no title matching, no snippet matches by
  // its group, and the map over every child is not worth building.
  std::unordered_map<std::string_view, const Group*> holder;
  const bool titles_may_match =
      scope.group_name && std::any_of(groups.begin(), groups.end(), [&](const SharedGroup& g) { return has(g->title); });
  if (titles_may_match) {
    for (const SharedGroup& g : groups) {
      for (const std::string& child : g->children) holder.try_emplace(child, g.get());
    }
  }

  for (const Found& f : found) {
    auto any_name_has = [&](const std::string& part) {
      return std::any_of(f.live.begin(), f.live.end(),
                         [&](const auto& live) { return contains(live.second->filename, part); });
    };
    if (!settled.include_files.empty() && !any_name_has(settled.include_files)) continue;
    if (!settled.exclude_files.empty() && any_name_has(settled.exclude_files)) continue;

    bool match = scope.description && has(f.snippet->description);
    for (auto live = f.live.begin(); !match && live != f.live.end(); ++live) {
      const File& file = *live->second;
      match = (scope.filename && has(file.filename)) || (scope.abbr && has(file.abbr)) ||
              (scope.content && has(file.content));
    }
    if (!match && titles_may_match) {
      auto h = holder.find(f.snippet->key);
      match = h != holder.end() && has(h->second->title);
    }
    if (match) kept.push_back(f.copy());
  }
  return kept;
}

DbResult<std::vector<File>> Database::search_files(std::string_view keyword) const {
  MQ_TRY(auto root, find_group(keys::root_group(get_user_id())));
  if (!root) return std::vector<File>();
  MQ_TRY(auto found, collect_found(*this, root->key));
  drop_deleted(found);

  // Each matching live file once, at its first place. Whether a file
  // matches depends on its record alone, so the matches are found first and
  // only they are checked for repeats.
  const std::string needle = text::to_lower(keyword);
  auto matches = [&](const File& f) {
    return keyword.empty() || contains_lowered(f.content, needle) || contains_lowered(f.filename, needle) ||
           contains_lowered(f.abbr, needle);
  };
  std::vector<File> out;
  std::unordered_set<std::string_view> met;
  for (const Found& f : found) {
    for (const auto& [key, file] : f.live) {
      if (matches(*file) && met.insert(*key).second) out.push_back(*file);
    }
  }
  return out;
}

}  // namespace mq::db
