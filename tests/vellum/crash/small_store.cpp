#include <thread>

#include "crash/modes.hpp"

namespace vellum::crash {

SequenceShape small_store_shape() {
  // With 32 KiB segments, items over 8,140 bytes go to blob files.
  return {.slots = 300, .large_every = 150, .large_min = 9'000, .large_max = 24'000};
}

StoreSetup small_store(std::shared_ptr<fs::Fs> fs) {
  return {.path = "/store", .fs = std::move(fs), .segment_size = 32 * 1024, .cache_capacity = 64 * 1024,
          .flush_every_ms = 10};
}

std::vector<Progress> write_phase(const StoreSetup& setup, const std::vector<Sequence>& sequences,
                                  const std::vector<ThreadModel>& models, uint64_t ops,
                                  const std::function<void(Db&)>& before_close) {
  auto db = setup.open();
  if (!db) throw std::runtime_error("cannot open the store to write: " + db.error().to_string());
  std::vector<std::string> failures;
  auto progress = write_concurrently(*db, sequences, models, 8, failures,
                                     [&](const std::vector<std::atomic<int64_t>>& acked, const std::atomic<size_t>& failed) {
                                       for (size_t t = 0; t < acked.size() && failed.load() == 0;) {
                                         if (acked[t].load() >= models[t].applied() + static_cast<int64_t>(ops)) {
                                           ++t;
                                         } else {
                                           std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                         }
                                       }
                                     });
  for (const auto& f : failures) {
    if (!f.empty()) throw std::runtime_error("a writer failed: " + f);
  }
  if (before_close) before_close(*db);
  return progress;
}

std::optional<BaseStore> build_base_store(uint64_t seed, Tally& tally, bool crashed) {
  BaseStore built;
  auto memory = std::make_shared<fs::MemoryFs>();
  for (int t = 0; t < 2; ++t) built.sequences.emplace_back(seed, t, small_store_shape());
  std::vector<ThreadModel> models;
  for (const auto& seq : built.sequences) models.emplace_back(seq);
  const StoreSetup setup = small_store(memory);
  // Everything written is durable once the store has closed.
  auto progress = write_phase(setup, built.sequences, models, 1500);
  for (auto& p : progress) p.acked = p.started;
  if (!verify_store(setup, models, built.sequences, progress, tally, "base store")) return std::nullopt;
  progress = write_phase(setup, built.sequences, models, 800, [&](Db& db) {
    if (!crashed) return;
    if (auto flushed = db.flush(); !flushed) throw std::runtime_error("cannot flush: " + flushed.error().to_string());
    built.image = memory->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  });
  for (auto& p : progress) p.acked = p.started;
  if (!crashed) built.image = memory->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0);
  built.final_models = models;
  if (!verify_store(small_store(built.image->crash_image(fs::MemoryFs::CrashMode::DropUnsynced, 0)), built.final_models,
                    built.sequences, progress, tally, "base store")) {
    return std::nullopt;
  }
  return built;
}

}  // namespace vellum::crash
