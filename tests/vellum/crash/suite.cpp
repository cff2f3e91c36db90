#include "crash/suite.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <optional>
#include <thread>

namespace vellum::crash {

// ---- Tally

std::string Tally::summary() const {
  return fmt::format("cycles {}, lost {}, violations {}", cycles(), lost(), violations());
}

void Tally::report(std::atomic<uint64_t>& counter, const char* kind, const std::string& where,
                   const std::string& detail) {
  counter.fetch_add(1);
  std::lock_guard lock(print_);
  fmt::print(stderr, "{} [{}]: {}\n", kind, where, detail);
  std::fflush(stderr);
}

// ---- Watchdog

struct Watchdog::State {
  Tally* tally;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::string what;
  bool stop = false;
};

Watchdog::Watchdog(Tally& tally) : state_(std::make_shared<State>()) {
  state_->tally = &tally;
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    while (!state->stop) {
      if (!state->deadline) {
        state->changed.wait(lock);
      } else if (state->changed.wait_until(lock, *state->deadline) == std::cv_status::timeout && state->deadline &&
                 std::chrono::steady_clock::now() >= *state->deadline) {
        state->tally->violation(state->what, "hung: did not finish in time");
        fmt::print("{}\n", state->tally->summary());
        std::fflush(stdout);
        ::_exit(1);
      }
    }
  }).detach();
}

Watchdog::~Watchdog() {
  std::lock_guard lock(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
}

void Watchdog::arm(std::string what, std::chrono::seconds limit) {
  std::lock_guard lock(state_->mutex);
  state_->what = std::move(what);
  state_->deadline = std::chrono::steady_clock::now() + limit;
  state_->changed.notify_all();
}

void Watchdog::disarm() {
  std::lock_guard lock(state_->mutex);
  state_->deadline.reset();
  state_->changed.notify_all();
}

// ---- opening and reading

StoreResult<void> write_sequence(Db& db, const Sequence& seq, uint64_t start, const std::atomic<bool>& stop,
                                 uint32_t flush_one_in, const WriterHooks& hooks, std::string* failed_at) {
  for (uint64_t i = start; !stop.load(std::memory_order_relaxed); ++i) {
    if (hooks.starting) hooks.starting(i);
    const Op op = seq.op(i);
    const std::string key = seq.key(op.slot);
    auto done = op.insert ? db.insert(std::string_view(key), std::string_view(seq.value(i)))
                          : db.remove(std::string_view(key));
    if (!done) {
      if (failed_at) *failed_at = fmt::format("thread {} operation {}", seq.thread(), i);
      return base::unexpected(std::move(done.error()));
    }
    if (mix(i ^ 0xF1u) % flush_one_in == 0) {
      auto flushed = db.flush();
      if (!flushed) {
        if (failed_at) *failed_at = fmt::format("thread {} flush after operation {}", seq.thread(), i);
        return base::unexpected(std::move(flushed.error()));
      }
      if (hooks.acked) hooks.acked(i);
    }
  }
  return {};
}

std::vector<Progress> write_concurrently(Db& db, const std::vector<Sequence>& sequences,
                                         const std::vector<ThreadModel>& models, uint32_t flush_one_in,
                                         std::vector<std::string>& failures, const Meanwhile& meanwhile) {
  const size_t n = sequences.size();
  std::vector<std::atomic<int64_t>> acked(n), started(n);
  for (size_t t = 0; t < n; ++t) {
    acked[t].store(-1);
    started[t].store(models[t].applied());
  }
  failures.assign(n, {});
  std::atomic<bool> stop{false};
  std::atomic<size_t> failed{0};
  std::vector<std::thread> writers;
  for (size_t t = 0; t < n; ++t) {
    writers.emplace_back([&, t] {
      const WriterHooks hooks{[&](uint64_t i) { started[t].store(static_cast<int64_t>(i)); },
                              [&](uint64_t i) { acked[t].store(static_cast<int64_t>(i)); }};
      std::string at;
      auto done = write_sequence(db, sequences[t], static_cast<uint64_t>(models[t].applied() + 1), stop, flush_one_in,
                                 hooks, &at);
      if (!done) {
        failures[t] = at + ": " + done.error().to_string();
        failed.fetch_add(1);
      }
    });
  }
  meanwhile(acked, failed);
  stop.store(true);
  for (auto& w : writers) w.join();
  std::vector<Progress> progress(n);
  for (size_t t = 0; t < n; ++t) progress[t] = {acked[t].load(), started[t].load()};
  return progress;
}

std::map<uint32_t, std::string> StoreContents::slots_of(const Sequence& seq) const {
  std::map<uint32_t, std::string> slots;
  const std::string prefix = seq.prefix();
  for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix); ++it) {
    if (const auto slot = seq.slot_of(it->first)) slots.emplace(*slot, it->second);
  }
  return slots;
}

StoreContents read_contents(Db& db, const std::vector<Sequence>& sequences) {
  StoreContents contents;
  Iter iter = db.scan_prefix(std::string_view());
  std::string previous;
  for (;;) {
    auto next = iter.next();
    if (!next) {
      contents.errors.push_back("scan failed: " + next.error().to_string());
      break;
    }
    if (!*next) break;
    std::string key((*next)->first.as_string_view());
    if (!contents.entries.empty() && key <= previous) {
      contents.problems.push_back(fmt::format("scan out of order at key \"{}\"", key));
    }
    previous = key;
    bool known = false;
    for (const auto& seq : sequences) known = known || seq.slot_of(key).has_value();
    if (!known) contents.problems.push_back(fmt::format("unexpected key \"{}\"", key));
    contents.entries.emplace(std::move(key), std::string((*next)->second.as_string_view()));
  }
  for (const auto& [key, value] : contents.entries) {
    auto got = db.get(key);
    if (!got) {
      contents.errors.push_back(fmt::format("get \"{}\" failed: {}", key, got.error().to_string()));
    } else if (!*got || (*got)->as_string_view() != value) {
      contents.problems.push_back(fmt::format("get \"{}\" disagrees with the scan", key));
    }
  }
  return contents;
}

bool verify_store(const StoreSetup& setup, std::vector<ThreadModel>& models, const std::vector<Sequence>& sequences,
                  const std::vector<Progress>& progress, Tally& tally, const std::string& where) {
  StoreContents first;
  {
    auto db = setup.open();
    if (!db) {
      tally.violation(where, "open after the crash failed: " + db.error().to_string());
      return false;
    }
    first = read_contents(*db, sequences);
    check_structure(*db, first);
  }
  bool ok = first.problems.empty() && first.errors.empty();
  for (const auto& problem : first.problems) tally.violation(where, problem);
  for (const auto& error : first.errors) tally.violation(where, error);
  for (size_t t = 0; t < sequences.size(); ++t) {
    const int64_t horizon = std::max({progress[t].started, progress[t].acked, models[t].applied()});
    const Verdict verdict = models[t].judge(first.slots_of(sequences[t]), progress[t].acked, horizon);
    if (verdict.kind == Verdict::Lost) tally.lost(where, verdict.detail);
    if (verdict.kind == Verdict::Violation) tally.violation(where, verdict.detail);
    ok = ok && verdict.kind == Verdict::Ok;
  }

  auto db = setup.open();
  if (!db) {
    tally.violation(where, "second open failed: " + db.error().to_string());
    return false;
  }
  const StoreContents second = read_contents(*db, sequences);
  if (second.entries != first.entries || !second.problems.empty() || !second.errors.empty()) {
    tally.violation(where, fmt::format("the second open read {} entries where the first read {}",
                                       second.entries.size(), first.entries.size()));
    ok = false;
  }
  return ok;
}

}  // namespace vellum::crash
