#include "vellum/pagecache/recovered_log.hpp"

#include "base/log.hpp"
#include "vellum/invariant.hpp"

namespace vellum::recovery {
namespace {

constexpr std::string_view kTarget = "vellum::pagecache::logger";

}  // namespace

StoreResult<SegmentAccountant> start_accountant(RunningConfig config, const Snapshot& snapshot,
                                                std::shared_ptr<ToClean> to_clean,
                                                std::shared_ptr<threadpool::Pool> pool) {
  MQ_TRY(SegmentAccountant sa, SegmentAccountant::for_file(std::move(config), std::move(to_clean), std::move(pool)));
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
