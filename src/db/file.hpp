// Snippet files: adding a file to a snippet, replacing a file record,
// reading files by key, listing every file, ordering a snippet's files and
// deleting a file from its snippet. The operations are members of Database;
// the listing for the front end is below.
//
// A file belongs to the snippet its superKey names; the snippet's `files`
// gives the order. `valid` is 1 for a live file and 0 for one deleted on a
// cloud account, kept until the cloud sync drops it from the gist. Deleting
// a file removes it on a local account and marks it 0 on a cloud account;
// deleting a snippet's last live file deletes the snippet (as
// Database::delete_snippet).
//
// update_file writes only under a "file_id_" key (DbError::InvalidOperation,
// nothing written, otherwise). create_file reads the snippet before it
// writes, so a key holding another kind of record fails it with nothing
// written; for a key that holds nothing the file is written all the same,
// listed by no snippet.
//
// Every operation that changes a snippet sets its update time and, on a
// cloud account, moves its flag from 0 to 2. Every writing operation
// announces the change and rebuilds the trigger list, also when the snippet
// it names does not exist. None reports a missing snippet or file: the step
// that needs it does nothing.
//
// Thread-safety: as groups.hpp; no lock across a sequence, later write wins.
#pragma once

#include <vector>

#include "db/database.hpp"

namespace mq::db {

// Every stored file of every account whose valid is not 0, in key order,
// also files that no snippet lists.
DbResult<std::vector<records::File>> get_files(const Database& db);

}  // namespace mq::db
