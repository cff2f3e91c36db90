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
// message and lives as long as some page state refers to it: a blob that a
// replacement made obsolete is deleted once the replacement is durable
// (remove_blobs_later), and at start-up every blob that no recovered page
// state refers to goes (gc_blobs), among them those of messages that never
// became durable, before their Lsns can be given out again. So names never
// collide; write_blob refuses to replace an existing file.
//
// Log target: vellum::pagecache::blob_io.
//
// Thread-safety: free functions; blobs of different Lsns may be written,
// read and removed from any threads at once.
#pragma once

#include <filesystem>
#include <span>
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

// Deletes these blobs once every thread pinned now has unpinned: a reader
// that loaded a page state before it was replaced may still pull its blobs.
// Failures are logged and dropped; start-up collects what is left.
void remove_blobs_later(const StoreConfig& config, std::vector<Lsn> lsns);

struct BlobFile {
  Lsn lsn;
  std::filesystem::path path;
};

// The blob files in the folder, in no particular order. Names that are not
// numbers are left alone with a warning.
StoreResult<std::vector<BlobFile>> list_blobs(const StoreConfig& config);

// At start-up: deletes `garbage`, blob files that no recovered page state
// refers to. Stops at the first failed deletion, which is returned: a stale
// blob left at a position the log gives out again would collide.
StoreResult<void> gc_blobs(const StoreConfig& config, std::span<const BlobFile> garbage);

}  // namespace vellum::blob_io
