// Snippets: listing, creating with their files, copying, moving between
// groups, changing the description, deleting (soft on cloud accounts), and
// what the cloud sync needs (every record unfiltered, setting the sync flag,
// removing for good). The operations are members of Database; the listing
// for the front end is below.
//
// A snippet stands in the children of the group its superKey names and lists
// its files in order. Keys are "snippet_id_" / "file_id_" + a new UUID; a
// record's key member is its whole store key. A snippet read with
// get_snippet carries its live file list, and writing it back stores that
// list.
//
// Sync flag (`flag`): 0 in step with the cloud, 1 new (never uploaded, no
// gist id), 2 changed since, 3 deleted and waiting for the cloud. On a cloud
// account (settings accountType other than "local"):
//   create, copy                    the new record is 1 (0 on local)
//   description change, move,
//   file changes                    0 becomes 2; 1, 2 and 3 stay
//   delete                          with a gist id: 3, the record stays
//                                   outside its group; else removed
// On a local account flags do not move. A snippet with flag 3 stays listed
// by get_snippets and readable, but out of its group and the trigger list,
// until it is moved into a group: then it becomes 2, on any account.
//
// What each operation announces (change notice / trigger rebuild):
//   create_snippet                      notice, rebuild
//   copy_snippet, move_snippet          notice, rebuild, unless nothing was
//                                       copied or moved
//   update_snippet_description          notice, when the snippet exists
//   delete_snippet, remove_snippet      notice, rebuild, also when absent
//   remove_snippet_record,
//   set_snippet_flag                    nothing
//
// Thread-safety: as groups.hpp; no lock across a sequence, later write wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/library_writes.hpp"

namespace mq::db {

// Every stored snippet of every account with its live file list, deleted
// ones included, in key order.
DbResult<std::vector<records::Snippet>> get_snippets(const Database& db);

// Database::remove_snippet_record without its last step: the snippet is
// removed (or kept as deleted, by the soft rule on a cloud account) but the
// group that holds it keeps it in its children. Gives that group's key (the
// snippet's superKey), or none when the snippet does not exist. For callers
// that rewrite or remove the group themselves, such as delete_group.
DbResult<std::optional<std::string>> remove_snippet_leaving_group(Database& db, std::string_view key, bool hard,
                                                                  AccountKind& account);

}  // namespace mq::db
