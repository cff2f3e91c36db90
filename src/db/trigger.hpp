// The trigger list: the flat view of the current account's snippet tree that
// the text expansion engine matches typed text against.
//
// One entry per expandable file (live, with an abbreviation) of every snippet
// that is not deleted, in tree order, carrying the settings of the group
// that directly holds the snippet: its key, prefix, expandIn and expandWhen,
// and prefix + abbr as the text to match. Enclosing groups' settings are not
// inherited. A snippet listed by two groups gives its entries twice.
//
// The list lives in the Database, never in the store, and is rebuilt after
// every library change that can alter it; a failed rebuild keeps the
// previous list. Each list is an immutable snapshot (TriggerList): readers
// hold it as long as they like and never see it change, and a rebuild
// publishes a new one.
//
// A rebuild walks the whole tree, always reading the root from the store,
// but it need not read every record again: it keeps, for each group it
// walked, the snippet found at each child and the block of entries it gave.
// The next rebuild takes such a block over (copying its entries only when
// the group's prefix, expandIn or expandWhen changed) unless the snippet or
// one of its files was written since, as the record cache's changes tell; a
// child is matched to the previous walk's by its key, near the same place.
// The result is the list a rebuild from nothing would give. Another account's
// root, too many changes at once, or a rebuild that failed make the next one
// start from nothing.
//
// Thread-safety: get_triggers and reset_triggers may run on any thread at
// once. Rebuilds run one at a time, under a lock of their own that readers
// never take; the list's lock is held only to swap the snapshot pointer.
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
