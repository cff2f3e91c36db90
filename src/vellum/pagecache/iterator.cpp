/*
 * Rebuilds the readable part of the segmented log at start-up and walks its messages.
 * recovery_iter_from drives the steps in a fixed order: scan_segment_headers sorts the slots by
 * Lsn, clean_tail_tears drains a throwaway LogIter to learn where the tail stops, and a second
 * LogIter is built with that stop as its max_lsn. Both iterators share one scheme: next decodes at
 * cur_lsn_ from the segment held in memory, and load_next_segment replaces that segment once the
 * cursor leaves its message area. The end of the log is an empty result, while a failed read comes
 * back as an error, so callers can tell the two apart.
 */
#include "vellum/pagecache/iterator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "vellum/debug_text.hpp"
#include "vellum/invariant.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/pagecache/log_read.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::iterator";

// Wraps an IoError as a failed StoreResult, so the callers below can return it directly whatever
// value type they have.
auto io(IoError e) { return store_err(StoreError::io(std::move(e))); }
IoError fill_error() { return IoError::custom(IoError::Kind::UnexpectedEof, "failed to fill buffer"); }

// The segment number the first message of the slot at `segment_lid` carries
// when it reads whole (its length fits, its checksum matches); nothing
// otherwise. Only its own bytes are read: a blob message names its segment
// as well as any other.
StoreResult<std::optional<SegmentNumber>> first_message_segment(const RunningConfig& config, LogOffset segment_lid) {
  const uint64_t segment_size = config->segment_size;
  const LogOffset lid = segment_lid + SEG_HEADER_LEN;
  // The window starts zeroed and the count read is not checked, so near the end of the file the
  // missing bytes simply parse as zeros. Only a failed read is an error here.
  std::array<uint8_t, 2 * MAX_MSG_HEADER_LEN> window{};
  if (auto read = parallel_io::pread(*config.file, window, lid); !read) {
    return store_err(StoreError::io(std::move(read).error()));
  }
  Bytes in(window);
  auto header = MessageHeader::deserialize(in);
  const std::optional<SegmentNumber> none;
  if (!header || header->kind == MessageKind::Corrupted) return none;
  // Bounds the number so that multiplying it by segment_size, as scan_segment_header does, stays
  // within a signed Lsn.
  if (header->segment_number > static_cast<uint64_t>(INT64_MAX) / segment_size) return none;
  // deserialize consumes its input, so the header's variable length is what has gone from `in`.
  const uint64_t header_len = window.size() - in.size();
  // Checked before the body is allocated: a garbage length can neither ask for more than a segment
  // of memory nor reach into the next slot.
  if (header->len > segment_size - SEG_HEADER_LEN - header_len) return none;
  std::vector<uint8_t> body(header->len);
  if (auto read = parallel_io::pread(*config.file, body, lid + header_len); !read) {
    return store_err(StoreError::io(std::move(read).error()));
  } else if (*read != body.size()) {
    return none;
  }
  // The checksum covers the header bytes as they lie in the file followed by the body, hence the
  // raw window rather than the parsed header.
  if (calculate_message_crc32(Bytes(window).first(header_len), body) != header->crc32) return none;
  return std::optional{header->segment_number};
}

}  // namespace

std::string debug_string(const SegmentOrdering& ordering) {
  std::string text = "{";
  for (const auto& [lsn, offset] : ordering) {
    // A size above 1 means an entry already follows the opening brace, so the separator goes
    // between entries only.
    if (text.size() > 1) text += ", ";
    text += fmt::format("{}: {}", lsn, offset);
  }
  return text + "}";
}

// ---- LogIter

LogIter::LogIter(RunningConfig config, SegmentOrdering segments, std::optional<Lsn> max_lsn,
                 std::optional<Lsn> first_lsn)
    : config_(std::move(config)), max_lsn_(max_lsn), segments_(std::move(segments)), expected_lsn_(first_lsn) {}

StoreResult<bool> LogIter::load_next_segment() {
  const uint64_t segment_size = config_->segment_size;
  const auto size = static_cast<Lsn>(segment_size);
  // Logs the reason and gives false, the quiet end of the log. Failures to read go through
  // store_err instead and reach the caller of next.
  const auto end = [](std::string_view why) {
    MQ_DEBUG(kTarget, "unable to load new segment: {}", why);
    return false;
  };

  if (segments_.empty()) return end("no segments remaining to iterate over");
  // Only looked at here. The entry is erased after the load succeeds, so a segment that ends the
  // walk at one of the checks below is still listed by segments().
  const auto [lsn, offset] = *segments_.begin();
  if (max_lsn_ && *max_lsn_ < lsn) return end("next segment is above our configured max_lsn");
  // A segment that ends before the cursor would move the walk backwards. With segments of 4096
  // bytes and the cursor at 9000, a segment at 4096 ends at 8192 and trips this check.
  VELLUM_CHECK(lsn + size >= cur_lsn_.value_or(0),
               "caller is responsible for providing segments that contain the initial cur_lsn value or higher");
  MQ_TRACE(kTarget, "LogIter::read_segment lsn: {} cur_lsn: {}", lsn, optional_text(cur_lsn_));

  auto header = recovery::read_segment_header(*config_.file, offset);
  if (!header) {
    MQ_DEBUG(kTarget, "unable to load new segment: {}", header.error().debug_string());
    return store_err(std::move(header).error());
  }
  if (offset % segment_size != 0) {
    MQ_DEBUG(kTarget, "segment offset not divisible by segment length");
    return end("Corruption { at: None, bt: () }");
  }
  if (header->lsn % size != 0) {
    MQ_DEBUG(kTarget, "expected a segment header lsn that is divisible by the segment_size ({}) instead it was {}",
             segment_size, header->lsn);
    return end("Corruption { at: None, bt: () }");
  }
  // The ordering was built from an earlier read of the headers; a slot that now names another
  // segment must not be replayed under the old Lsn.
  if (header->lsn != lsn) {
    MQ_DEBUG(kTarget, "segment header lsn ({}) != expected lsn ({})", header->lsn, lsn);
    return end("encountered torn segment");
  }
  MQ_TRACE(kTarget, "read segment header {}", debug_string(*header));

  // The last segment's memory is reused. Bytes past the file's end are
  // zeroed and read as a corrupted message.
  std::vector<uint8_t> bytes = std::move(spare_);
  bytes.resize(segment_size);
  auto read = parallel_io::pread(*config_.file, bytes, offset);
  if (!read) {
    MQ_DEBUG(kTarget, "unable to load new segment: {}", read.error().debug_string());
    return store_err(StoreError::io(std::move(read).error()));
  }
  // The buffer may still hold the previous segment's bytes, so a short read has to overwrite the
  // rest explicitly.
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(*read), bytes.end(), uint8_t{0});
  MQ_TRACE(kTarget, "setting stored segment buffer length to {} after read", *read);

  // A gap is recorded, not refused. With 4096-byte segments, after the one at 4096 the next
  // expected is 8192; loading 12288 instead sets the flag. Without a first_lsn the first load has
  // nothing to compare with.
  if (expected_lsn_ && lsn != *expected_lsn_) {
    MQ_DEBUG(kTarget, "expected the segment at lsn {}, going on with the one at {}", *expected_lsn_, lsn);
    skipped_segment_ = true;
  }
  expected_lsn_ = lsn + size;
  // The cursor starts just after the segment header, the first position where next accepts a
  // message.
  cur_lsn_ = lsn + static_cast<Lsn>(SEG_HEADER_LEN);
  segment_base_ = SegmentBase{std::move(bytes), offset};
  segments_.erase(lsn);
  return true;
}

// Does nothing when no segment is held, so next can call it before the first load. The cursor is
// left alone: if no further segment loads, it still marks the end of what was consumed.
void LogIter::release_segment() {
  if (segment_base_) spare_ = std::move(segment_base_->bytes);
  segment_base_.reset();
}

// Each pass either decodes one message at the cursor or swaps segments. Messages that carry
// nothing for the replay move the cursor and loop; the others are returned with the cursor already
// past them.
StoreResult<std::optional<LogEntry>> LogIter::next() {
  const auto size = static_cast<Lsn>(config_->segment_size);
  for (;;) {
    const Lsn c = cur_lsn_.value_or(0);
    VELLUM_CHECK(c >= 0, "cur_lsn should never be negative");
    const Lsn start = c - c % size;
    // True inside a segment header or too close to the segment's end for a full-size message
    // header. It covers the first call, where the cursor counts as 0, and a message that fills its
    // segment: with 4096-byte segments, a cursor of 4096 lies in the next segment's header and
    // forces a load.
    const bool outside_messages =
        c < start + static_cast<Lsn>(SEG_HEADER_LEN) || c > start + size - static_cast<Lsn>(MAX_MSG_HEADER_LEN);
    if (outside_messages) release_segment();
    if (!segment_base_) {
      MQ_TRY(const bool loaded, load_next_segment());
      if (!loaded) return std::nullopt;
      // Starts over because the load moved the cursor, and `c` and `start` were computed from the
      // old one.
      continue;
    }

    // A message starting exactly at max_lsn is still returned; the first one starting after it
    // ends the walk.
    if (max_lsn_ && *max_lsn_ < c) {
      MQ_DEBUG(kTarget, "hit max_lsn {} in iterator, stopping", *max_lsn_);
      return std::nullopt;
    }
    // Lsn and file offset agree only within a segment. With 4096-byte segments, Lsn 4196 in a
    // segment stored at offset 8192 is 100 bytes in, so it is read at 8292 and must carry segment
    // number 1.
    const LogOffset lid = segment_base_->offset + static_cast<LogOffset>(c % size);
    auto read = recovery::read_message(segment_base_->bytes, segment_base_->offset, config_.inner, lid,
                                       static_cast<SegmentNumber>(c / size), false);
    if (!read) {
      MQ_DEBUG(kTarget, "failed to read log message at lid {} with expected lsn {} during iteration: {}", lid, c,
               read.error().debug_string());
      return store_err(std::move(read).error());
    }

    if (auto* inline_read = std::get_if<log_read::Inline>(&*read)) {
      MQ_TRACE(kTarget, "read inline flush with header {} in LogIter::next", debug_string(inline_read->header));
      cur_lsn_ = c + inline_read->len;
      return LogEntry{log_kind_of(inline_read->header.kind), inline_read->header.pid, c, DiskPtr::inline_at(lid),
                      inline_read->len};
    }
    if (auto* blob = std::get_if<log_read::Blob>(&*read)) {
      MQ_TRACE(kTarget, "read blob flush in LogIter::next");
      cur_lsn_ = c + blob->len;
      return LogEntry{log_kind_of(blob->header.kind), blob->header.pid, c, DiskPtr::blob_at(lid, blob->blob_lsn),
                      blob->len};
    }
    // A canceled message takes up log space but changes no page, so it is stepped over without
    // being yielded.
    if (auto* canceled = std::get_if<log_read::Canceled>(&*read)) {
      MQ_TRACE(kTarget, "read zeroed in LogIter::next");
      cur_lsn_ = c + canceled->len;
      continue;
    }
    if (std::holds_alternative<log_read::Cap>(*read)) {
      // The rest of the segment is padding.
      MQ_TRACE(kTarget, "read cap in LogIter::next");
      // Dropping the segment is what makes the next pass load another. The cursor stays at the cap
      // until that load succeeds.
      release_segment();
      continue;
    }
    if (std::holds_alternative<log_read::Corrupted>(*read)) {
      // Nothing after a hole is taken: what was read is a prefix of the log.
      MQ_TRACE(kTarget, "read corrupted msg in LogIter::next as lid {} lsn {}", lid, c);
      return std::nullopt;
    }
    if (auto* dangling = std::get_if<log_read::DanglingBlob>(&*read)) {
      MQ_DEBUG(kTarget, "encountered dangling blob pointer at lsn {} ptr {}", c,
               debug_string(DiskPtr::blob_at(lid, dangling->blob_lsn)));
      cur_lsn_ = c + dangling->len;
      return LogEntry{log_kind_of(dangling->header.kind), dangling->header.pid, c,
                      DiskPtr::blob_at(lid, dangling->blob_lsn), dangling->len};
    }
    // The one alternative left. A manifest names an Lsn the log must reach for its batch to count:
    // with max_lsn 500, a manifest at 300 naming 620 stops the replay with the cursor still at
    // 300, so no message of the batch after it is yielded.
    const auto& manifest = std::get<log_read::BatchManifest>(*read);
    if (max_lsn_ && manifest.lsn > *max_lsn_) {
      MQ_DEBUG(kTarget,
               "cutting recovery short due to torn batch. required stable lsn: {} actual max possible lsn: {}",
               manifest.lsn, *max_lsn_);
      return std::nullopt;
    }
    cur_lsn_ = c + manifest.len;
  }
}

// ---- start-up

namespace recovery {

StoreResult<LogRead> read_message(Bytes segment, LogOffset segment_lid, const StoreConfig& config, LogOffset lid,
                                  SegmentNumber expected, bool keep_body) {
  // Runs first, since the decoding below relies on a position where a message may start.
  log_read::check_position(config->segment_size, lid);
  if (lid < segment_lid || lid - segment_lid >= segment.size()) return io(fill_error());
  const Bytes from_lid = segment.subspan(lid - segment_lid);
  // The window has a fixed size, so near the end of the segment it is only partly copied and the
  // rest stays zero.
  log_read::Window window{};
  std::copy_n(from_lid.begin(), std::min(from_lid.size(), log_read::kWindow), window.begin());
  return log_read::decode(config, lid, expected, window,
                          [&](uint64_t header_len, uint64_t len) -> StoreResult<Bytes> {
                            // A body running past the bytes in memory is reported as
                            // UnexpectedEof, like a short file read, rather than read out of
                            // bounds.
                            if (header_len + len > from_lid.size()) return io(fill_error());
                            return from_lid.subspan(header_len, len);
                          },
                          keep_body);
}

StoreResult<SegmentHeader> read_segment_header(fs::File& file, LogOffset lid) {
  MQ_TRACE(kTarget, "reading segment header at {}", lid);
  std::array<uint8_t, SEG_HEADER_LEN> bytes{};
  if (auto r = parallel_io::pread_exact(file, bytes, lid); !r) return io(std::move(r).error());
  const SegmentHeader header = SegmentHeader::decode(bytes);
  if (!header.ok) {
    // The checksum is stored little-endian in the first four bytes and complemented, and covers
    // the bytes after them. This is worked out for the log line alone; the caller gets the header
    // with ok false.
    const uint32_t stored =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    MQ_DEBUG(kTarget, "segment with lsn {} had computed crc {}, but stored crc {}", header.lsn,
             crc32(Bytes(bytes).subspan(4)), ~stored);
  }
  VELLUM_CHECK(lid <= static_cast<LogOffset>(INT64_MAX), "segment offset beyond the signed range");
  if (header.lsn < static_cast<Lsn>(lid)) {
    MQ_DEBUG(kTarget, "segment had lsn {} but we expected something greater, as the base lid is {}", header.lsn, lid);
  }
  return header;
}

StoreResult<ScannedSlot> scan_segment_header(const RunningConfig& config, uint64_t index, Lsn min_lsn) {
  const uint64_t segment_size = config->segment_size;
  const LogOffset offset = index * segment_size;
  std::array<uint8_t, SEG_HEADER_LEN> bytes{};
  if (auto read = parallel_io::pread_exact(*config.file, bytes, offset); !read) {
    return store_err(StoreError::io(std::move(read).error()));
  }
  const SegmentHeader header = SegmentHeader::decode(bytes);
  MQ_TRACE(kTarget, "SA scanned header at lid {} during startup: {}", offset, debug_string(header));
  ScannedSlot slot{.kind = ScannedSlot::Kind::Ignored, .offset = offset, .header = header, .named_lsn = {}};
  if (header.ok) {
    // No segment the store writes starts at the largest Lsn; a header that
    // claims it is as unusable as one that fails its checksum.
    if (header.lsn >= min_lsn && header.lsn != INT64_MAX) {
      slot.kind = ScannedSlot::Kind::Segment;
    } else {
      MQ_TRACE(kTarget, "not using segment at lid {}, ok: {} lsn: {} min lsn: {}", offset, header.ok, header.lsn,
               min_lsn);
    }
    return slot;
  }

  // Unused slots are all zeros; the store never leaves a header half
  // written (a 20-byte write within one sector), so any other header that
  // fails its checksum is damage.
  MQ_TRY(const auto named, first_message_segment(config, offset));
  // The message is tried before the zero test, so a zeroed header in front of a readable message
  // counts as damage, not as an unused slot. Segment number 3 with 4096-byte segments gives Lsn
  // 12288.
  if (named) {
    slot.kind = ScannedSlot::Kind::Damaged;
    slot.named_lsn = static_cast<Lsn>(*named * segment_size);
    MQ_WARN(kTarget, "the header of the segment at lsn {} (file offset {}) is damaged", *slot.named_lsn, offset);
  } else if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) {
    slot.kind = ScannedSlot::Kind::Damaged;
    MQ_ERROR(kTarget, "the segment header at file offset {} is damaged, and so is the first message after it",
             offset);
  }
  return slot;
}

StoreResult<ScannedHeaders> scan_segment_headers(const RunningConfig& config, Lsn min_lsn, threadpool::Pool& pool) {
  const uint64_t segment_size = config->segment_size;
  auto len = config.file->size();
  if (!len) return store_err(StoreError::io(std::move(len).error()));
  // With 4096-byte segments and a 20-byte header, a file of 10000 bytes has 3 slots (1808 bytes
  // remain) and one of 8200 has 2 (8 remain). Each counted slot thus has a whole header to read.
  const uint64_t slots = *len / segment_size + (*len % segment_size >= SEG_HEADER_LEN ? 1 : 0);
  MQ_TRACE(kTarget, "file len: {} segment len {} segments: {}", *len, segment_size, slots);

  // One job per run of slots: a header read from the page cache takes about
  // a microsecond, far less than handing a job to another thread, while
  // reads from the disk still overlap. The jobs borrow the settings: every
  // one is waited for below, even after an error, so none outlives this
  // call or keeps the data file open.
  constexpr uint64_t kSlotsPerJob = 32;
  using Run = std::vector<ScannedSlot>;
  std::vector<OneShot<StoreResult<Run>>> shots;
  shots.reserve(slots / kSlotsPerJob + 1);
  std::optional<StoreError> failure;
  // 70 slots make three jobs: 0 to 31, 32 to 63 and 64 to 69.
  for (uint64_t first = 0; first < slots; first += kSlotsPerJob) {
    const uint64_t last = std::min(slots, first + kSlotsPerJob);
    auto shot = pool.spawn([cfg = &config, first, last, min_lsn]() -> StoreResult<Run> {
      Run run;
      run.reserve(last - first);
      for (uint64_t index = first; index < last; ++index) {
        MQ_TRY(ScannedSlot slot, scan_segment_header(*cfg, index, min_lsn));
        run.push_back(slot);
      }
      return run;
    });
    if (!shot) {
      failure = std::move(shot).error();
      // Stops spawning but does not return: the jobs already started still use `config` and have
      // to be waited for first.
      break;
    }
    shots.push_back(std::move(shot).value());
  }

  std::vector<ScannedSlot> scanned_slots;
  scanned_slots.reserve(slots);
  // Waiting in spawn order keeps the results in slot order, whichever job finishes first; the
  // `slots` list is indexed by that order. The first failure is kept and the remaining jobs are
  // still waited for.
  for (auto& shot : shots) {
    auto result = std::move(shot).wait();
    VELLUM_CHECK(result.has_value(), "thread pool should not crash");
    if (!*result) {
      if (!failure) failure = std::move(*result).error();
      continue;
    }
    scanned_slots.insert(scanned_slots.end(), (*result)->begin(), (*result)->end());
  }
  if (failure) return store_err(std::move(*failure));

  ScannedHeaders scanned{.ordering = {}, .max_header_stable_lsn = min_lsn, .damaged_from = {}, .slots = {}};
  scanned.slots.reserve(scanned_slots.size());
  for (const ScannedSlot& slot : scanned_slots) {
    std::optional<Lsn> holds = slot.named_lsn;
    // A header that checks out decides what the slot holds, even when it lies below min_lsn and
    // was ignored for the ordering.
    if (slot.header.ok && slot.header.lsn != INT64_MAX) holds = slot.header.lsn;
    scanned.slots.push_back(holds);
    if (slot.kind == ScannedSlot::Kind::Damaged) {
      // A damaged slot that cannot be placed may hold any part of the log:
      // going on around it could keep later writes without earlier ones.
      if (!slot.named_lsn) return store_err(StoreError::corruption(DiskPtr::inline_at(slot.offset)));
      // Damage below the minimum does not shorten the log, because the replay starts after it.
      if (*slot.named_lsn >= min_lsn) {
        scanned.damaged_from = std::min(scanned.damaged_from.value_or(INT64_MAX), *slot.named_lsn);
      }
      continue;
    }
    if (slot.kind != ScannedSlot::Kind::Segment) continue;
    const SegmentHeader& header = slot.header;
    scanned.max_header_stable_lsn = std::max(scanned.max_header_stable_lsn, header.max_stable_lsn);
    const auto [it, inserted] = scanned.ordering.emplace(header.lsn, slot.offset);
    if (!inserted) {
      // The replay zeroes every segment it does not reach, so the store's
      // own writes never leave two live headers with one Lsn.
      MQ_ERROR(kTarget,
               "duplicate segment LSN {} detected at both {} and {}, one should have been zeroed out during recovery",
               header.lsn, it->second, slot.offset);
      return store_err(StoreError::corruption(DiskPtr::inline_at(slot.offset)));
    }
  }
  MQ_DEBUG(kTarget, "ordering before clearing tears: {}, max_header_stable_lsn: {}, damaged from: {}",
           debug_string(scanned.ordering), scanned.max_header_stable_lsn, optional_text(scanned.damaged_from));
  return scanned;
}

StoreResult<Lsn> clean_tail_tears(const RunningConfig& config, Lsn max_header_stable_lsn,
                                  const SegmentOrdering& ordering) {
  const auto size = static_cast<Lsn>(config->segment_size);
  // Clamped at 0 so that a negative position starts the run at the first segment.
  const Lsn lowest = std::max<Lsn>(0, config.inner.normalize(max_header_stable_lsn));

  SegmentOrdering tail;
  std::optional<Lsn> missing;
  Lsn expected = lowest;
  for (auto it = ordering.lower_bound(lowest); it != ordering.end(); ++it) {
    // The run must have no gap. From 8192 with 4096-byte segments, an ordering of 8192, 12288 and
    // 20480 keeps the first two and records 16384 as missing.
    if (it->first != expected) {
      MQ_DEBUG(kTarget, "failed to find expected segment at lsn {}, tear detected", expected);
      missing = expected;
      break;
    }
    tail.emplace(*it);
    expected += size;
  }
  MQ_DEBUG(kTarget,
           "in clean_tail_tears, found missing item in tail: {} and we'll scan segments {} above lowest lsn {}",
           optional_text(missing), debug_string(tail), lowest);

  LogIter walk(config, std::move(tail), missing);
  // The entries are thrown away; the walk is run for the cursor it leaves behind. An error aborts
  // here, so an unreadable segment is not taken for a tear.
  for (;;) {
    MQ_TRY(const auto entry, walk.next());
    if (!entry) break;
  }
  // The cursor is the first byte not consumed, so the tear is the byte before it: a walk stopping
  // at 12500 gives 12499. If the first message of a segment at 8192 is corrupted, the cursor is
  // 8212 and the tear 8211.
  const Lsn tear = walk.cur_lsn() ? *walk.cur_lsn() - 1 : -1;
  MQ_DEBUG(kTarget, "filtering out segments after detected tear at (lsn, lid) {}", tear);
  return tear;
}

StoreResult<Replay> recovery_iter_from(const RunningConfig& config, Lsn stable_lsn, threadpool::Pool& pool) {
  const Lsn min_lsn = config.inner.normalize(stable_lsn);
  MQ_TRY(auto scanned, scan_segment_headers(config, min_lsn, pool));
  MQ_TRY(Lsn end, clean_tail_tears(config, scanned.max_header_stable_lsn, scanned.ordering));
  // One byte before the damaged segment, so no message from it or from a later segment passes the
  // max_lsn checks: damage at 12288 gives an end of 12287.
  if (scanned.damaged_from) end = std::min(end, *scanned.damaged_from - 1);
  MQ_TRACE(kTarget, "generated iterator over segments {} with lsn >= {}", debug_string(scanned.ordering), min_lsn);
  SegmentOrdering segments(scanned.ordering.lower_bound(min_lsn), scanned.ordering.end());
  // Passing min_lsn as the expected start makes a missing first segment show up in
  // skipped_segment(). An end of -1 lies below a segment at Lsn 0 or later, so such a replay
  // yields nothing.
  return Replay{.iter = LogIter(config, std::move(segments), end, min_lsn),
                .max_header_stable_lsn = scanned.max_header_stable_lsn,
                .slots = std::move(scanned.slots)};
}

}  // namespace recovery

}  // namespace vellum
