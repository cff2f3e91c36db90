// Starting the log of a recovered store: the bridge from a recovered
// Snapshot to the write path. The accountant is rebuilt from the snapshot's
// fragments (every segment holding one Active, the others freed), and the
// log writes on at the snapshot's recovery point: inside the active segment
// without a new segment header, else at a fresh segment, else at Lsn 0.
//
// Recovery depends on the log here; nothing in the log knows snapshots.
//
// Log target: vellum::pagecache::logger.
//
// Thread-safety: runs on the opening thread; truncations on `pool`.
#pragma once

#include <memory>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/logger.hpp"
#include "vellum/pagecache/segment.hpp"
#include "vellum/pagecache/snapshot.hpp"
#include "vellum/threadpool.hpp"

namespace vellum::recovery {

// The accountant of the store `snapshot` recovered (see
// SegmentAccountant::for_file). Corruption when the snapshot's fragments
// contradict each other or its active segment lies beyond the file.
StoreResult<SegmentAccountant> start_accountant(RunningConfig config, const Snapshot& snapshot,
                                                std::shared_ptr<ToClean> to_clean,
                                                std::shared_ptr<threadpool::Pool> pool);

// The log of the store `snapshot` recovered, writing on at its recovery
// point (Snapshot::recovery_coords).
StoreResult<Log> start_log(RunningConfig config, const Snapshot& snapshot, std::shared_ptr<threadpool::Pool> pool);

}  // namespace vellum::recovery
