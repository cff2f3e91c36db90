// The backup document: the current account's library as one JSON text, for
// the WebDAV backup (Database::export_backup, Database::import_backup,
// Database::collect_tree).
//
// The document is an object, written pretty (two spaces of indent) with the
// members of every object at every depth in ascending byte order of their
// names:
//   account_type  the settings' accountType at export time
//   config        the settings record, githubToken, giteeToken and
//                 webdavPassword written as null
//   files         the live files of the exported snippets, in walk order
//   groups        the groups below the root, in pre-order
//   root_group    the current account's root group, or null
//   snippets      the snippets of the tree, in walk order
//   timestamp     the export time, "...+00:00"
//   version       "1.0"
// The walk starts at the root and goes depth first in display order; a
// snippet's files come just before the snippet; records that have gone are
// skipped.
//
// Import replaces the library (every account's, through delete_all_data)
// with the document's root group, groups, snippets and files, each under its
// own key; the settings and account type it carries are not restored. The
// document is read and checked whole before anything is removed: it must be
// a JSON object, every record must read as its type, and every key must
// have its record type's prefix ("group_root_id_" for the root, "group_id_",
// "snippet_id_", "file_id_"), so a document cannot reach the settings or any
// other key. A refused document leaves the store as it was. Groups under a
// root key in `groups` are skipped; a list that is missing or not an array
// restores nothing.
//
// The restorable content (BackupExport::content) is the document without
// "account_type", "config" and "timestamp": "files", "groups", "root_group",
// "snippets" and "version" in the same pretty form, so that it is exactly
// what backup_content rebuilds from the parsed document.
//
// Thread-safety: as the library operations; export reads record by record,
// so a library changed meanwhile is exported part old, part new.
#pragma once

#include "db/database.hpp"
#include "records/value.hpp"

namespace mq::db {

// The restorable content of a parsed backup document: the value without
// "account_type", "config" and "timestamp", written pretty with its members
// in byte order. For a document this program exported, the same bytes as
// its BackupExport::content.
std::string backup_content(records::Value document);

}  // namespace mq::db
