// An in-memory stand-in for the store: an ordered map behind a reader-writer
// lock with the same results, order and iteration rules as the real tree. It
// keeps nothing on disk, so flush always reports 0 bytes. Tests use it where
// the disk is beside the point.
//
// Thread-safety: as vellum::Tree.
#pragma once

#include "vellum/vellum.hpp"

namespace vellum::memory {

// A new, empty store.
Db open();

}  // namespace vellum::memory
