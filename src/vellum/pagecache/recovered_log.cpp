#include "vellum/pagecache/recovered_log.hpp"

#include "base/log.hpp"
#include "vellum/invariant.hpp"

namespace vellum::recovery {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::logger";

// Records how far the log writes in the snapshot the store started from:
// the file is made that long (zeros) and durable first, then the snapshot
// is written again, unchanged but for its required length. A crash in
// between leaves the file longer than recorded, which is no damage.
SegmentAccountant::LenRecorder len_recorder(const RunningConfig& config, const Snapshot& snapshot) {
  return [config, on_disk = std::make_shared<Snapshot>(snapshot)](uint64_t len) -> StoreResult<void> {
    auto io = [](auto result) { return store_err(StoreError::io(std::move(result).error())); };
    auto size = config.file->size();
    if (!size) return io(std::move(size));
    if (*size < len) {
      if (auto grown = config.file->set_len(len); !grown) return io(std::move(grown));
    }
    if (auto synced = config.file->sync(); !synced) return io(std::move(synced));
    on_disk->required_len = len;
    MQ_DEBUG(kTarget, "the data file grows to {} bytes: recorded in the snapshot", len);
    return snapshot::write_snapshot(config.inner, *on_disk);
  };
}

}  // namespace

StoreResult<SegmentAccountant> start_accountant(RunningConfig config, const Snapshot& snapshot,
                                                std::shared_ptr<ToClean> to_clean,
                                                std::shared_ptr<threadpool::Pool> pool) {
  MQ_TRY(SegmentAccountant sa, SegmentAccountant::for_file(config, std::move(to_clean), std::move(pool)));
  sa.keep_file_len(snapshot.required_len.value_or(0));
  if (snapshot.active_segment) {
    MQ_TRY_VOID(sa.recover_active(*snapshot.active_segment, snapshot.stable_lsn.value_or(0)));
  }
  for (PageId pid = 0; pid < snapshot.pt.size(); ++pid) {
    const PageState& page = snapshot.pt[pid];
    if (const auto* present = std::get_if<PageState::Present>(&page.state)) {
      MQ_TRY_VOID(sa.recover(pid, present->base.lsn, present->base.size, present->base.pointer.offset));
      for (const Fragment& frag : present->frags) {
        MQ_TRY_VOID(sa.recover(pid, frag.lsn, frag.size, frag.pointer.offset));
      }
    } else if (const auto* free = std::get_if<PageState::Free>(&page.state)) {
      MQ_TRY_VOID(sa.recover(pid, free->lsn, 32, free->pointer.offset));
    } else {
      VELLUM_CHECKF(false, "tried to recover pagestate from a {}", debug_string(page));
    }
  }
  MQ_TRY_VOID(sa.finish_recovery());
  if (!config->temporary) sa.record_len_with(len_recorder(config, snapshot), snapshot.required_len.value_or(0));
  return sa;
}

StoreResult<Log> start_log(RunningConfig config, const Snapshot& snapshot, std::shared_ptr<threadpool::Pool> pool) {
  std::optional<RecoveredPosition> position;
  const auto [lid, lsn] = snapshot.recovery_coords(config->segment_size);
  if (lid && *lid > static_cast<LogOffset>(*lsn)) {
    // The log never writes an Lsn at a file offset beyond it.
    MQ_ERROR(kTarget, "recovered lsn {} lies below its file offset {}", *lsn, *lid);
    return store_err(StoreError::corruption(DiskPtr::inline_at(*lid)));
  }
  if (lsn) position = RecoveredPosition{*lsn, lid};
  MQ_TRY(SegmentAccountant accountant, start_accountant(config, snapshot, std::make_shared<ToClean>(), pool));
  return Log::start(std::move(config), std::move(accountant), position, std::move(pool));
}

}  // namespace vellum::recovery
