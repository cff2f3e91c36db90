// Blob files: items too large to travel inside the log.
//
// A message over the blob threshold carries only the 8-byte Lsn of its blob;
// the item itself is the file blobs/<lsn> (signed decimal) in the store
// folder:
//
//   crc32 (4, LE, not inverted) | kind byte of the naming message | item
//
// There is no length field: the item runs to the end of the file. The CRC-32
// covers the kind byte and the item.
//
// Durability: write_blob syncs the new file and then the blobs folder, so
// that the file's bytes and its name are on stable storage before the
// message that points at it can become durable (the log's own sync covers
// only the data file). A durable blob message therefore never points at a
// missing or torn blob.
//
// Blobs are never rewritten or appended to. One belongs to exactly one log
// message, and blobs of messages that never became durable are removed at
// start-up (gc_blobs) before their Lsns can be given out again, so names
// never collide; write_blob refuses to replace an existing file.
//
// Log target: vellum::pagecache::blob_io.
//
// Thread-safety: free functions; blobs of different Lsns may be written,
// read and removed from any threads at once.
#pragma once

#include <utility>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/message.hpp"

namespace vellum::blob_io {

// Creates the blob file for `lsn` holding `kind` and the encoded `item`, and
// syncs it and its folder. Fails with the file system's Io error, for
// example AlreadyExists when the file is there; a file cut short by a failed
// write stays on disk.
StoreResult<void> write_blob(const StoreConfig& config, MessageKind kind, Lsn lsn, Bytes item);

// The kind byte (an unknown value reads as Corrupted) and the item of the
// blob for `lsn`. A missing or short file is an Io error (NotFound,
// UnexpectedEof); a checksum mismatch is Corruption at Blob(0, lsn).
StoreResult<std::pair<MessageKind, std::vector<uint8_t>>> read_blob(const StoreConfig& config, Lsn lsn);

// Deletes the blob for `lsn`; a failure is logged and dropped.
void remove_blob(const StoreConfig& config, Lsn lsn);

// At start-up: deletes every blob whose Lsn is at or above `stable_lsn`,
// whose messages cannot be durable. Names that are not numbers are kept with
// a warning. Stops at the first failed deletion.
StoreResult<void> gc_blobs(const StoreConfig& config, Lsn stable_lsn);

}  // namespace vellum::blob_io
