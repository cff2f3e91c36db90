// What the text expansion engine does at every key release: load the
// settings (never cached) and read the trigger list, here with 1,000 triggers
// whose files hold 1 KB each. Each benchmark reports the median and the 99th
// percentile of single calls (p50_us, p99_us) beside the mean.
//
// The settings are measured without secrets (a local account) and with all
// three secrets sealed (a cloud account that also backs up to WebDAV).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/config.hpp"
#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "db/trigger.hpp"
#include "records/kit.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {
namespace {

constexpr int kTriggers = 1000;

// Times each call of `body` and reports its percentiles.
template <class Body>
void run_timed(benchmark::State& state, Body body) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

std::filesystem::path scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mq-db-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

vellum::Db open_store(const std::filesystem::path& folder) {
  auto db = vellum::Db::open(folder);
  if (!db) std::abort();
  return std::move(db).value();
}

// A handle over a store in a scratch folder holding a saved settings record
// and a library with kTriggers expandable files of 1 KB, spread over 10
// groups.
struct Library {
  std::filesystem::path dir = scratch_dir();
  std::shared_ptr<Database> db =
      std::make_shared<Database>(open_store(dir / "store"), std::make_shared<platform::DataProtection>(dir / "key"));

  explicit Library(bool with_secrets) {
    records::Config config = default_config();
    if (with_secrets) {
      config.account_type = "github";
      config.github_token = "ghp_" + std::string(36, 'x');
      config.gitee_token = std::string(32, 'y');
      config.webdav_password = "correct horse battery staple";
    }
    check(db->save_config(config));
    db->set_user_id("local");
    check(create_root_group(*db));
    records::Group root = **get_root_group(*db);
    const std::string content(1024, 'c');
    for (int g = 0; g < 10; ++g) {
      records::Group group = new_root_group("");
      group.key = "group_id_" + std::to_string(g);
      group.prefix = ";";
      root.children.push_back(group.key);
      for (int s = 0; s < kTriggers / 10; ++s) {
        const std::string id = std::to_string(g) + "_" + std::to_string(s);
        records::Snippet snippet;
        snippet.key = "snippet_id_" + id;
        snippet.files = {"file_id_" + id};
        records::File file;
        file.key = snippet.files[0];
        file.filename = "f.txt";
        file.content = content;
        file.env = "plain";
        file.abbr = "a" + id;
        group.children.push_back(snippet.key);
        check(db->put_raw(snippet.key, records::write_json(snippet)));
        check(db->put_raw(file.key, records::write_json(file)));
      }
      check(db->put_raw(group.key, records::write_json(group)));
    }
    check(db->put_raw(root.key, records::write_json(root)));
    auto list = reset_triggers(*db);
    if (!list || (*list)->size() != kTriggers) std::abort();
  }
  ~Library() {
    db.reset();  // closes the store first
    std::filesystem::remove_all(dir);
  }

  template <class R>
  static void check(const R& r) {
    if (!r) std::abort();
  }
};

void BM_GetConfig(benchmark::State& state) {
  Library lib(state.range(0) != 0);
  run_timed(state, [&] { benchmark::DoNotOptimize(lib.db->get_config()); });
}
BENCHMARK(BM_GetConfig)->ArgName("secrets")->Arg(0)->Arg(1);

void BM_GetTriggers(benchmark::State& state) {
  Library lib(false);
  run_timed(state, [&] { benchmark::DoNotOptimize(get_triggers(*lib.db)); });
}
BENCHMARK(BM_GetTriggers);

// Both, as at a key release: the settings, then the list to match against.
void BM_KeyRelease(benchmark::State& state) {
  Library lib(state.range(0) != 0);
  run_timed(state, [&] {
    auto config = lib.db->get_config();
    benchmark::DoNotOptimize(config);
    TriggerSnapshot list = get_triggers(*lib.db);
    benchmark::DoNotOptimize(list->size());
  });
}
BENCHMARK(BM_KeyRelease)->ArgName("secrets")->Arg(0)->Arg(1);

// The rebuild after a library change: every snippet and file read.
void BM_ResetTriggers(benchmark::State& state) {
  Library lib(false);
  run_timed(state, [&] { benchmark::DoNotOptimize(reset_triggers(*lib.db)); });
}
BENCHMARK(BM_ResetTriggers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mq::db

BENCHMARK_MAIN();
