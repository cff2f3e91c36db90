// The parts of vellum_crash, one per kind of failure. Each runs up to
// Options::cycles cycles (or Options::seconds), counts them and reports
// every lost write and violation to the tally. The kill loops, power cuts
// and model runs stop at their first failing cycle (a store that failed
// once is no basis for the next); the rows of the corruption and I/O fault
// tables each start from a copy of a sound store and all run.
#pragma once

#include <optional>

#include "crash/suite.hpp"
#include "fakes/vellum/memory_fs.hpp"

namespace vellum::crash {

// kill -9 loops against a folder on the real disk.
void run_kill_loops(const Options& o, Tally& tally, Watchdog& watchdog);
// The writer process of the kill loops (argv as given to main).
int run_kill_child(int argc, char** argv);

// Simulated power cuts on a MemoryFs.
void run_power_cuts(const Options& o, Tally& tally, Watchdog& watchdog);

// Damaged copies of a store on a MemoryFs.
void run_corruption_tables(const Options& o, Tally& tally, Watchdog& watchdog);

// EIO and ENOSPC while the store runs and while it opens.
void run_io_faults(const Options& o, Tally& tally, Watchdog& watchdog);

// Seeded runs against an ordered map.
void run_model(const Options& o, Tally& tally, Watchdog& watchdog);

// The store of the in-process modes: a MemoryFs folder with 32 KiB
// segments, a 64 KiB cache and a flusher every 10 ms; and the writes that
// suit it (values big enough for blob files now and then).
StoreSetup small_store(std::shared_ptr<fs::Fs> fs);
SequenceShape small_store_shape();

// Runs every sequence until it has done `ops` more operations past its
// model, then calls `before_close` (if any) with the open store and closes
// it cleanly; returns what each writer did. Throws when a writer fails.
std::vector<Progress> write_phase(const StoreSetup& setup, const std::vector<Sequence>& sequences,
                                  const std::vector<ThreadModel>& models, uint64_t ops,
                                  const std::function<void(Db&)>& before_close = {});

// A small store with everything the fault modes damage: segments with Cap
// tails, blob files, a snapshot and a log tail after it (two writers; a
// close, a reopen that writes the snapshot, more writes, a close). With
// `crashed`, the image is taken before that last close, once everything is
// flushed, as a crash would leave it: the next open replays the log
// written since the snapshot instead of reading a closing one.
// final_models hold what it holds; their sequences are in `sequences`, so
// a BaseStore is not to be copied.
struct BaseStore {
  std::shared_ptr<fs::MemoryFs> image;
  std::vector<Sequence> sequences;
  std::vector<ThreadModel> final_models;
};
std::optional<BaseStore> build_base_store(uint64_t seed, Tally& tally, bool crashed = false);

}  // namespace vellum::crash
