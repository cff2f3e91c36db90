// The seeded model test: one thread mixes inserts, removals, gets, prefix
// scans, flushes, clean reopens and power cuts on a store with tiny
// segments (8 KiB, so nodes and values often go to blob files) and a tiny
// cache (4 KiB, so pages are paged out and read back from the log all the
// time), and compares every answer with an ordered map. After a clean
// reopen the store must equal the map; after a power cut it must equal the
// map as it was at the last flush plus some prefix of the writes made
// since. A failure names the seed and the step, which replay it exactly.
#include <map>
#include <random>

#include "crash/modes.hpp"

namespace vellum::crash {
namespace {

using Map = std::map<std::string, std::string>;

// The cut check in power_cut allows for writes that became durable without an explicit flush,
// which a flush interval this short makes likely.
StoreSetup tiny_store(std::shared_ptr<fs::Fs> fs) {
  return {.path = "/model", .fs = std::move(fs), .segment_size = 8 * 1024, .cache_capacity = 4 * 1024,
          .flush_every_ms = 5};
}

// One change since the last flush. power_cut replays these in order, so an entry must be added for
// every insert and removal.
struct Write {
  std::string key;
  std::optional<std::string> value;  // none: a removal
};

// Drives the store and the map with the same operations, drawn from one seeded generator. Between
// steps, at_flush_ with since_flush_ applied in order gives map_; a step that changes one of them
// has to keep that true, or power_cut would compare against states that never existed.
class ModelRun {
 public:
  ModelRun(uint64_t seed, Tally& tally) : seed_(seed), rng_(seed), tally_(tally) {}

  bool run(uint64_t steps) {
    memory_ = std::make_shared<fs::MemoryFs>();
    if (!open()) return false;
    for (step_ = 0; step_ < steps; ++step_) {
      // Out of 100 draws about 45 insert, 20 remove, 15 get, 8 scan, 6 flush, 3 reopen and 3 cut
      // the power: 96 reopens, 97 cuts.
      const uint64_t r = rng_() % 100;
      bool ok = true;
      if (r < 45) {
        ok = insert();
      } else if (r < 65) {
        ok = remove();
      } else if (r < 80) {
        ok = get();
      } else if (r < 88) {
        ok = scan();
      } else if (r < 94) {
        ok = flush();
      } else if (r < 97) {
        ok = reopen();
      } else {
        ok = power_cut();
      }
      if (!ok) return false;
    }
    // Ends with a comparison of the whole store, since the steps before it may have looked at
    // single keys only.
    return reopen();
  }

 private:
  std::string where() const { return fmt::format("model seed {} step {}", seed_, step_); }
  bool fail(const std::string& what) {
    tally_.violation(where(), what);
    return false;
  }

  std::string key() {
    // The prefixes overlap on purpose of the scans: "k" with 12 and "k1" with 2 both give "k12".
    // The small range makes overwrites and removals of present keys common.
    static const char* const kPrefixes[] = {"k", "k1", "a/", "a/b/", "clipboard:", ""};
    return fmt::format("{}{}", kPrefixes[rng_() % 6], rng_() % 150);
  }
  std::string value() {
    // About one value in 40 has 1500 to 6499 bytes, the others 0 to 119. An empty value is still a
    // present key, which the checks tell apart from a missing one.
    const uint64_t len = rng_() % 40 == 0 ? 1500 + rng_() % 5000 : rng_() % 120;
    std::string v(len, '\0');
    for (auto& c : v) c = static_cast<char>('a' + rng_() % 26);
    return v;
  }

  bool open() {
    auto db = tiny_store(memory_).open();
    if (!db) return fail("open failed: " + db.error().to_string());
    db_.emplace(std::move(*db));
    return true;
  }

  bool insert() {
    const std::string k = key(), v = value();
    auto previous = db_->insert(std::string_view(k), std::string_view(v));
    if (!previous) return fail("insert failed: " + previous.error().to_string());
    const auto it = map_.find(k);
    // Judged before map_ changes, because it->second must still be the old value. The outer result
    // carries an error, the inner optional says whether the key existed.
    const bool same = it == map_.end() ? !*previous : (*previous && (*previous)->as_string_view() == it->second);
    map_[k] = v;
    since_flush_.push_back({k, v});
    return same || fail(fmt::format("insert of \"{}\" returned the wrong previous value", k));
  }

  bool remove() {
    const std::string k = key();
    auto previous = db_->remove(std::string_view(k));
    if (!previous) return fail("remove failed: " + previous.error().to_string());
    const auto it = map_.find(k);
    const bool same = it == map_.end() ? !*previous : (*previous && (*previous)->as_string_view() == it->second);
    if (it != map_.end()) map_.erase(it);
    // Removing an absent key is recorded too; replaying it erases nothing and just repeats the
    // state before it.
    since_flush_.push_back({k, std::nullopt});
    return same || fail(fmt::format("remove of \"{}\" returned the wrong value", k));
  }

  bool get() {
    const std::string k = key();
    auto got = db_->get(std::string_view(k));
    if (!got) return fail("get failed: " + got.error().to_string());
    const auto it = map_.find(k);
    const bool same = it == map_.end() ? !*got : (*got && (*got)->as_string_view() == it->second);
    return same || fail(fmt::format("get of \"{}\" disagrees with the map", k));
  }

  bool scan() {
    static const char* const kPrefixes[] = {"", "k", "k1", "k12", "a/", "a/b/", "clipboard:", "z"};
    const std::string prefix = kPrefixes[rng_() % 8];
    Iter iter = db_->scan_prefix(std::string_view(prefix));
    // Keys sharing a prefix are neighbours in the map, so the walk starts at the first key not
    // below it and expects the store to return the same order.
    auto it = map_.lower_bound(prefix);
    for (;;) {
      auto next = iter.next();
      if (!next) return fail("scan failed: " + next.error().to_string());
      const bool map_done = it == map_.end() || !it->first.starts_with(prefix);
      // map_done is tested first, so it->first is read only while the iterator points at an entry.
      if (!*next) return map_done || fail(fmt::format("scan of \"{}\" ended early at \"{}\"", prefix, it->first));
      if (map_done || (*next)->first.as_string_view() != it->first || (*next)->second.as_string_view() != it->second) {
        return fail(fmt::format("scan of \"{}\" returned \"{}\" out of turn", prefix, (*next)->first.as_string_view()));
      }
      ++it;
    }
  }

  bool flush() {
    auto flushed = db_->flush();
    if (!flushed) return fail("flush failed: " + flushed.error().to_string());
    at_flush_ = map_;
    since_flush_.clear();
    return true;
  }

  // The whole store against `expected`.
  bool equals(const Map& expected) {
    Map found;
    Iter iter = db_->scan_prefix(std::string_view());
    for (;;) {
      auto next = iter.next();
      if (!next) return fail("scan failed: " + next.error().to_string());
      if (!*next) break;
      found.emplace((*next)->first.as_string_view(), (*next)->second.as_string_view());
    }
    return found == expected;
  }

  bool reopen() {
    // The old store is closed before the folder is opened again. Unflushed writes must survive
    // this, hence the comparison with map_ and not at_flush_.
    db_.reset();
    if (!open()) return false;
    if (!equals(map_)) return fail("after a clean reopen the store differs from the map");
    at_flush_ = map_;
    since_flush_.clear();
    return true;
  }

  bool power_cut() {
    using CrashMode = fs::MemoryFs::CrashMode;
    constexpr CrashMode kModes[] = {CrashMode::DropUnsynced, CrashMode::RandomSubset, CrashMode::TornSectors};
    // Taken while the store is still open: closing it first could write out data that the cut
    // should lose.
    auto image = memory_->crash_image(kModes[rng_() % 3], rng_());
    db_.reset();
    memory_ = image;
    if (!open()) return false;
    // The state at the last flush, then each write since, in turn.
    Map candidate = at_flush_;
    // At the top of the loop candidate holds the first k writes. With 3 writes since the flush, k
    // runs from 0 to 3 and 4 states are tried.
    for (size_t k = 0;; ++k) {
      if (equals(candidate)) break;
      if (k == since_flush_.size()) {
        return fail(fmt::format("after a power cut the store is none of the {} states since the last flush",
                                since_flush_.size() + 1));
      }
      const Write& w = since_flush_[k];
      if (w.value) {
        candidate[w.key] = *w.value;
      } else {
        candidate.erase(w.key);
      }
    }
    // Writes beyond the matching prefix are gone, so the model drops them too. What was recovered
    // becomes the new baseline that a later cut may not lose.
    map_ = candidate;
    at_flush_ = map_;
    since_flush_.clear();
    return true;
  }

  uint64_t seed_;
  std::mt19937_64 rng_;
  Tally& tally_;
  uint64_t step_ = 0;
  std::shared_ptr<fs::MemoryFs> memory_;
  // Declared after memory_, so it is destroyed first.
  std::optional<Db> db_;
  Map map_, at_flush_;
  std::vector<Write> since_flush_;
};

}  // namespace

void run_model(const Options& o, Tally& tally, Watchdog& watchdog) {
  const auto started = std::chrono::steady_clock::now();
  for (uint64_t round = 0; round < o.cycles; ++round) {
    // Checked between runs, so a run in progress may go past the limit.
    if (o.seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > o.seconds) break;
    // Suite seed 2 in round 5 gives 2000011. Failures print this derived number; dividing it by
    // 1000003 gives back the suite seed and, as remainder, the round, as long as there are fewer
    // rounds than that.
    const uint64_t seed = o.seed * 1'000'003 + round;
    watchdog.arm(fmt::format("model seed {}", seed), std::chrono::seconds(120));
    tally.cycle();
    const bool ok = ModelRun(seed, tally).run(1500);
    watchdog.disarm();
    if (!ok) return;
  }
}

}  // namespace vellum::crash
