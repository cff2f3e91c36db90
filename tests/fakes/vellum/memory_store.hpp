// An in-memory stand-in for the store: an ordered map behind a reader-writer
// lock with the same results and order as the real tree. Its iterators read
// the live map, so they also see keys written ahead of their position where
// the real tree's iterator, serving a copy of the leaf, would not. It keeps
// nothing on disk, so flush always reports 0 bytes. Tests use it where the
// disk is beside the point.
//
// Thread-safety: as vellum::Tree.
#pragma once

#include "vellum/vellum.hpp"

namespace vellum::memory {

// A new, empty store.
Db open();

}  // namespace vellum::memory
