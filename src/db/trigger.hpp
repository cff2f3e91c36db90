// The trigger list: the flat view of the current account's snippet tree that
// the text expansion engine matches typed text against.
//
// One entry per expandable file (live, with an abbreviation) of every snippet
// that is not deleted, in tree order, carrying the settings of the group
// that directly holds the snippet: its key, prefix, expandIn and expandWhen,
// and prefix + abbr as the text to match. Enclosing groups' settings are not
// inherited. A snippet listed by two groups gives its entries twice.
//
// The list lives in the Database, never in the store, and is rebuilt whole
// after every library change that can alter it; a failed rebuild keeps the
// previous list. Each list is an immutable snapshot: readers hold it as long
// as they like and never see it change, and a rebuild publishes a new one.
//
// Thread-safety: get_triggers and reset_triggers may run on any thread at
// once; the walk runs without the list's lock, which is held only to swap
// the snapshot pointer. Of two rebuilds running at once the later to publish
// wins.
#pragma once

#include "db/database.hpp"

namespace mq::db {

// The current list (never null; empty until the first rebuild).
TriggerSnapshot get_triggers(const Database& db);

// Rebuilds the list from the current user's root (empty without a root),
// publishes it and returns it. A read failure is returned and the current
// list stays.
DbResult<TriggerSnapshot> reset_triggers(Database& db);

}  // namespace mq::db
