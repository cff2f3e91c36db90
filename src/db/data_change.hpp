// The library's change notice for the automatic sync.
//
// After a library write, the operation calls mark_data_changed: the store is
// flushed (so the change is durable before anyone syncs it) and the
// process-wide last-change time is set to now. notify_data_change sets the
// time alone, for a change the store layer did not make. The automatic sync
// waits until that time lies far enough back before it pushes.
//
// Thread-safety: safe from any thread; the time is one atomic value.
#pragma once

#include <cstdint>

#include "records/errors.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {

// Flushes `store`, then records the current time in whole Unix seconds (0
// before 1970). A failed flush is returned as DbError::Vellum and leaves the
// time as it was; the writes made before stay in place either way.
records::DbResult<void> mark_data_changed(vellum::Tree& store);

// Records a change now, writing nothing (the notify_data_change command).
void notify_data_change();

// Records a change at `unix_seconds` (the clock a test drives), with the same
// trace line as the two above.
void record_data_change(std::int64_t unix_seconds);

// The last-change time in whole Unix seconds; 0 until the first change.
std::int64_t last_data_change();

}  // namespace mq::db
