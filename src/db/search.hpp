// Snippet search: plain substring filters over a walk of the current
// account's tree, with no index, no ranking and no limit (the operations are
// Database::search_snippets, Database::search_files and
// Database::collect_groups).
//
// search_snippets searches the texts a SearchFilter's scope names:
//   "description"  the snippet's description
//   "filename"     a live file's name
//   "abbr"         a live file's abbreviation
//   "content"      a live file's content
//   "groupName"    the title of the first group whose children list the
//                  snippet (never the root, never an enclosing group)
// An empty scope or no filter means all five. Scope entries are compared
// exactly; others are ignored. ignoreCase lower-cases the keyword and the
// searched texts (Unicode default mapping, root locale); without a filter the
// search is case-sensitive. includeFiles keeps only snippets with a live
// file whose name contains it, excludeFiles drops those with one; both are
// case-sensitive whatever ignoreCase says. An empty keyword lists every
// snippet that is not deleted.
//
// search_files returns each live file of the tree once, at its first place,
// whose content, name or abbreviation contains the keyword, always ignoring
// case.
//
// Snippets marked deleted (flag 3) never take part. Without a root group both
// searches give an empty list.
//
// Both searches walk the whole tree, through the handle's record cache; they
// keep no index and nothing between calls.
//
// Thread-safety: as the reads they are made of; no lock.
#pragma once

#include <array>
#include <string_view>

#include "db/database.hpp"

namespace mq::db {

inline constexpr std::array<std::string_view, 5> kDefaultSearchScope = {"filename", "description", "abbr", "content",
                                                                        "groupName"};

}  // namespace mq::db
