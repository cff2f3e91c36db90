#include "vellum/pagecache/snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/log.hpp"
#include "vellum/debug_text.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/pagecache/pagetable.hpp"
#include "vellum/fs/parallel_io.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::snapshot";

StoreError corruption() { return StoreError::corruption(); }

template <class T>
auto io(fs::IoResult<T> result) {
  return store_err(StoreError::io(std::move(result).error()));
}

void put_u64(uint64_t value, MutBytes& out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  out = out.subspan(8);
}

StoreResult<uint64_t> take_u64(Bytes& in) {
  if (in.size() < 8) return store_err(corruption());
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  in = in.subspan(8);
  return value;
}

StoreResult<uint64_t> take_varint(Bytes& in) {
  auto value = deserialize<uint64_t>(in);
  if (!value) return store_err(corruption());
  return value;
}

// ---- pointers and fragments

uint64_t pointer_size(const DiskPtr& pointer) {
  return 1 + serialized_size(pointer.offset) + (pointer.is_blob() ? 8 : 0);
}

void serialize_pointer(const DiskPtr& pointer, MutBytes& out) {
  out[0] = pointer.is_blob() ? 1 : 0;
  out = out.subspan(1);
  serialize_into(pointer.offset, out);
  if (pointer.is_blob()) put_u64(static_cast<uint64_t>(pointer.blob_lsn), out);
}

StoreResult<DiskPtr> deserialize_pointer(Bytes& in) {
  if (in.empty()) return store_err(corruption());
  const uint8_t kind = in[0];
  if (kind > 1) return store_err(corruption());
  in = in.subspan(1);
  MQ_TRY(const uint64_t offset, take_varint(in));
  if (kind == 0) return DiskPtr::inline_at(offset);
  MQ_TRY(const uint64_t blob, take_u64(in));
  return DiskPtr::blob_at(offset, static_cast<Lsn>(blob));
}

uint64_t fragment_size(const Fragment& fragment) {
  return 8 + pointer_size(fragment.pointer) + serialized_size(fragment.size);
}

void serialize_fragment(const Fragment& fragment, MutBytes& out) {
  put_u64(static_cast<uint64_t>(fragment.lsn), out);
  serialize_pointer(fragment.pointer, out);
  serialize_into(fragment.size, out);
}

StoreResult<Fragment> deserialize_fragment(Bytes& in) {
  MQ_TRY(const uint64_t lsn, take_u64(in));
  MQ_TRY(const DiskPtr pointer, deserialize_pointer(in));
  MQ_TRY(const uint64_t size, take_varint(in));
  return Fragment{static_cast<Lsn>(lsn), pointer, size};
}

std::string debug_string(const Fragment& fragment) {
  return fmt::format("({}, {}, {})", fragment.lsn, debug_string(fragment.pointer), fragment.size);
}

}  // namespace

// ---- PageState

uint64_t PageState::serialized_size() const {
  if (const auto* present = std::get_if<Present>(&state)) {
    uint64_t size = 1 + fragment_size(present->base);
    for (const Fragment& frag : present->frags) size += fragment_size(frag);
    return size;
  }
  if (const auto* free = std::get_if<Free>(&state)) return 9 + pointer_size(free->pointer);
  return 0;
}

void PageState::serialize_into(MutBytes& out) const {
  VELLUM_CHECKF(!is_uninitialized(), "tried to serialize {}", debug_string(*this));
  if (const auto* present = std::get_if<Present>(&state)) {
    VELLUM_CHECKF(present->frags.size() <= kMaxFrags, "a page state with {} frags cannot be serialized",
                  present->frags.size());
    out[0] = static_cast<uint8_t>(present->frags.size() + 1);
    out = out.subspan(1);
    serialize_fragment(present->base, out);
    for (const Fragment& frag : present->frags) serialize_fragment(frag, out);
    return;
  }
  const auto& free = std::get<Free>(state);
  out[0] = 0;
  out = out.subspan(1);
  put_u64(static_cast<uint64_t>(free.lsn), out);
  serialize_pointer(free.pointer, out);
}

StoreResult<PageState> PageState::deserialize(Bytes& in) {
  Bytes rest = in;
  if (rest.empty()) return store_err(corruption());
  const uint8_t tag = rest[0];
  rest = rest.subspan(1);
  PageState page;
  if (tag == 0) {
    MQ_TRY(const uint64_t lsn, take_u64(rest));
    MQ_TRY(const DiskPtr pointer, deserialize_pointer(rest));
    page.state = Free{static_cast<Lsn>(lsn), pointer};
  } else {
    MQ_TRY(Fragment base, deserialize_fragment(rest));
    Present present{base, {}};
    present.frags.reserve(tag - 1);
    for (unsigned i = 1; i < tag; ++i) {
      MQ_TRY(Fragment frag, deserialize_fragment(rest));
      present.frags.push_back(frag);
    }
    page.state = std::move(present);
  }
  in = rest;
  return page;
}

std::string debug_string(const PageState& page) {
  if (const auto* present = std::get_if<PageState::Present>(&page.state)) {
    std::string frags;
    for (const Fragment& frag : present->frags) {
      if (!frags.empty()) frags += ", ";
      frags += debug_string(frag);
    }
    return fmt::format("Present {{ base: {}, frags: [{}] }}", debug_string(present->base), frags);
  }
  if (const auto* free = std::get_if<PageState::Free>(&page.state)) {
    return fmt::format("Free({}, {})", free->lsn, debug_string(free->pointer));
  }
  return "Uninitialized";
}

// ---- Snapshot

namespace {

// The required length's mark: a Free state's tag and Lsn, then a pointer
// kind no state has, then the version of what follows.
constexpr size_t kMarkLen = 11;
constexpr size_t kMarkKindAt = 9;
constexpr uint8_t kMarkKind = 0xFF;
constexpr uint8_t kRequiredLenVersion = 1;

bool at_required_len(Bytes bytes) { return bytes.size() > kMarkKindAt && bytes[0] == 0 && bytes[kMarkKindAt] == kMarkKind; }

}  // namespace

uint64_t Snapshot::serialized_size() const {
  uint64_t size = 8 + vellum::serialized_size(active_segment ? *active_segment + 1 : uint64_t{0});
  for (const PageState& page : pt) size += page.serialized_size();
  if (required_len) size += kMarkLen + vellum::serialized_size(*required_len);
  return size;
}

std::vector<uint8_t> Snapshot::serialize() const {
  std::vector<uint8_t> bytes(serialized_size());
  MutBytes out(bytes);
  uint64_t stable = 0;
  if (stable_lsn) stable = *stable_lsn >= 0 ? static_cast<uint64_t>(*stable_lsn) + 1 : static_cast<uint64_t>(*stable_lsn);
  put_u64(stable, out);
  serialize_into(active_segment ? *active_segment + 1 : uint64_t{0}, out);
  for (const PageState& page : pt) page.serialize_into(out);
  if (required_len) {
    std::fill_n(out.begin(), kMarkLen, uint8_t{0});
    out[kMarkKindAt] = kMarkKind;
    out[kMarkKindAt + 1] = kRequiredLenVersion;
    out = out.subspan(kMarkLen);
    serialize_into(*required_len, out);
  }
  VELLUM_CHECK(out.empty(), "snapshot size computed wrongly");
  return bytes;
}

StoreResult<Snapshot> Snapshot::deserialize(Bytes bytes) {
  Snapshot snapshot;
  MQ_TRY(const uint64_t stable, take_u64(bytes));
  const auto signed_stable = static_cast<int64_t>(stable);
  if (signed_stable > 0) snapshot.stable_lsn = signed_stable - 1;
  if (signed_stable < 0) snapshot.stable_lsn = signed_stable;
  MQ_TRY(const uint64_t active, take_varint(bytes));
  if (active != 0) snapshot.active_segment = active - 1;
  // No state takes fewer than 11 bytes (a Free one): room for every state
  // at once, rather than a list grown and moved again and again.
  snapshot.pt.reserve(bytes.size() / 11);
  while (!bytes.empty()) {
    if (at_required_len(bytes)) {
      if (bytes.size() < kMarkLen || bytes[kMarkKindAt + 1] != kRequiredLenVersion) return store_err(corruption());
      bytes = bytes.subspan(kMarkLen);
      MQ_TRY(const uint64_t len, take_varint(bytes));
      if (!bytes.empty()) return store_err(corruption());
      snapshot.required_len = len;
      break;
    }
    MQ_TRY(PageState page, PageState::deserialize(bytes));
    snapshot.pt.push_back(std::move(page));
  }
  return snapshot;
}

uint64_t Snapshot::fragments_end() const {
  uint64_t end = 0;
  for (const PageState& page : pt) {
    // A freed page's message is read by no one, but it lies in the log all
    // the same: its first byte at least.
    if (const auto* free = std::get_if<PageState::Free>(&page.state)) end = std::max(end, free->pointer.offset + 1);
    if (const auto* present = std::get_if<PageState::Present>(&page.state)) {
      end = std::max(end, present->base.pointer.offset + present->base.size);
      for (const Fragment& frag : present->frags) end = std::max(end, frag.pointer.offset + frag.size);
    }
  }
  return end;
}

std::pair<std::optional<LogOffset>, std::optional<Lsn>> Snapshot::recovery_coords(uint64_t segment_size) const {
  if (!stable_lsn) return {std::nullopt, std::nullopt};
  const auto size = static_cast<Lsn>(segment_size);
  if (active_segment) return {*active_segment + static_cast<LogOffset>(*stable_lsn % size), *stable_lsn};
  const Lsn rest = *stable_lsn % size;
  return {std::nullopt, rest == 0 ? *stable_lsn : *stable_lsn - rest + size};
}

std::string debug_string(const Snapshot& snapshot) {
  std::string pt;
  for (const PageState& page : snapshot.pt) {
    if (!pt.empty()) pt += ", ";
    pt += debug_string(page);
  }
  return fmt::format("Snapshot {{ stable_lsn: {}, active_segment: {}, required_len: {}, pt: [{}] }}",
                     optional_text(snapshot.stable_lsn), optional_text(snapshot.active_segment),
                     optional_text(snapshot.required_len), pt);
}

namespace snapshot {
namespace {

// Applies one replayed message to the page table.
StoreResult<void> apply(Snapshot& snapshot, const LogEntry& entry) {
  auto& pt = snapshot.pt;
  const Fragment fragment{entry.lsn, entry.pointer, entry.size};
  const std::string ptr = debug_string(entry.pointer);
  MQ_TRACE(kTarget, "trying to deserialize buf for pid {} ptr {} lsn {}", entry.pid, ptr, entry.lsn);
  if (entry.pid >= (PageId{1} << MAX_PID_BITS)) {
    // Valid checksums make this unlikely, but the page table could not hold it.
    MQ_ERROR(kTarget, "replayed a message for pid {}, beyond every page id the store gives out", entry.pid);
    return store_err(corruption());
  }
  const size_t former_len = pt.size();
  if (entry.pid >= former_len) pt.resize(entry.pid + 1);
  PageState& page = pt[entry.pid];

  switch (entry.kind) {
    case LogKind::Replace:
      MQ_TRACE(kTarget, "compact of pid {} at ptr {} lsn {}", entry.pid, ptr, entry.lsn);
      page.state = PageState::Present{fragment, {}};
      return {};
    case LogKind::Link: {
      auto* present = std::get_if<PageState::Present>(&page.state);
      if (present == nullptr) {
        MQ_TRACE(kTarget, "skipping dangling append of pid {} at lid {} lsn {}", entry.pid, entry.pointer.offset,
                 entry.lsn);
        // Entries made for this id only are dropped again.
        if (entry.pid >= former_len) pt.resize(former_len);
        return {};
      }
      MQ_TRACE(kTarget, "append of pid {} at lid {} lsn {}", entry.pid, entry.pointer.offset, entry.lsn);
      const Lsn last = present->frags.empty() ? present->base.lsn : present->frags.back().lsn;
      if (last >= entry.lsn) {
        MQ_DEBUG(kTarget, "skipping merging item {} into existing PageState::Present({})", debug_string(fragment),
                 debug_string(page));
        return {};
      }
      if (present->frags.size() == PageState::kMaxFrags) {
        // The page cache consolidates a page long before this.
        MQ_ERROR(kTarget, "pid {} has more than {} links after its base in the log", entry.pid,
                 PageState::kMaxFrags);
        return store_err(corruption());
      }
      present->frags.push_back(fragment);
      return {};
    }
    case LogKind::Free:
      MQ_TRACE(kTarget, "free of pid {} at ptr {} lsn {}", entry.pid, ptr, entry.lsn);
      page.state = PageState::Free{entry.lsn, entry.pointer};
      return {};
    case LogKind::Skip:
    case LogKind::Corrupted:
      break;
  }
  MQ_ERROR(kTarget, "unexpected messagekind in snapshot application for pid {}: {}", entry.pid,
           debug_string(entry.kind));
  return store_err(corruption());
}

// Calls check(pid, lsn, pointer) for every message a page state of
// `snapshot` rests on, until one fails.
template <class Check>
StoreResult<void> check_fragments(const Snapshot& snapshot, Check check) {
  for (PageId pid = 0; pid < snapshot.pt.size(); ++pid) {
    const PageState& page = snapshot.pt[pid];
    if (const auto* free = std::get_if<PageState::Free>(&page.state)) MQ_TRY_VOID(check(pid, free->lsn, free->pointer));
    if (const auto* present = std::get_if<PageState::Present>(&page.state)) {
      MQ_TRY_VOID(check(pid, present->base.lsn, present->base.pointer));
      for (const Fragment& frag : present->frags) MQ_TRY_VOID(check(pid, frag.lsn, frag.pointer));
    }
  }
  return {};
}

// A replay that ended below the segment holding the highest position a
// header records as durable ended at damage, not at a torn tail. What it
// read is a prefix of the log only if nothing it relies on was cleaned
// away meanwhile: a segment is freed, and its slot reused, only once the
// states that replaced its pages are durable, so below that segment a
// skipped segment's pages may have newer states beyond the damage, and an
// earlier state may point into a slot that another segment took since.
// Either way no prefix of the log is left to recover: Corruption.
StoreResult<void> check_prefix(const recovery::Replay& replay, const Snapshot& snapshot, const RunningConfig& config) {
  const StoreConfig& settings = config.inner;
  const uint64_t segment_size = config->segment_size;
  const Lsn end = replay.iter.cur_lsn().value_or(snapshot.stable_lsn.value_or(0));
  if (settings.normalize(end) >= settings.normalize(replay.max_header_stable_lsn)) return {};
  if (replay.iter.skipped_segment()) {
    MQ_ERROR(kTarget,
             "the log ends at lsn {}, below lsn {} that its segment headers record as durable, past segments that "
             "were cleaned away: no prefix of it is left",
             end, replay.max_header_stable_lsn);
    return store_err(corruption());
  }
  return check_fragments(snapshot, [&](PageId pid, Lsn lsn, const DiskPtr& pointer) -> StoreResult<void> {
    const uint64_t slot = pointer.offset / segment_size;
    if (slot < replay.slots.size() && replay.slots[slot] == settings.normalize(lsn)) return {};
    MQ_ERROR(kTarget, "the log ends at lsn {} with the state of pid {} at lsn {}, whose segment was cleaned away",
             end, pid, lsn);
    return store_err(StoreError::corruption(pointer));
  });
}

// Takes the blobs that recovered page states point at out of `blobs`, the
// blob files there are, leaving the garbage; Corruption when one of them is
// not there.
StoreResult<void> keep_referenced_blobs(const Snapshot& snapshot, std::vector<blob_io::BlobFile>& blobs) {
  std::unordered_set<Lsn> listed;
  for (const auto& blob : blobs) listed.insert(blob.lsn);
  std::unordered_set<Lsn> referenced;
  MQ_TRY_VOID(check_fragments(snapshot, [&](PageId pid, Lsn lsn, const DiskPtr& pointer) -> StoreResult<void> {
    if (!pointer.is_blob()) return {};
    if (!listed.contains(pointer.blob_lsn)) {
      MQ_ERROR(kTarget, "the blob file {} of the state of pid {} at lsn {} is missing", pointer.blob_lsn, pid, lsn);
      return store_err(StoreError::corruption(pointer));
    }
    referenced.insert(pointer.blob_lsn);
    return {};
  }));
  std::erase_if(blobs, [&](const blob_io::BlobFile& blob) { return referenced.contains(blob.lsn); });
  return {};
}

StoreResult<void> write_zeros(const RunningConfig& config, LogOffset offset, uint64_t len) {
  const std::vector<uint8_t> zeros(len, 0);
  if (auto written = parallel_io::pwrite_all(*config.file, zeros, offset); !written) return io(std::move(written));
  return {};
}

// Replays the log into `snapshot`: reads only, so that any error leaves the
// disk as it was.
StoreResult<void> replay_log(LogIter& iter, Snapshot& snapshot) {
  for (;;) {
    MQ_TRY(const std::optional<LogEntry> entry, iter.next());
    if (!entry) break;
    MQ_TRACE(kTarget, "in advance_snapshot looking at item with pid {} lsn {} ptr {}", entry->pid, entry->lsn,
             debug_string(entry->pointer));
    if (snapshot.stable_lsn && entry->lsn < *snapshot.stable_lsn) {
      MQ_TRACE(kTarget, "continuing in advance_snapshot, lsn {} ptr {} stable_lsn {}", entry->lsn,
               debug_string(entry->pointer), *snapshot.stable_lsn);
      continue;
    }
    if (iter.max_lsn() && entry->lsn >= *iter.max_lsn()) {
      MQ_ERROR(kTarget, "lsn {} >= iter max_lsn {}", entry->lsn, *iter.max_lsn());
      return store_err(corruption());
    }
    MQ_TRY_VOID(apply(snapshot, *entry));
  }

  return {};
}

// The data file holds what the newest snapshot on disk rests on: the store
// never cuts it shorter than that itself (see the header).
StoreResult<void> check_required_len(const Snapshot& snapshot, uint64_t file_len) {
  if (!snapshot.required_len || file_len >= *snapshot.required_len) return {};
  MQ_ERROR(kTarget, "the data file is {} bytes long, shorter than the {} bytes the snapshot rests on: it was cut",
           file_len, *snapshot.required_len);
  return store_err(corruption());
}

// The replayed state is whole: every page id has a state, every state lies
// inside the data file, and the replay gave a prefix of the log.
StoreResult<void> check_replayed(const recovery::Replay& replay, const Snapshot& snapshot, const RunningConfig& config,
                                 uint64_t file_len) {
  // An id below a higher one that neither the old snapshot nor the log gives
  // a state could be neither written nor loaded.
  for (size_t pid = 0; pid < snapshot.pt.size(); ++pid) {
    if (snapshot.pt[pid].is_uninitialized()) {
      MQ_ERROR(kTarget, "no state for pid {} below the highest page id {} after replaying the log", pid,
               snapshot.pt.size() - 1);
      return store_err(corruption());
    }
  }
  // A page state beyond the end of the file was cut off with it: reading
  // the page would fail, and no prefix of the log leaves the page without
  // it.
  if (const uint64_t end = snapshot.fragments_end(); end > file_len) {
    MQ_ERROR(kTarget, "the data file is {} bytes long, but the recovered page states reach to byte {}: it was cut",
             file_len, end);
    return store_err(corruption());
  }
  return check_prefix(replay, snapshot, config);

}

// Where the replay left the segment holding the recovery point: its rest is
// zeroed before the log goes on in it, unless it reads as zeros already (as
// after a clean close; a file that ends inside it reads as zeros past its
// end, and grows only by the log's own writes).
struct ReplayEnd {
  LogOffset segment;
  uint64_t offset;  // in the segment
  bool zero = false;  // the rest reads as zeros
};

// Settles the recovery point of `snapshot` where the replay ended; checks
// only, the writes come after. The end inside a segment the log goes on in.
StoreResult<std::optional<ReplayEnd>> settle_recovery_point(const LogIter& iter, Snapshot& snapshot,
                                                            const RunningConfig& config, std::optional<Lsn> old_stable) {
  const uint64_t segment_size = config->segment_size;
  const auto size = static_cast<Lsn>(segment_size);
  std::optional<ReplayEnd> end;
  bool empty = false;
  if (!iter.cur_lsn()) {
    if (snapshot.stable_lsn && snapshot.active_segment) {
      // The log was to go on inside the segment holding the recovery point,
      // but that segment did not load: its header is damaged or gone. Never
      // write into a segment without a valid header (a later start would not
      // find what went there): the log goes on at the next segment.
      const Lsn next = config.inner.normalize(*snapshot.stable_lsn) + size;
      MQ_WARN(kTarget, "the segment holding the recovery point {} did not load; the log goes on at {}",
              *snapshot.stable_lsn, next);
      snapshot.stable_lsn = next;
      snapshot.active_segment.reset();
    } else if (snapshot.stable_lsn) {
      MQ_TRACE(kTarget, "no recovery progress happened since the last snapshot was generated, returning the previous one");
    } else {
      empty = true;
    }
  } else if (*iter.cur_lsn() <= 0 && !snapshot.stable_lsn) {
    empty = true;
  } else {
    const Lsn c = *iter.cur_lsn();
    const uint64_t o = static_cast<uint64_t>(c % size);
    if ((o >= 1 && o < SEG_HEADER_LEN) || (o == 0 && iter.segment_base())) {
      MQ_ERROR(kTarget, "expected segment progress {} to be above SEG_HEADER_LEN or == 0, cur_lsn: {}", o, c);
      return store_err(corruption());
    }
    Lsn recovered = c;
    std::optional<LogOffset> active;
    if (o + MAX_MSG_HEADER_LEN >= segment_size) {
      recovered = config.inner.normalize(c) + size;
      MQ_TRACE(kTarget, "bumping snapshot.stable_lsn to {}", recovered);
    } else if (iter.segment_base()) {
      const auto& bytes = iter.segment_base()->bytes;
      const bool zero = std::all_of(bytes.begin() + static_cast<ptrdiff_t>(o), bytes.end(),
                                    [](uint8_t byte) { return byte == 0; });
      end = ReplayEnd{iter.segment_base()->offset, o, zero};
      active = iter.segment_base()->offset;
    }
    if (recovered < snapshot.stable_lsn.value_or(0)) {
      MQ_ERROR(kTarget,
               "unexpected corruption encountered in storage snapshot file. stable lsn {} should be >= "
               "snapshot.stable_lsn {}",
               recovered, snapshot.stable_lsn.value_or(0));
      return store_err(corruption());
    }
    snapshot.stable_lsn = recovered;
    snapshot.active_segment = active;
  }
  if (empty) {
    MQ_TRACE(kTarget, "db is empty, returning default snapshot");
    // A store that grew its file before it had a snapshot records that in
    // an otherwise empty one.
    Snapshot empty_snapshot;
    empty_snapshot.required_len = snapshot.required_len;
    if (snapshot != empty_snapshot) {
      MQ_ERROR(kTarget, "expected snapshot to be Snapshot::default");
      return store_err(corruption());
    }
  }
  const std::optional<Lsn> new_stable = snapshot.stable_lsn;
  if ((new_stable && old_stable && *new_stable < *old_stable) || (!new_stable && old_stable)) {
    MQ_ERROR(kTarget, "unexpected corruption encountered in storage snapshot file");
    return store_err(corruption());
  }

  return end;
}

// Whether the replay moved the recovery point on: then a new snapshot is
// written.
bool moved(const Snapshot& snapshot, std::optional<Lsn> old_stable) {
  return snapshot.stable_lsn && (!old_stable || *snapshot.stable_lsn > *old_stable);
}

// The start's writes, in order: the rest of the recovery point's segment
// zeroed, the new snapshot, the segments the replay did not reach zeroed,
// the unreferenced blob files removed.
StoreResult<void> write_recovery(const RunningConfig& config, const Snapshot& snapshot, std::optional<ReplayEnd> end,
                                 std::optional<Lsn> old_stable, const SegmentOrdering& unreached,
                                 const std::vector<blob_io::BlobFile>& garbage) {
  const uint64_t segment_size = config->segment_size;
  if (end && !end->zero) {
    const Lsn segment_lsn = config.inner.normalize(*snapshot.stable_lsn);
    const LogOffset from = end->segment + end->offset;
    MQ_DEBUG(kTarget, "zeroing the end of the recovered segment at lsn {} between lids {} and {}", segment_lsn, from,
             end->segment + segment_size);
    MQ_TRY_VOID(write_zeros(config, from, segment_size - end->offset));
    if (auto synced = config.file->sync(); !synced) return io(std::move(synced));
  }
  MQ_TRACE(kTarget, "generated snapshot: {}", debug_string(snapshot));

  if (moved(snapshot, old_stable)) MQ_TRY_VOID(write_snapshot(config.inner, snapshot));

  for (const auto& [lsn, offset] : unreached) {
    MQ_DEBUG(kTarget, "zeroing torn segment at lsn {} lid {}", lsn, offset);
    MQ_TRY_VOID(write_zeros(config, offset, segment_size));
    if (!config->temporary) {
      if (auto synced = config.file->sync(); !synced) return io(std::move(synced));
    }
  }
  return blob_io::gc_blobs(config.inner, garbage);
}

}  // namespace

std::string file_name(std::optional<Lsn> stable_lsn) {
  return fmt::format("snap.{:016X}", static_cast<uint64_t>(stable_lsn.value_or(0)));
}

StoreResult<std::optional<Snapshot>> read_snapshot(const StoreConfig& config) {
  MQ_TRY(auto candidates, config.get_snapshot_files());
  if (candidates.empty()) {
    MQ_DEBUG(kTarget, "no previous snapshot found");
    return std::optional<Snapshot>{};
  }
  const auto path = *std::max_element(candidates.begin(), candidates.end());

  auto file = config.fs().open(path, fs::OpenOptions::read_only());
  if (!file) return io(std::move(file));
  auto len = (*file)->size();
  if (!len) return io(std::move(len));
  std::vector<uint8_t> bytes(*len);
  if (auto read = parallel_io::pread_exact(**file, bytes, 0); !read) return io(std::move(read));

  if (bytes.size() < 13) {
    MQ_WARN(kTarget, "empty/corrupt snapshot file found");
    return store_err(corruption());
  }
  const Bytes crc_bytes = Bytes(bytes).last(4);
  const uint32_t expected = uint32_t{crc_bytes[0]} | uint32_t{crc_bytes[1]} << 8 | uint32_t{crc_bytes[2]} << 16 |
                            uint32_t{crc_bytes[3]} << 24;
  // The length field before the checksum is not consulted.
  const Bytes content = Bytes(bytes).first(bytes.size() - 12);
  if (crc32(content) != expected) {
    MQ_WARN(kTarget, "corrupt snapshot file found, crc does not match expected");
    return store_err(corruption());
  }
  MQ_TRY(Snapshot snapshot, Snapshot::deserialize(content));
  return std::optional{std::move(snapshot)};
}

StoreResult<void> write_snapshot(const StoreConfig& config, const Snapshot& snapshot) {
  auto& fs = config.fs();
  MQ_TRACE(kTarget, "writing snapshot {}", debug_string(snapshot));
  const std::vector<uint8_t> bytes = snapshot.serialize();
  const uint32_t crc = crc32(bytes);
  std::array<uint8_t, 12> trailer{};
  MutBytes out(trailer);
  put_u64(bytes.size(), out);
  for (int i = 0; i < 4; ++i) trailer[8 + i] = static_cast<uint8_t>(crc >> (8 * i));

  const auto final_path = config.get_path() / file_name(snapshot.stable_lsn);
  auto temp_path = final_path;
  temp_path += ".generating";

  if (auto made = fs::create_dir_all(fs, temp_path.parent_path()); !made) return io(std::move(made));
  auto file = fs.open(temp_path, fs::OpenOptions{.write = true, .create = true, .truncate = true});
  if (!file) return io(std::move(file));
  if (auto w = parallel_io::pwrite_all(**file, bytes, 0); !w) return io(std::move(w));
  if (auto w = parallel_io::pwrite_all(**file, trailer, bytes.size()); !w) return io(std::move(w));
  if (auto synced = (*file)->sync(); !synced) return io(std::move(synced));
  MQ_TRACE(kTarget, "wrote snapshot to {}", temp_path.string());

  if (auto renamed = fs.rename(temp_path, final_path); !renamed) return io(std::move(renamed));
  // The new name must be durable before the log writes past the old
  // snapshot's position, and before any older snapshot goes.
  if (auto synced = fs.sync_dir(final_path.parent_path()); !synced) return io(std::move(synced));
  MQ_TRACE(kTarget, "renamed snapshot to {}", final_path.string());

  MQ_TRY(const auto listed, config.get_snapshot_files());
  bool removed_any = false;
  for (const auto& path : listed) {
    if (path.filename() == final_path.filename()) continue;
    MQ_DEBUG(kTarget, "removing old snapshot file {}", path.string());
    if (auto removed = fs.remove_file(path); !removed) {
      MQ_WARN(kTarget, "failed to remove old snapshot file, maybe snapshot race? {}", removed.error().debug_string());
    } else {
      removed_any = true;
    }
  }
  // An older snapshot back after a crash would do no harm (the newest is
  // read), but the folder is left as it looks.
  if (removed_any) {
    if (auto synced = fs.sync_dir(final_path.parent_path()); !synced) {
      MQ_WARN(kTarget, "failed to sync the folder after removing old snapshots: {}", synced.error().debug_string());
    }
  }
  return {};
}

StoreResult<Snapshot> advance_snapshot(recovery::Replay replay, Snapshot snapshot, const RunningConfig& config) {
  const std::optional<Lsn> old_stable = snapshot.stable_lsn;
  MQ_TRACE(kTarget, "building on top of old snapshot: {}", debug_string(snapshot));
  auto file_len = config.file->size();
  if (!file_len) return io(std::move(file_len));
  MQ_TRY_VOID(check_required_len(snapshot, *file_len));
  MQ_TRY_VOID(replay_log(replay.iter, snapshot));
  MQ_TRY_VOID(check_replayed(replay, snapshot, config, *file_len));
  MQ_TRY(const std::optional<ReplayEnd> end, settle_recovery_point(replay.iter, snapshot, config, old_stable));
  // A new snapshot records what its states rest on; otherwise the one on
  // disk stays, with what it records (nothing, when older than the record).
  if (moved(snapshot, old_stable)) snapshot.required_len = snapshot.fragments_end();

  // Every blob file a recovered page state points at must be there: a blob
  // goes only once a later state of its page is durable. Every other blob
  // file is garbage: replaced, freed, or written for a message that never
  // became durable.
  MQ_TRY(std::vector<blob_io::BlobFile> garbage, blob_io::list_blobs(config.inner));
  MQ_TRY_VOID(keep_referenced_blobs(snapshot, garbage));

  MQ_TRY_VOID(write_recovery(config, snapshot, end, old_stable, replay.iter.segments(), garbage));
  return snapshot;
}

StoreResult<Snapshot> read_or_advance(const RunningConfig& config, threadpool::Pool& pool) {
  MQ_TRY(std::optional<Snapshot> read, read_snapshot(config.inner));
  Snapshot snapshot = read ? std::move(*read) : Snapshot{};
  MQ_TRY(recovery::Replay replay, recovery::recovery_iter_from(config, snapshot.stable_lsn.value_or(0), pool));
  return advance_snapshot(std::move(replay), std::move(snapshot), config);
}

}  // namespace snapshot

}  // namespace vellum
