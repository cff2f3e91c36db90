// The library's change notice for the automatic sync.
//
// After a library write, the operation calls mark_data_changed: the store is
// flushed (so the change is durable before anyone syncs it) and the
// process-wide last-change time is set to now. The automatic sync compares
// its last run against that time.
//
// Thread-safety: safe from any thread; the time is one atomic value.
#pragma once

#include <cstdint>

#include "records/errors.hpp"
#include "vellum/vellum.hpp"

namespace mq::sync {

// Flushes `store`, then records the current time in whole Unix seconds (0
// before 1970). A failed flush is returned as DbError::Vellum and leaves the
// time as it was; the writes made before stay in place either way.
records::DbResult<void> mark_data_changed(vellum::Tree& store);

// The last-change time in whole Unix seconds; 0 until the first change.
std::int64_t last_data_change();

}  // namespace mq::sync
