// The snippet library's rows: groups, snippets, files, raw keys, the trigger
// list and the library searches.
#include "commands/files.hpp"
#include "commands/groups.hpp"
#include "commands/library.hpp"
#include "commands/snippet_search.hpp"
#include "commands/snippets.hpp"
#include "commands/table.hpp"
#include "commands/triggers.hpp"

namespace mq::commands {

// Ties each library command's name to its function, with the mode, the state it needs and the
// arguments it takes. Every row is Sync and asks for the database alone, which with_db hands to
// the function given as its template argument. A new command needs a row here besides its
// function.
void register_library_commands(lib::CommandTable& table) {
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  // One state list serves all the rows; despite its name it holds no database, only the request
  // for one.
  const std::vector<StateParam> db = {StateParam::Db};

  table.add({"db_get", Mode::Sync, db, {text("key")}, with_db<db_get>()});
  // The argument names must match those the function reads: db_put looks up "key" and "value" by
  // the same spelling, so renaming one here alone would break the command.
  table.add({"db_put", Mode::Sync, db, {text("key"), text("value")}, with_db<db_put>()});
  table.add({"db_delete", Mode::Sync, db, {text("key")}, with_db<db_delete>()});

  table.add({"get_group", Mode::Sync, db, {text("key")}, with_db<get_group>()});
  // No arguments are declared because the function ignores its CommandArgs; the same holds for
  // create_root_group below.
  table.add({"get_root_group", Mode::Sync, db, {}, with_db<get_root_group>()});
  table.add({"create_root_group", Mode::Sync, db, {}, with_db<create_root_group>()});
  table.add({"get_snippet", Mode::Sync, db, {text("key")}, with_db<get_snippet>()});
  table.add({"get_file", Mode::Sync, db, {text("key")}, with_db<get_file>()});

  table.add({"get_groups", Mode::Sync, db, {}, with_db<get_groups>()});
  table.add({"create_group", Mode::Sync, db, {text("title"), text("superKey")}, with_db<create_group>()});
  table.add({"move_group", Mode::Sync, db, {text("key"), text("targetGroupKey")}, with_db<move_group>()});
  table.add({"delete_group", Mode::Sync, db, {text("key")}, with_db<delete_group>()});
  table.add({"update_group_title", Mode::Sync, db, {text("key"), text("title")}, with_db<update_group_title>()});
  table.add({"update_group_prefix", Mode::Sync, db, {text("key"), text("prefix")}, with_db<update_group_prefix>()});
  table.add({"update_group_description", Mode::Sync, db, {text("key"), text("description")},
             with_db<update_group_description>()});
  // A record argument has two names: "expandIn" is the argument's own, "ExpandIn" the record type
  // it must have. The expandWhen row below takes plain text instead.
  table.add({"update_group_expand_in", Mode::Sync, db, {text("key"), record("expandIn", "ExpandIn")},
             with_db<update_group_expand_in>()});
  table.add({"update_group_expand_when", Mode::Sync, db, {text("key"), text("expandWhen")},
             with_db<update_group_expand_when>()});
  table.add({"update_group_sync_enabled", Mode::Sync, db, {text("key"), flag("syncEnabled")},
             with_db<update_group_sync_enabled>()});
  // The children's keys travel as one list in a single call, not as one call for each moved child.
  table.add({"reorder_group_children", Mode::Sync, db, {text("groupKey"), text_list("childrenKeys")},
             with_db<reorder_group_children>()});
  table.add({"delete_all_data", Mode::Sync, db, {}, with_db<delete_all_data>()});

  table.add({"get_snippets", Mode::Sync, db, {}, with_db<get_snippets>()});
  // The snippet is declared as text, unlike the file rows below, which declare a record type.
  table.add({"create_snippet", Mode::Sync, db, {text("rawSnippet"), text("groupId")}, with_db<create_snippet>()});
  table.add({"copy_snippet", Mode::Sync, db, {text("key")}, with_db<copy_snippet>()});
  table.add({"move_snippet", Mode::Sync, db, {text("key"), text("targetGroupKey")}, with_db<move_snippet>()});
  table.add({"update_snippet_description", Mode::Sync, db, {text("key"), text("description")},
             with_db<update_snippet_description>()});
  table.add({"delete_snippet", Mode::Sync, db, {text("key")}, with_db<delete_snippet>()});

  // Creating and updating use the same argument name, "file", with different record types:
  // FileInput together with the owning snippet's key here, File together with the file's own key
  // in the next row.
  table.add({"create_file", Mode::Sync, db, {text("snippetKey"), record("file", "FileInput")}, with_db<create_file>()});
  table.add({"update_file", Mode::Sync, db, {text("key"), record("file", "File")}, with_db<update_file>()});
  table.add({"get_files", Mode::Sync, db, {}, with_db<get_files>()});
  // This takes the file keys themselves, not a snippet's key, so the caller must already have the
  // snippet's file list.
  table.add({"get_files_by_snippet", Mode::Sync, db, {text_list("fileKeys")}, with_db<get_files_by_snippet>()});
  table.add({"reorder_snippet_files", Mode::Sync, db, {text("snippetKey"), text_list("fileKeys")},
             with_db<reorder_snippet_files>()});
  table.add({"delete_file_from_snippet", Mode::Sync, db, {text("snippetKey"), text("fileKey")},
             with_db<delete_file_from_snippet>()});

  table.add({"get_triggers", Mode::Sync, db, {}, with_db<get_triggers>()});
  table.add({"reset_triggers", Mode::Sync, db, {}, with_db<reset_triggers>()});

  // The keyword is required, while the filter may be left out; search_files below takes no filter
  // at all.
  table.add({"search_snippets", Mode::Sync, db, {text("keyword"), optional(record("filter", "SearchFilter"))},
             with_db<search_snippets>()});
  table.add({"search_files", Mode::Sync, db, {text("keyword")}, with_db<search_files>()});
}

}  // namespace mq::commands
