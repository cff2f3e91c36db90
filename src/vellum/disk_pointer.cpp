#include "vellum/disk_pointer.hpp"

#include <fmt/format.h>

namespace vellum {

std::string debug_string(const DiskPtr& ptr) {
  if (ptr.is_inline()) return fmt::format("Inline({})", ptr.offset);
  return fmt::format("Blob({}, {})", ptr.offset, ptr.blob_lsn);
}

}  // namespace vellum
