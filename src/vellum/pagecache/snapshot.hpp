// Snapshots: checkpoints of where every page lies in the log, and the replay
// that rebuilds one at start-up.
//
// A Snapshot is not a copy of page contents: for each page id it records the
// log fragments of the page's current state (a base and later links), or the
// message that freed it. stable_lsn is the log position up to which it
// reflects the log; the next start replays only from there. Snapshots are
// written while a store opens, at most one per open, and when it closes
// cleanly: then at the end of the log, so that the next open replays
// nothing (pagecache.hpp).
//
// Snapshot file "snap." + stable_lsn as 16 upper-case hex digits (0 when
// absent), little-endian:
//
//   serialized Snapshot (N bytes) | N (8) | CRC-32 of the N bytes (4, plain)
//
// Serialized Snapshot, no count and no padding:
//   stable_lsn      8 bytes: 0 when absent, else the value + 1
//   active_segment  varint: 0 when absent, else the offset + 1
//   pt              one PageState after another, page 0 first:
//     Present  1 byte frags + 1 (1..255) | base fragment | each frag
//     Free     1 byte 0 | lsn (8) | pointer
//   fragment  lsn (8) | pointer | size (varint)
//   pointer   kind (1: 0 Inline, 1 Blob) | offset (varint) | blob lsn (8, Blob only)
//   required_len, last and optional: 0 | 8 zero bytes | FF | 01 | length (varint)
//
// The required length comes after the page states in the shape of a Free
// state whose pointer kind is FF, which no state has: a reader that knows
// it takes it by that mark, and one that does not refuses the snapshot as
// undecodable instead of taking it for a page. A snapshot without it (as
// every store wrote before it existed) reads as before. After the mark
// comes a version byte; only 01 is known.
//
// A snapshot is written to the name + ".generating", synced, renamed into
// place, and the folder synced; then older snapshots are removed. A crash at
// any point leaves the previous snapshot or the new one, whole.
//
// The recovery point: where the replay stopped. The log goes on inside the
// segment that holds it only when the replay read that segment, so its
// header is known good; when the snapshot's own segment did not load (its
// header is damaged), the log goes on at the next segment instead.
//
// Start-up (read_or_advance) changes the disk in this order, and only after
// the whole replay has been read: the rest of the segment holding the
// recovery point is zeroed (unless it reads as zeros already), the new
// snapshot is written (unless the replay found nothing past the newest),
// older ones are removed, the segments the replay did not reach are zeroed,
// and every blob file that no recovered page state points at is removed
// (replaced, freed, or written for a message that did not survive). Any error while reading
// fails the start before any of that, with the folder as it was.
//
// The result is a prefix of the log, or Corruption. A replay that stops at
// damage below the segments its headers record as durable may have lost,
// with the damage, what later states of some pages hang on: where it
// skipped a segment that cleaning freed, or left a state in a slot another
// segment has taken since, no prefix is left, and the start fails.
//
// A cut data file is told from one the store cut itself by the required
// length. A snapshot written at a start or a close records the end of the
// furthest log fragment its page states rest on. While the store runs, the
// log raises it (the same snapshot written again with the new length, see
// iobuf.hpp) before it writes past it, and the file is not cut at all
// (segment.hpp). So the whole log since the snapshot lies below the
// required length of the newest snapshot on disk, and a data file shorter
// than that was cut by something else: whatever the lost part held, the log
// no longer says, and the start fails with Corruption rather than go on
// with states that no prefix of the log leaves (a segment cleaned away and
// one lost look alike to the log). Likewise every page state the start
// recovers must lie whole inside the data file.
//
// Data read from disk never stops the process: an unreadable snapshot, a
// replay that contradicts itself, a page id that neither the snapshot nor
// the log gives a state below a higher one, or a blob file missing that a
// recovered page state points at, are Corruption errors.
//
// Log target: vellum::pagecache::snapshot.
//
// Thread-safety: plain values and functions of the opening thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/disk_pointer.hpp"
#include "vellum/pagecache/iterator.hpp"
#include "vellum/serialization.hpp"
#include "vellum/threadpool.hpp"

namespace vellum {

// One message of a page in the log: its Lsn, where it lies, and the log
// bytes it takes (for a blob, those of the short log message).
struct Fragment {
  Lsn lsn;
  DiskPtr pointer;
  uint64_t size;

  friend bool operator==(const Fragment&, const Fragment&) = default;
};

struct PageState {
  // A whole state (node, META or counter) and the links after it, oldest
  // first, in strictly increasing Lsn order.
  struct Present {
    Fragment base;
    std::vector<Fragment> frags;
    friend bool operator==(const Present&, const Present&) = default;
  };
  // Freed by the message at `lsn`.
  struct Free {
    Lsn lsn;
    DiskPtr pointer;
    friend bool operator==(const Free&, const Free&) = default;
  };
  // No replayed message gave the id a state; never written.
  struct Uninitialized {
    friend bool operator==(const Uninitialized&, const Uninitialized&) = default;
  };

  // The encoding's one-byte tag holds frags + 1.
  static constexpr size_t kMaxFrags = 254;

  std::variant<Uninitialized, Present, Free> state;

  bool is_present() const { return std::holds_alternative<Present>(state); }
  bool is_free() const { return std::holds_alternative<Free>(state); }
  bool is_uninitialized() const { return std::holds_alternative<Uninitialized>(state); }

  uint64_t serialized_size() const;
  // An Uninitialized entry, or one with more than kMaxFrags frags, stops the
  // process: the replay never lets one through.
  void serialize_into(MutBytes& out) const;
  static StoreResult<PageState> deserialize(Bytes& in);

  friend bool operator==(const PageState&, const PageState&) = default;
};

struct Snapshot {
  std::optional<Lsn> stable_lsn;
  // The start of the segment holding stable_lsn when the log is to go on
  // inside it; absent when it starts a fresh segment.
  std::optional<LogOffset> active_segment;
  std::vector<PageState> pt;  // indexed by page id
  // The data file is at least this long (see above); absent in a snapshot
  // written before stores recorded it.
  std::optional<uint64_t> required_len;

  uint64_t serialized_size() const;
  std::vector<uint8_t> serialize() const;
  // Corruption when the bytes run out inside an entry, a pointer kind is
  // neither 0 nor 1, or the required length is of an unknown version or
  // not last.
  static StoreResult<Snapshot> deserialize(Bytes bytes);

  // The end of the furthest log fragment of pt: the length the data file
  // must have for every page state to be read.
  uint64_t fragments_end() const;

  // Where the log continues: inside the active segment at (its offset +
  // stable_lsn's place in it, stable_lsn); at a fresh segment starting at
  // stable_lsn rounded up to a segment boundary (no offset); or, with no
  // stable_lsn, nowhere yet (a fresh log).
  std::pair<std::optional<LogOffset>, std::optional<Lsn>> recovery_coords(uint64_t segment_size) const;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Snapshot { stable_lsn: Some(5), active_segment: None, required_len: None,
// pt: [Present { base: (5, Inline(100), 40), frags: [] }, Free(5, Inline(100))] }
std::string debug_string(const Snapshot& snapshot);
std::string debug_string(const PageState& state);

namespace snapshot {

// "snap." + 16 upper-case hex digits of stable_lsn (0 when absent).
std::string file_name(std::optional<Lsn> stable_lsn);

// The newest snapshot, replayed up to the end of the valid log; written back
// when the replay moved it on. Zeroes the torn tail and removes the blobs
// that no recovered page state points at.
StoreResult<Snapshot> read_or_advance(const RunningConfig& config, threadpool::Pool& pool);

// The newest snapshot file's content; nothing when there is none. A short,
// damaged or undecodable file is Corruption; no older file is tried.
StoreResult<std::optional<Snapshot>> read_snapshot(const StoreConfig& config);

// Applies what the replay yields to `snapshot` and settles the disk (see
// above).
StoreResult<Snapshot> advance_snapshot(recovery::Replay replay, Snapshot snapshot, const RunningConfig& config);

// Writes `snapshot` durably under its name and removes older ones. Its
// required_len is written as it is: the writers set it to fragments_end().
StoreResult<void> write_snapshot(const StoreConfig& config, const Snapshot& snapshot);

}  // namespace snapshot

}  // namespace vellum
