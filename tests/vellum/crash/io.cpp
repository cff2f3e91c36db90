// I/O faults. Two tables over copies of a small store (build_base_store):
//
// While running: writers work on the store when EIO or ENOSPC hits a
// write, sync or data sync of the data file or of a blob file (once, or
// from then on), a blob file's creation or the file's shortening. A flush
// that reports success must have made its writes durable, so the image a
// power cut would leave right then must hold every acknowledged write; and
// after the fault the store, reopened (on what the process saw, and on that
// image), must hold a prefix of every writer's operations.
//
// While opening: the fault hits one call of recovery (reading the log,
// zeroing its tail, writing and renaming the snapshot, listing, removing
// stale blobs). The open either fails cleanly or opens everything that was
// durable; either way a later open without the fault recovers all of it.
#include <random>
#include <thread>

#include "crash/modes.hpp"

namespace vellum::crash {
namespace {

using Op = fs::MemoryFs::Op;
using Fault = fs::MemoryFs::Fault;
using CrashMode = fs::MemoryFs::CrashMode;

std::string describe(const Fault& f) {
  static const char* const kOps[] = {"open",   "stat", "create_dir", "remove_dir", "remove_file", "rename",
                                     "list_dir", "sync_dir", "current_dir", "read", "write", "size",
                                     "set_len", "sync", "datasync", "lock"};
  return fmt::format("{} of \"{}\" fails with {} after {} calls{}", kOps[static_cast<int>(f.op)], f.path_contains,
                     f.error == ENOSPC ? "ENOSPC" : "EIO", f.skip, f.times == UINT32_MAX ? ", for ever" : "");
}

std::vector<Fault> running_faults(std::mt19937_64& rng) {
  std::vector<Fault> faults;
  for (Op op : {Op::Write, Op::Sync, Op::DataSync}) {
    for (const char* path : {"/store/db", "/store/blobs/"}) {
      for (int error : {EIO, ENOSPC}) {
        for (uint32_t times : {1u, UINT32_MAX}) {
          faults.push_back({op, path, error, static_cast<uint32_t>(rng() % 40), times});
        }
      }
    }
  }
  faults.push_back({Op::Open, "/store/blobs/", ENOSPC, static_cast<uint32_t>(rng() % 4), 1});
  faults.push_back({Op::SetLen, "/store/db", EIO, 0, UINT32_MAX});
  faults.push_back({Op::RemoveFile, "/store/blobs/", EIO, 0, UINT32_MAX});
  return faults;
}

std::vector<Fault> opening_faults(std::mt19937_64& rng) {
  std::vector<Fault> faults;
  const std::pair<Op, const char*> calls[] = {
      {Op::Read, "/store/db"},       {Op::Write, "/store/db"},      {Op::Sync, "/store/db"},
      {Op::DataSync, "/store/db"},   {Op::Size, "/store/db"},       {Op::Open, "/store/snap."},
      {Op::Write, "/store/snap."},   {Op::Sync, "/store/snap."},    {Op::Rename, "/store/snap."},
      {Op::RemoveFile, "/store/snap."}, {Op::ListDir, "/store"},    {Op::SyncDir, "/store"},
      {Op::Read, "/store/blobs/"},   {Op::RemoveFile, "/store/blobs/"}, {Op::ListDir, "/store/blobs"},
      {Op::Open, "/store/conf"},     {Op::Read, "/store/conf"},     {Op::Open, "/store/db"},
      {Op::Lock, "/store/db"},       {Op::CreateDir, "/store"},     {Op::Stat, "/store"},
  };
  for (const auto& [op, path] : calls) {
    for (uint32_t skip : {0u, 1u, static_cast<uint32_t>(2 + rng() % 6)}) {
      faults.push_back({op, path, op == Op::Write ? ENOSPC : EIO, skip, 1});
    }
  }
  return faults;
}

// Writers on `db` until every one was refused, or a short while passed.
std::vector<Progress> write_until_refused(Db& db, const std::vector<Sequence>& sequences,
                                          const std::vector<ThreadModel>& models, std::vector<std::string>& refusals) {
  return write_concurrently(db, sequences, models, 6, refusals,
                            [&](const std::vector<std::atomic<int64_t>>&, const std::atomic<size_t>& failed) {
                              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
                              while (failed.load() < sequences.size() && std::chrono::steady_clock::now() < until) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              }
                            });
}

}  // namespace

void run_io_faults(const Options& o, Tally& tally, Watchdog& watchdog) {
  uint64_t cycle = 0, refused_writes = 0, refused_opens = 0;
  const auto started = std::chrono::steady_clock::now();
  auto out_of_time = [&] {
    return cycle >= o.cycles ||
           (o.seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > o.seconds);
  };
  for (uint64_t round = 0; !out_of_time(); ++round) {
    auto built = build_base_store(o.seed + 3000 + round, tally);
    if (!built) return;
    std::mt19937_64 rng(o.seed + round);

    for (const Fault& fault : running_faults(rng)) {
      if (out_of_time()) break;
      const std::string where = fmt::format("io {}: while running, {}", cycle++, describe(fault));
      tally.cycle();
      watchdog.arm(where, std::chrono::seconds(60));
      auto memory = built->image->crash_image(CrashMode::DropUnsynced, 0);
      std::vector<Progress> progress;
      std::shared_ptr<fs::MemoryFs> image;
      std::vector<std::string> refusals;
      {
        auto db = small_store(memory).open();
        if (!db) {
          tally.violation(where, "open failed: " + db.error().to_string());
          return;
        }
        memory->inject(fault);
        progress = write_until_refused(*db, built->sequences, built->final_models, refusals);
        image = memory->crash_image(CrashMode::DropUnsynced, rng());
        memory->clear_faults();
      }  // closes the store, which may find its error again
      for (const auto& r : refusals) refused_writes += r.empty() ? 0 : 1;
      std::vector<ThreadModel> seen = built->final_models, cut = built->final_models;
      std::vector<Progress> unacknowledged = progress;
      for (auto& p : unacknowledged) p.acked = -1;
      verify_store(small_store(memory), seen, built->sequences, unacknowledged, tally, where + ", reopened");
      verify_store(small_store(image), cut, built->sequences, progress, tally, where + ", after a power cut");
      watchdog.disarm();
      if (o.verbose) {
        fmt::print(stderr, "{}: writers {}; acknowledged {} {}\n", where, refusals[0].empty() ? "ran" : refusals[0],
                   progress[0].acked, progress[1].acked);
      }

    }

    std::vector<Progress> everything;
    for (const auto& m : built->final_models) everything.push_back({m.applied(), m.applied()});
    for (const Fault& fault : opening_faults(rng)) {
      if (out_of_time()) break;
      const std::string where = fmt::format("io {}: while opening, {}", cycle++, describe(fault));
      tally.cycle();
      watchdog.arm(where, std::chrono::seconds(60));
      auto memory = built->image->crash_image(CrashMode::DropUnsynced, 0);
      memory->inject(fault);
      std::string outcome = "opened";
      {
        auto db = small_store(memory).open();
        if (!db) {
          ++refused_opens;
          outcome = "refused: " + db.error().to_string();
        }
      }
      memory->clear_faults();
      std::vector<ThreadModel> seen = built->final_models, cut = built->final_models;
      auto image = memory->crash_image(CrashMode::DropUnsynced, rng());
      verify_store(small_store(memory), seen, built->sequences, everything, tally, where + ", opened again");
      verify_store(small_store(image), cut, built->sequences, everything, tally, where + ", after a power cut");
      watchdog.disarm();
      if (o.verbose) fmt::print(stderr, "{}: {}\n", where, outcome);

    }
  }
  fmt::print("io: {} writers refused after a fault, {} opens refused\n", refused_writes, refused_opens);
}

}  // namespace vellum::crash
