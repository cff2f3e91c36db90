// The clipboard item store: history items, their content-hash entries and
// the clipboard settings (the operations are members of Database:
// get_clipboard_item, find_duplicate_clipboard, insert_clipboard_item,
// update_clipboard_item, delete_clipboard_item, clear_clipboard_history,
// get_clipboard_config, save_clipboard_config; keys and helpers in
// clipboard_item.hpp).
//
// The front end records clipboard changes itself: it asks
// find_duplicate_clipboard for the new value, then either moves the item
// found to the top (update with update_time) or inserts a new one. The
// duplicate check is the caller's: insert never refuses an item.
//
// - Insert stores the item under its id (replacing any), with its hash
//   recomputed from its value whatever the caller sent, points the value's
//   hash entry at it, and indexes it.
// - The hash entry of a value names the item last written with it. Nothing
//   keeps it unique or current (an item re-inserted with another value
//   leaves the old entry; deleting one of two equal items removes the
//   shared entry), so find_duplicate_clipboard answers an item only when its
//   stored value equals the value byte for byte.
// - Update reads the item, changes the members given and stores it through
//   insert; with a new value it first drops the old value's hash entry
//   (ignoring a failure: a stale entry is harmless). An absent id writes and
//   flushes nothing.
// - Delete removes the hash entry of the stored item's hash, the index
//   entry and the item; an absent id still clears both and succeeds.
// - Clear removes every item and hash entry, favourites included, and
//   empties the index (which stays ready); the settings stay.
// - The settings are the defaults, not stored, until a save.
//
// Every write is durable when it returns: it ends with a store flush, and
// its failure is the call's failure. Writes are not transactional: a failure
// part-way keeps what was written before it. Failures carry the store's
// error text or the JSON reader's message, with nothing added.
//
// Thread-safety: item writes (insert, update, delete, clear, and the
// clean-up's deletions) run one at a time under the handle's clipboard
// mutex, so an update racing a delete or a clear cannot bring the item back.
// The flush runs after the mutex is let go. Reads take no lock.
#pragma once

#include "clipboard/clipboard_item.hpp"
#include "db/database.hpp"
