// Positioned reads and writes of a whole buffer, the way the log reaches the
// data file.
//
// Each call carries its own offset and leaves no shared file position behind,
// so any number of threads may read and write one file at once. A read or
// write cut short by a signal (Interrupted) is retried; any other failure is
// returned as it came.
//
// Thread-safety: free functions; safe on one File from many threads.
#pragma once

#include <cstdint>
#include <span>

#include "vellum/fs/fs.hpp"

namespace vellum::parallel_io {

// Writes all of `data` at `offset`. A write that moves 0 bytes fails with
// WriteZero "failed to write whole buffer".
fs::IoResult<void> pwrite_all(fs::File& file, Bytes data, uint64_t offset);

// Fills all of `buf` from `offset`. Reaching the end of the file first fails
// with UnexpectedEof "failed to fill whole buffer".
fs::IoResult<void> pread_exact(fs::File& file, std::span<uint8_t> buf, uint64_t offset);

// Reads from `offset` until `buf` is full or the file ends; returns the number
// of bytes read.
fs::IoResult<size_t> pread(fs::File& file, std::span<uint8_t> buf, uint64_t offset);

}  // namespace vellum::parallel_io
