// PageCache's closing snapshot: the state of every page and the end of the
// log, written when the last handle goes so that the next open reads it
// instead of replaying the log.
#include <algorithm>
#include <vector>

#include "base/log.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/pagecache/header.hpp"
#include "vellum/pagecache/pagecache.hpp"
#include "vellum/pagecache/snapshot.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::snapshot";

Fragment fragment_of(const CacheInfo& info) { return Fragment{info.lsn, info.pointer, info.log_size}; }

// The state a replay of the log would give the page whose record is `page`;
// nothing for a record no replay leaves (no fragments, or too many links to
// encode).
std::optional<PageState> state_of(const Page& page) {
  if (page.cache_infos.empty()) return std::nullopt;
  const CacheInfo& first = *page.cache_infos.begin();
  if (page.update && page.update->is_free()) {
    if (page.cache_infos.size() != 1) return std::nullopt;
    return PageState{PageState::Free{first.lsn, first.pointer}};
  }
  if (page.cache_infos.size() - 1 > PageState::kMaxFrags) return std::nullopt;
  PageState::Present present{fragment_of(first), {}};
  present.frags.reserve(page.cache_infos.size() - 1);
  for (auto it = page.cache_infos.begin() + 1; it != page.cache_infos.end(); ++it) {
    present.frags.push_back(fragment_of(*it));
  }
  return PageState{std::move(present)};
}

// Where the next message would go, as recovery records it: inside the
// segment being written, or at the start of the next one when the log rolls
// there (no room left for a message, or the fresh segment it rolled into
// has nothing on disk yet).
void set_recovery_point(const IoBuf& current, uint64_t segment_size, Snapshot& snapshot) {
  const uint64_t claimed = header::offset(current.header.load());
  const auto size = static_cast<Lsn>(segment_size);
  const Lsn next = current.lsn + static_cast<Lsn>(claimed);
  const auto in_segment = static_cast<uint64_t>(next % size);
  const bool unwritten_segment = current.base == 0 && claimed <= SEG_HEADER_LEN;
  if (unwritten_segment || in_segment + MAX_MSG_HEADER_LEN >= segment_size) {
    snapshot.stable_lsn = next - static_cast<Lsn>(in_segment) + (in_segment == 0 ? 0 : size);
    snapshot.active_segment.reset();
    return;
  }
  snapshot.stable_lsn = next;
  snapshot.active_segment = current.lid - current.base;
}

// The rest of the segment the log goes on in, from the recovery point,
// zeroed and synced unless it reads as zeros already: the next start then
// has nothing to zero there.
StoreResult<void> zero_rest_of_segment(const RunningConfig& config, const Snapshot& snapshot) {
  if (!snapshot.active_segment) return {};
  const uint64_t in_segment = static_cast<uint64_t>(*snapshot.stable_lsn) % config->segment_size;
  std::vector<uint8_t> rest(config->segment_size - in_segment);
  const LogOffset from = *snapshot.active_segment + in_segment;
  auto read = parallel_io::pread(*config.file, rest, from);
  if (!read) return store_err(StoreError::io(std::move(read).error()));
  if (std::all_of(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(*read), [](uint8_t b) { return b == 0; })) {
    return {};
  }
  std::fill(rest.begin(), rest.end(), 0);
  if (auto written = parallel_io::pwrite_all(*config.file, rest, from); !written) {
    return store_err(StoreError::io(std::move(written).error()));
  }
  if (auto synced = config.file->sync(); !synced) return store_err(StoreError::io(std::move(synced).error()));
  return {};
}

// The segment slots that `snapshot` keeps: its recovery point's and every
// one a page state rests on.
std::vector<bool> used_slots(const Snapshot& snapshot, uint64_t segment_size) {
  std::vector<bool> used;
  const auto mark = [&](LogOffset offset) {
    const size_t index = offset / segment_size;
    if (index >= used.size()) used.resize(index + 1);
    used[index] = true;
  };
  if (snapshot.active_segment) mark(*snapshot.active_segment);
  for (const PageState& page : snapshot.pt) {
    if (const auto* free = std::get_if<PageState::Free>(&page.state)) mark(free->pointer.offset);
    if (const auto* present = std::get_if<PageState::Present>(&page.state)) {
      mark(present->base.pointer.offset);
      for (const Fragment& frag : present->frags) mark(frag.pointer.offset);
    }
  }
  return used;
}

}  // namespace

void PageCache::write_closing_snapshot() {
  if (!started_from_ || config_->temporary || !config_.inner.global_error()) return;
  if (auto flushed = log_.flush(); !flushed) {
    MQ_WARN(kTarget, "no snapshot at close, the log did not flush: {}", flushed.error().debug_string());
    return;
  }
  const auto current = log_.iobufs().current_iobuf();
  if (header::is_sealed(current->header.load())) return;

  Snapshot snapshot;
  set_recovery_point(*current, config_->segment_size, snapshot);
  if (snapshot.stable_lsn == *started_from_) return;  // the snapshot on disk says all this already

  const auto guard = ebr::pin();
  PageId max = 0;
  {
    std::lock_guard lock(max_mutex_);
    max = max_;
  }
  snapshot.pt.reserve(max);
  for (PageId pid = 0; pid < max; ++pid) {
    const std::optional<PageView> view = table_.traverse(pid, guard).load(guard);
    std::optional<PageState> state = view ? state_of(**view) : std::nullopt;
    if (!state) {
      MQ_DEBUG(kTarget, "no snapshot at close: pid {} has no state to record; the next open replays the log", pid);
      return;
    }
    snapshot.pt.push_back(std::move(*state));
  }
  snapshot.required_len = snapshot.fragments_end();
  auto written = zero_rest_of_segment(config_, snapshot);
  if (written) written = snapshot::write_snapshot(config_.inner, snapshot);
  if (!written) {
    MQ_WARN(kTarget, "no snapshot at close ({}); the next open replays the log", written.error().debug_string());
    return;
  }
  // Only now are the slots that no page state rests on below the snapshot's
  // recovery point for good: blanking them spares the next start that work.
  const std::vector<bool> used = used_slots(snapshot, config_->segment_size);
  auto blanked = log_.iobufs().with_accountant([&](SegmentAccountant& sa) { return sa.blank_unused_slots(used); });
  if (!blanked) MQ_WARN(kTarget, "free segments not blanked at close: {}", blanked.error().debug_string());
}

}  // namespace vellum
