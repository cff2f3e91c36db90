// Salvage: a fresh store built from whatever a damaged store folder still
// holds, for when the folder no longer opens.
//
// Opening a store is all or nothing: recovery refuses a folder whose log it
// cannot place as a prefix of the writes, and rightly so. Salvage is the way
// back for the person who owns that folder: it keeps, for every key, the
// newest version whose record is still intact (checksummed), and leaves out
// the rest, saying what it left out and why.
//
// Sources: every segment of the data file is read on its own, message by
// message in log order (a damaged message whose length still fits is stepped
// over, so one flipped byte loses one record, not the rest of its segment),
// with the blob files its blob messages name. Snapshots hold no contents,
// only where page states lie in the log, so the log and the blobs carry
// everything salvage can find.
//
// Versions: every intact leaf state and Set or Del link is a fact about
// keys at its Lsn. A whole leaf says its keys hold their values and every
// other key of its range is absent; a link says one key was set or removed.
// A key's newest fact wins; when that fact is a removal the key stays
// removed. Two kinds of facts are left out because they may not hold:
//   - a leaf state whose page is freed by its very next state (the right
//     half of a split whose other half lost its race, or a node merged
//     away: the surviving node carries its keys);
//   - a link whose key cannot be placed: links store keys without the
//     prefix their node shares, so a link is read only against the page's
//     newest intact whole state before it, and only when no damaged or
//     unreadable part of the log lies between the two (where a segment is
//     missing between them, because cleaning freed it, the link is read only
//     when it belongs to the page's last state).
// A key of a blob node whose blob file is missing or damaged falls back to
// its newest older intact version.
//
// The damaged folder is only ever read: files are opened read-only, nothing
// is locked (a stale lock file or a store another process holds open makes
// no difference), and nothing in it is created, changed or removed. The
// fresh store is made at `to`, which must not exist or be an empty folder,
// with the default settings, and is flushed and closed before salvage
// returns.
//
// Input is untrusted: every length is checked against the segment it lies
// in before anything is read or allocated, so a damaged file never makes
// salvage allocate more than a segment and one blob file at a time, loop or
// stop the process.
//
// Log target: vellum::salvage.
//
// Thread-safety: a free function; run at most one salvage into one target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/fs/fs.hpp"

namespace vellum {

struct SalvageReport {
  uint64_t keys_kept = 0;      // keys written to the fresh store
  uint64_t keys_removed = 0;   // keys whose newest intact version is a removal
  uint64_t segments_read = 0;  // segments whose messages were read
  uint64_t segments_skipped = 0;
  uint64_t records_read = 0;     // intact messages that carry a page state or link
  uint64_t records_skipped = 0;  // damaged messages, unreadable tails, states not used
  uint64_t blobs_missing = 0;
  uint64_t blobs_damaged = 0;
  // One line per skipped part, the first kMaxReasons of them.
  std::vector<std::string> reasons;
  uint64_t reasons_left_out = 0;

  static constexpr size_t kMaxReasons = 100;

  // Whether anything at all was left out.
  bool lossless() const;
  // The counts on one line, e.g. "kept 120 keys (3 removed); read 4
  // segments and 900 records; skipped 1 segment, 2 records; blob files: 0
  // missing, 1 damaged".
  std::string summary() const;
  // The summary and then each reason on its own line.
  std::string text() const;
};

// Reads the store folder `from` and writes what it salvages into a fresh
// store at `to`. Errors: `to` in the way (Unsupported), no data file in
// `from` or an input/output failure (Io). Damage in `from` is never an
// error: it is skipped and reported.
// Every file access goes through `fs`.
StoreResult<SalvageReport> salvage(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::shared_ptr<fs::Fs> fs = fs::posix());

}  // namespace vellum
