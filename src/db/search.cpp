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

// Keeps the snippets that are not deleted.
void drop_deleted(std::vector<Snippet>& snippets) {
  std::erase_if(snippets, [](const Snippet& s) { return s.flag == records::kSnippetDeleted; });
}

}  // namespace

DbResult<void> Database::collect_groups(std::string_view group_key, std::vector<Group>& out) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return {};
  GroupVisitor visitor;
  visitor.on_group = [&](const std::shared_ptr<const Group>& group) -> DbResult<WalkStep> {
    if (!group->key.starts_with(keys::kRootGroupPrefix)) out.push_back(*group);
    return WalkStep::Continue;
  };
  return walk_group_tree(*this, std::move(start), visitor);
}

DbResult<std::vector<Snippet>> Database::search_snippets(std::string_view keyword,
                                                         const std::optional<records::SearchFilter>& filter) const {
  const std::string user_id = get_user_id();
  MQ_DEBUG(kTarget, "[Search] search_snippets: user_id={}, keyword={}", user_id, keyword);
  MQ_TRY(auto root, get_group(keys::root_group(user_id)));
  if (!root) {
    MQ_WARN(kTarget, "[Search] root_group not found for user_id={}", user_id);
    return std::vector<Snippet>();
  }
  MQ_DEBUG(kTarget, "[Search] root_group found: key={}", root->key);

  std::vector<Group> groups;
  MQ_TRY_VOID(collect_groups(root->key, groups));
  std::vector<Snippet> snippets;
  MQ_TRY_VOID(collect_group_snippets(root->key, snippets));
  MQ_DEBUG(kTarget, "[Search] all_snippets count before filter: {}", snippets.size());
  drop_deleted(snippets);
  MQ_DEBUG(kTarget, "[Search] snippets count after filter: {}", snippets.size());
  if (keyword.empty()) return snippets;

  const records::SearchFilter settled = filter.value_or(records::SearchFilter{});
  const Scope scope = settled.scope.empty() ? Scope::of(kDefaultSearchScope) : Scope::of(settled.scope);
  const bool fold = settled.ignore_case;
  const std::string needle = fold ? text::to_lower(keyword) : std::string(keyword);
  auto has = [&](std::string_view text) { return contains(fold ? text::to_lower(text) : text, needle); };

  // The first collected group that lists each snippet.
  std::unordered_map<std::string_view, const Group*> holder;
  if (scope.group_name) {
    for (const Group& g : groups) {
      for (const std::string& child : g.children) holder.try_emplace(child, &g);
    }
  }

  std::vector<Snippet> kept;
  for (Snippet& snippet : snippets) {
    std::vector<File> files;
    for (const std::string& key : snippet.files) {
      auto file = get_file(key);  // a file that cannot be read only drops out of the tests
      if (file && *file && (*file)->valid != records::kFileDeleted) files.push_back(std::move(**file));
    }
    auto any_name_has = [&](const std::string& part) {
      return std::any_of(files.begin(), files.end(), [&](const File& f) { return contains(f.filename, part); });
    };
    if (!settled.include_files.empty() && !any_name_has(settled.include_files)) continue;
    if (!settled.exclude_files.empty() && any_name_has(settled.exclude_files)) continue;

    bool match = scope.description && has(snippet.description);
    for (auto f = files.begin(); !match && f != files.end(); ++f) {
      match = (scope.filename && has(f->filename)) || (scope.abbr && has(f->abbr)) || (scope.content && has(f->content));
    }
    if (!match && scope.group_name) {
      auto h = holder.find(snippet.key);
      match = h != holder.end() && has(h->second->title);
    }
    if (match) kept.push_back(std::move(snippet));
  }
  return kept;
}

DbResult<std::vector<File>> Database::search_files(std::string_view keyword) const {
  MQ_TRY(auto root, get_root_group(*this));
  if (!root) return std::vector<File>();
  std::vector<Snippet> snippets;
  MQ_TRY_VOID(collect_group_snippets(root->key, snippets));
  drop_deleted(snippets);

  std::vector<File> files;
  std::unordered_set<std::string> met;
  for (const Snippet& snippet : snippets) {
    for (const std::string& key : snippet.files) {
      if (!met.insert(key).second) continue;
      MQ_TRY(auto file, get_file(key));
      if (file && file->valid != records::kFileDeleted) files.push_back(std::move(*file));
    }
  }
  if (keyword.empty()) return files;

  const std::string needle = text::to_lower(keyword);
  std::erase_if(files, [&](const File& f) {
    return !contains(text::to_lower(f.content), needle) && !contains(text::to_lower(f.filename), needle) &&
           !contains(text::to_lower(f.abbr), needle);
  });
  return files;
}

}  // namespace mq::db
