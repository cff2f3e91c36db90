// clipboard_bench: the clipboard window's operations over a stored history,
// ours (the store and its clipboard index) beside SQLite with an FTS5
// trigram index, on the same seeded corpus (corpus.hpp). Every operation
// returns items read back from the store and parsed, as the window gets
// them. One CSV line per engine, size and operation on stdout:
//
//   engine,items,operation,p50_ms,p99_ms,mean_ms,mean_results
//
// Operations (limit 50 where a page is asked for):
//   search_1char, search_2chars, search_3plus, search_multi
//                      searches of one character, two, three to six, and two
//                      terms ("zarim velo", "com 文")
//   page_0, page_10k   history pages at offsets 0 and 10,000
//   count_all          items in the history
//   count_filtered     favourite images
//   count_query        items matching a three-to-six-character term
//   insert             one durable insert of a new item
// Notes (load and index build times, resident memory) go to stderr as "# "
// lines.
//
// Usage: clipboard_bench [--size smoke|full] [--items N,N] [--engines ours,sqlite_fts5] [--dir PATH]
// Full sizes are 10^4, 10^5 and 10^6 items; --dir keeps the scratch folder
// there instead of a new one under the temporary folder, removed at the end.
// The smoke run (in the test suite) also checks the engines' answers.
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>

#include "corpus.hpp"
#include "history.hpp"

namespace cbench {
namespace {

using Clock = std::chrono::steady_clock;
using mq::records::ClipboardGroup;
using mq::records::ClipboardItem;

struct Settings {
  std::vector<std::size_t> sizes = {10'000, 100'000, 1'000'000};
  std::size_t searches = 100, reads = 200, inserts = 100;
  std::vector<std::string> engines = {"ours", "sqlite_fts5"};
  std::filesystem::path dir;
  bool smoke = false;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string resident_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return line.substr(6);
  }
  return "?";
}

// Times `op` once per argument; prints the percentiles.
template <class Arg>
void measure(const std::string& engine, std::size_t items, std::string_view operation, const std::vector<Arg>& args,
             const std::function<std::size_t(const Arg&)>& op) {
  std::vector<double> ms;
  double results = 0;
  for (const Arg& arg : args) {
    const auto start = Clock::now();
    results += static_cast<double>(op(arg));
    ms.push_back(seconds_since(start) * 1000);
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
  double sum = 0;
  for (double m : ms) sum += m;
  fmt::print("{},{},{},{:.3f},{:.3f},{:.3f},{:.1f}\n", engine, items, operation, at(0.50), at(0.99),
             sum / static_cast<double>(ms.size()), results / static_cast<double>(args.size()));
  std::fflush(stdout);
}

void require(bool ok, std::string_view what) {
  if (!ok) throw BenchError(fmt::format("smoke check failed: {}", what));
}

bool newest_first(const std::vector<ClipboardItem>& items) {
  return std::is_sorted(items.begin(), items.end(),
                        [](const ClipboardItem& a, const ClipboardItem& b) { return a.create_time > b.create_time; });
}

void run(const Settings& settings, const std::filesystem::path& scratch) {
  fmt::print("engine,items,operation,p50_ms,p99_ms,mean_ms,mean_results\n");
  for (std::size_t size : settings.sizes) {
    const std::vector<ClipboardItem> corpus = make_items(size, 1);
    const Queries queries = make_queries(settings.searches, 2);
    std::vector<std::size_t> reads(settings.reads);
    std::vector<ClipboardItem> fresh;
    for (std::size_t i = 0; i < settings.inserts; ++i) fresh.push_back(fresh_item(i, 3));
    std::vector<std::uint64_t> counts_all;

    for (const std::string& engine : settings.engines) {
      const std::filesystem::path folder = scratch / fmt::format("{}_{}", engine, size);
      std::unique_ptr<History> history = engine == "ours" ? open_ours(folder) : open_sqlite(folder);
      const auto start = Clock::now();
      history->load(corpus);
      fmt::print(stderr, "# {} {} items: loaded and indexed in {:.1f} s; resident memory {}\n", engine, size,
                 seconds_since(start), resident_memory());

      const auto searching = [&](std::string_view name, const std::vector<std::string>& terms) {
        measure<std::string>(engine, size, name, terms, [&](const std::string& q) {
          auto found = history->search(q, 50);
          if (settings.smoke) require(found.size() <= 50 && newest_first(found), engine + " search order");
          return found.size();
        });
      };
      searching("search_1char", queries.one_char);
      searching("search_2chars", queries.two_chars);
      searching("search_3plus", queries.three_plus);
      searching("search_multi", queries.multi);
      const std::uint64_t deep = std::min<std::uint64_t>(10'000, size - 50);
      for (auto [name, offset] : {std::pair<std::string_view, std::uint64_t>{"page_0", 0}, {"page_10k", deep}}) {
        measure<std::size_t>(engine, size, name, reads, [&, offset = offset](const std::size_t&) {
          auto page = history->page(50, offset);
          if (settings.smoke) require(page.size() == 50 && newest_first(page), engine + " page");
          return page.size();
        });
      }
      measure<std::size_t>(engine, size, "count_all", reads,
                           [&](const std::size_t&) { return history->count(std::nullopt, false, ""); });
      measure<std::size_t>(engine, size, "count_filtered", reads,
                           [&](const std::size_t&) { return history->count(ClipboardGroup::Image, true, ""); });
      measure<std::string>(engine, size, "count_query", queries.three_plus,
                           [&](const std::string& q) { return history->count(std::nullopt, false, q); });
      counts_all.push_back(history->count(std::nullopt, false, ""));
      counts_all.push_back(history->count(ClipboardGroup::Image, true, ""));
      if (settings.smoke) {
        require(counts_all[counts_all.size() - 2] == size, engine + " count");
        require(!history->search(queries.multi.front(), 50).empty() || !history->search("a", 50).empty(),
                engine + " finds nothing");
      }
      measure<ClipboardItem>(engine, size, "insert", fresh, [&](const ClipboardItem& item) {
        ClipboardItem now = item;
        now.create_time = mq::records::UtcTime::now();
        history->insert(now);
        return std::size_t{1};
      });
    }
    if (settings.smoke) require(std::equal(counts_all.begin() + 2, counts_all.end(), counts_all.begin()), "counts differ");
  }
}

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace
}  // namespace cbench

int main(int argc, char** argv) {
  using namespace cbench;
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--size" && value == "smoke") {
      settings.sizes = {2'000};
      settings.searches = settings.reads = settings.inserts = 5;
      settings.smoke = true;
    } else if (flag == "--size" && value == "full") {
    } else if (flag == "--items") {
      settings.sizes.clear();
      for (const std::string& n : split(value)) settings.sizes.push_back(std::stoull(n));
    } else if (flag == "--engines") {
      settings.engines = split(value);
    } else if (flag == "--dir") {
      settings.dir = value;
    } else {
      std::cerr << "usage: clipboard_bench [--size smoke|full] [--items N,N] [--engines ours,sqlite_fts5] [--dir PATH]\n";
      return 2;
    }
  }
  std::filesystem::path scratch = settings.dir;
  if (scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mq-clipboard-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    scratch = pattern;
  }
  int status = 0;
  try {
    run(settings, scratch);
  } catch (const std::exception& e) {
    std::cerr << "clipboard_bench: " << e.what() << "\n";
    status = 1;
  }
  if (settings.dir.empty()) std::filesystem::remove_all(scratch);
  return status;
}
