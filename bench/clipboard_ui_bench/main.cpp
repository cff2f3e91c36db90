// clipboard_ui_bench: the clipboard window over a large history.
//
// Before the program starts, its store is seeded through the store layer
// with N items of clipboard_bench's corpus and clipboard settings that keep
// everything (maxCount 0, duration 0: the start-up clean-up removes nothing).
// Then, in the running program under its own Xvfb (the UI tests' fixture),
// once the history's index is built:
//
//   - first page: a reload of the list, from the load's start (after the
//     300 ms debounce) to its 50 rows painted (the page's marks
//     `clipboard-load-start` and `clipboard-rows-painted`);
//   - searches of 1, 2 and 3+ characters and of two words: from the
//     debounced query's load start to its hits painted.
//
// Beside each: the bare command timed from the same page (its round trip
// through the bridge), and the store's own time for the same call in this
// process on the seeded store, as clipboard_bench measures it: the page's
// share is what is left. Goals: first page p99 < 100 ms, search p99 < 150 ms.
//
//   build/bench/clipboard_ui_bench           N = 100,000, 20 rounds
//   build/bench/clipboard_ui_bench --smoke   N = 1,000, 3 rounds (part of the tests)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_history.hpp"
#include "clipboard/clipboard_item.hpp"
#include "corpus.hpp"
#include "db/database.hpp"
#include "records/kit.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;

// Thrown, not exited on: `main` reports it after the program, its display and
// its driver have been ended by their owners' destructors (an exit or an
// uncaught exception would leave them running, holding the test's output open).
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

template <class R>
void check(const R& result, const char* what) {
  if (result) return;
  if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, std::string>) {
    fail(std::string(what) + ": " + result.error());
  } else {
    fail(std::string(what) + ": " + result.error().to_string());
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

struct Kind {
  std::string name;
  std::vector<std::string> queries;
};

// Milliseconds the store takes for each query and for the first page, in this process.
struct StoreTimes {
  std::vector<double> first_page;
  std::map<std::string, std::vector<double>> search;
};

template <class F>
double timed_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Writes the corpus and the settings into the program's store, and times the
// store's answers there once its index is built.
void seed(const fs::path& home, std::size_t count, const std::vector<Kind>& kinds, int rounds, StoreTimes& times) {
  auto db = mq::db::Database::open(home / ".local/share/com.mirabelquill/db");
  if (!db) fail("open the store: " + db.error().to_string());
  vellum::Tree& tree = (*db)->store();
  for (mq::records::ClipboardItem item : cbench::make_items(count, 7)) {
    item.hash = mq::db::content_hash(item.value);
    check(tree.insert(mq::db::keys::clipboard_item(item.id), mq::records::write_json(item)), "insert");
    check(tree.insert(mq::db::keys::clipboard_hash(item.hash), item.id), "insert");
  }
  mq::records::ClipboardConfig keep_all;
  keep_all.max_count = 0;
  keep_all.duration = 0;
  check((*db)->save_clipboard_config(keep_all), "clipboard settings");
  check(tree.flush(), "flush");
  check((*db)->clipboard_index().rebuild(tree), "index");
  for (int r = 0; r < rounds; ++r) {
    times.first_page.push_back(timed_ms([&] { (void)(*db)->get_clipboard_history(50, 0, std::nullopt, false); }));
    for (const Kind& kind : kinds) {
      for (const std::string& q : kind.queries) {
        times.search[kind.name].push_back(timed_ms([&] { (void)(*db)->search_clipboard_history(q, 50, 0); }));
      }
    }
  }
}

class Page {
 public:
  explicit Page(Program& program) : program_(program) {}

  Value run(const std::string& body, Value args = Value::array()) {
    program_.in_window("clipboard");
    return program_.driver().execute(body, std::move(args));
  }

  // Runs `start` (which makes the page load), waits for the load's rows to
  // be painted and answers the load's time in milliseconds.
  template <class F>
  double load(F&& start) {
    // A load still under way may paint after the marks were cleared: only a
    // paint after the newest start counts.
    static constexpr const char* kPaintAfterStart =
        "const starts = performance.getEntriesByName('clipboard-load-start');"
        "const s = starts[starts.length - 1];"
        "const p = s && performance.getEntriesByName('clipboard-rows-painted').find(p => p.startTime >= s.startTime);";
    run("performance.clearMarks('clipboard-load-start'); performance.clearMarks('clipboard-rows-painted');");
    start();
    if (!X11Display::wait_until([&] { return run(std::string(kPaintAfterStart) + "return !!p;").get<bool>(); },
                                std::chrono::seconds(30))) {
      fail("the list never painted a load");
    }
    return run(std::string(kPaintAfterStart) + "return p.startTime - s.startTime;").get<double>();
  }

  // Types `query` into the search input as the user would (React sees an input event).
  void type(const std::string& query) {
    run("const input = document.querySelector('.clip-header input');"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);"
        "input.dispatchEvent(new Event('input', {bubbles: true}));",
        Value::array({query}));
  }

  // The command's round trip from the page through the bridge, in milliseconds.
  double command_ms(const std::string& command, const Value& args) {
    return run(
               "const t = performance.now();"
               "return window.__MQ_NATIVE__.invoke(arguments[0], arguments[1]).then(() => performance.now() - t);",
               Value::array({command, args}))
        .get<double>();
  }

 private:
  Program& program_;
};

void report(const std::string& what, const std::vector<double>& page, const std::vector<double>& bare,
            const std::vector<double>& store, double goal) {
  std::printf("%-22s page p50 %7.1f p99 %7.1f | command p50 %6.1f p99 %6.1f | store p50 %6.2f p99 %6.2f ms  (goal p99 < %.0f: %s)\n",
              what.c_str(), percentile(page, 0.5), percentile(page, 0.99), percentile(bare, 0.5), percentile(bare, 0.99),
              percentile(store, 0.5), percentile(store, 0.99), goal, percentile(page, 0.99) < goal ? "met" : "not met");
}

}  // namespace

int run_bench(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::size_t count = smoke ? 1'000 : 100'000;
  const int rounds = smoke ? 3 : 20;
  const std::size_t per_kind = smoke ? 1 : 3;

  const cbench::Queries q = cbench::make_queries(per_kind, 11);
  std::vector<Kind> kinds = {{"1 character", q.one_char}, {"2 characters", q.two_chars},
                             {"3+ characters", q.three_plus}, {"two words", q.multi}};
  StoreTimes store;
  Program program({.binary = MQ_APP,
                   .name = "mq-clipboard-ui-bench",
                   .prepare = [&](const fs::path& home) { seed(home, count, kinds, rounds, store); },
                   .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
  Page page(program);

  // The index is built in the background after start; until then every read is a store scan.
  if (!X11Display::wait_until(
          [&] {
            const std::size_t before = program.log().size();
            program.in_window("clipboard");
            (void)program.call("get_clipboard_history",
                               {{"limit", 1}, {"offset", 0}, {"group", nullptr}, {"favoritesOnly", false}});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return program.log().find("Index not ready", before) == std::string::npos;
          },
          std::chrono::seconds(120))) {
    fail("the history's index was never ready");
  }
  // Shown, as the user sees it: a hidden web view may hold back its frames.
  program.in_window("clipboard");
  (void)program.call("plugin:window|show", {{"label", "clipboard"}});
  if (!X11Display::wait_until(
          [&] { return page.run("return document.querySelectorAll('[data-testid=clipboard-row]').length").get<int>() > 0; },
          std::chrono::seconds(60))) {
    fail("the clipboard window never listed the history");
  }

  program.in_window("clipboard");
  const Value settings = program.call("get_clipboard_config").at("value");
  std::vector<double> first_page, first_page_bare;
  for (int r = 0; r < rounds; ++r) {
    // Saved settings reach the page as "clipboard-config-updated", which reloads its list.
    first_page.push_back(page.load([&] { (void)program.call("set_clipboard_config", {{"config", settings}}); }));
    first_page_bare.push_back(page.command_ms(
        "get_clipboard_history", {{"limit", 50}, {"offset", 0}, {"group", nullptr}, {"favoritesOnly", false}}));
  }

  std::printf("clipboard_ui_bench: %zu items, %d rounds\n", count, rounds);
  report("first page", first_page, first_page_bare, store.first_page, 100);
  for (const Kind& kind : kinds) {
    std::vector<double> shown, bare;
    for (int r = 0; r < rounds; ++r) {
      for (const std::string& query : kind.queries) {
        shown.push_back(page.load([&] { page.type(query); }));
        bare.push_back(page.command_ms("search_clipboard_history", {{"query", query}, {"limit", 50}, {"offset", 0}}));
        (void)page.load([&] { page.type(""); });
      }
    }
    report("search, " + kind.name, shown, bare, store.search[kind.name], 150);
  }
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run_bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "clipboard_ui_bench: %s\n", e.what());
    return 1;
  }
}
