// DiskPtr: where one page fragment is stored, in the log itself or in a blob
// file that a short log message points at.
#pragma once

#include <cstdint>
#include <string>

namespace vellum {

using Lsn = int64_t;          // logical log position
using LogOffset = uint64_t;   // byte offset in the data file

struct DiskPtr {
  enum class Kind : uint8_t { Inline, Blob };

  static DiskPtr inline_at(LogOffset offset) { return {Kind::Inline, offset, 0}; }
  static DiskPtr blob_at(LogOffset offset, Lsn blob) { return {Kind::Blob, offset, blob}; }

  bool is_inline() const { return kind == Kind::Inline; }
  bool is_blob() const { return kind == Kind::Blob; }
  friend bool operator==(const DiskPtr&, const DiskPtr&) = default;

  Kind kind;
  LogOffset offset;
  Lsn blob_lsn;  // meaningful for Kind::Blob only
};

// "Inline(123)" or "Blob(123, 456)": the debug and display text.
std::string debug_string(const DiskPtr& ptr);

}  // namespace vellum
