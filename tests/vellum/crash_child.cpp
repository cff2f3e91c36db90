// The child of the crash test: writes into a store until it is killed.
//
//   crash_child <folder> <prefix> flushed <seed>
//       writes <prefix><n> = value(n) for n = 0, 1, ... in batches, flushes
//       after each batch and then prints "flushed <n>" (the last key of it)
//   crash_child <folder> <prefix> unflushed <seed>
//       writes <prefix>0 without flushing, prints "written 0", and waits
//   crash_child <folder> <prefix> rewrite <seed>
//       rewrites <prefix>0 .. <prefix>4 with rewrite_value(round, key) for
//       round = seed, seed + 1, ..., flushes after each round and then
//       prints "rewrote <round>"
//
// Either way it exits by itself after 30 seconds, so that a lost parent
// leaves nothing running for long.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "crash_values.hpp"
#include "vellum/vellum.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <folder> <prefix> flushed|unflushed|rewrite <seed>\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[2];
  const std::string mode = argv[3];
  std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

  auto db = vellum::Db::open(argv[1]);
  if (!db) {
    std::fprintf(stderr, "open failed: %s\n", db.error().to_string().c_str());
    return 1;
  }
  std::printf("opened\n");
  std::fflush(stdout);

  if (mode == "unflushed") {
    if (!db->insert(prefix + "0", vellum::testing::crash_value(0))) return 1;
    std::printf("written 0\n");
    std::fflush(stdout);
    std::this_thread::sleep_until(deadline);
    return 0;
  }

  if (mode == "rewrite") {
    for (uint64_t round = std::strtoull(argv[4], nullptr, 10); std::chrono::steady_clock::now() < deadline; ++round) {
      for (int key = 0; key < vellum::testing::kRewriteKeys; ++key) {
        if (!db->insert(prefix + std::to_string(key), vellum::testing::rewrite_value(round, key))) return 1;
      }
      if (!db->flush()) return 1;
      std::printf("rewrote %llu\n", static_cast<unsigned long long>(round));
      std::fflush(stdout);
    }
    return 0;
  }

  for (uint64_t n = 0; std::chrono::steady_clock::now() < deadline;) {
    const uint64_t batch = 1 + rng() % 20;
    for (uint64_t i = 0; i < batch; ++i, ++n) {
      if (!db->insert(prefix + std::to_string(n), vellum::testing::crash_value(n))) return 1;
    }
    if (!db->flush()) return 1;
    std::printf("flushed %llu\n", static_cast<unsigned long long>(n - 1));
    std::fflush(stdout);
  }
  return 0;
}
