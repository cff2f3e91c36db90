// Simulated power cuts. The store runs on a MemoryFs with small segments, a
// small cache and a busy flusher, so that segments fill, get cleaned, are
// reused and cut off the file within a cycle. At a random moment, while the
// writers run, while the store is still opening (replaying, writing its
// snapshot, zeroing) or while it closes after the writers stopped (flushing,
// writing its snapshot at the end of the log, blanking free segments), the
// parent takes the image a power cut would leave,
// rotating through the three kinds: unsynced writes, creations, renames and
// removals all dropped; a random subset of them kept; or kept and torn at
// 512-byte sectors. The next cycle runs on that image after verify_store
// has checked it.
#include <optional>
#include <random>
#include <thread>

#include "crash/modes.hpp"
#include "crash/tools.hpp"
#include "fakes/vellum/memory_fs.hpp"

namespace vellum::crash {

void run_power_cuts(const Options& o, Tally& tally, Watchdog& watchdog) {
  using Clock = std::chrono::steady_clock;
  using CrashMode = fs::MemoryFs::CrashMode;
  constexpr CrashMode kModes[] = {CrashMode::DropUnsynced, CrashMode::RandomSubset, CrashMode::TornSectors};
  constexpr const char* kModeNames[] = {"drop", "subset", "torn"};

  auto memory = std::make_shared<fs::MemoryFs>();
  std::vector<Sequence> sequences;
  std::vector<ThreadModel> models;
  for (int t = 0; t < o.threads; ++t) sequences.emplace_back(o.seed + 1000, t, small_store_shape());
  for (const auto& seq : sequences) models.emplace_back(seq);

  std::mt19937_64 rng(o.seed);
  const auto started = Clock::now();
  for (uint64_t cycle = 0; cycle < o.cycles; ++cycle) {
    if (o.seconds > 0 && std::chrono::duration<double>(Clock::now() - started).count() > o.seconds) break;
    const size_t mode = cycle % 3;
    const bool while_opening = rng() % 5 == 0;
    const bool while_closing = !while_opening && rng() % 4 == 0;
    const std::string where = fmt::format("power cut {} ({}{})", cycle, kModeNames[mode],
                                          while_opening ? ", while opening" : while_closing ? ", while closing" : "");
    const StoreSetup setup = small_store(memory);
    const auto before = memory->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
    std::vector<Progress> progress(o.threads);
    std::shared_ptr<fs::MemoryFs> image;

    watchdog.arm(where, std::chrono::seconds(120));
    if (while_opening) {
      std::thread opener([&] { auto db = setup.open(); });
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      image = memory->crash_image(kModes[mode], rng());
      opener.join();
    } else {
      auto db = setup.open();
      if (!db) {
        tally.violation(where, "open failed: " + db.error().to_string());
        return;
      }
      std::vector<std::string> failures;
      std::vector<int64_t> acked_at_cut(o.threads, -1);
      progress = write_concurrently(*db, sequences, models, 8, failures,
                                    [&](const std::vector<std::atomic<int64_t>>& acked, const std::atomic<size_t>&) {
                                      std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 150'000));
                                      if (while_closing) return;
                                      // An acknowledgement read before the cut was durable before it.
                                      for (int t = 0; t < o.threads; ++t) acked_at_cut[t] = acked[t].load();
                                      image = memory->crash_image(kModes[mode], rng());
                                    });
      if (!while_closing) {
        for (int t = 0; t < o.threads; ++t) progress[t].acked = acked_at_cut[t];
      }
      for (const auto& f : failures) {
        if (!f.empty()) tally.violation(where, "a writer failed: " + f);
      }
      if (!tally.clean()) return;
      if (while_closing) {
        std::optional<Db> closing(std::move(*db));
        std::thread closer([&] { closing.reset(); });
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 6000));
        image = memory->crash_image(kModes[mode], rng());
        closer.join();
      }
    }
    watchdog.disarm();

    tally.cycle();
    memory = image;
    const auto cut = image->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
    watchdog.arm(where + ": checking", std::chrono::seconds(120));
    const bool ok = verify_store(small_store(memory), models, sequences, progress, tally, where);
    watchdog.disarm();
    if (!ok) {
      const auto kept = o.dir / fmt::format("power-cut-{}", cycle);
      dump_folder(*before, "/store", kept / "before");
      dump_folder(*cut, "/store", kept / "after");
      fmt::print(stderr, "the store before and after the cut: {}\n", kept.string());
    }
    if (o.verbose) {
      std::string prefixes;
      for (const auto& m : models) prefixes += fmt::format(" {}", m.applied());
      fmt::print(stderr, "{}: prefixes{}\n", where, prefixes);
    }
    if (!ok) return;
  }
}

}  // namespace vellum::crash
