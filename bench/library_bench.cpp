// The snippet library at scale: every library operation the front end calls
// often, on a library whose snippets all sit in one group, with the median
// and the 99th percentile of single calls.
//
//   library_bench [--sizes 1000,10000,50000] [--runs N] [--only name,...]
//   library_bench --smoke        small sizes, two runs each, results checked
//   library_bench --first-listing [--sizes ...] [--runs N]
//                                get_snippets as the first call after a start:
//                                each run a fresh process opens the library
//                                and lists it once (runs default to 10), right
//                                after the open, and after the trigger rebuild
//                                that the program's start-up runs before it
//                                answers the windows
//
// The library: the root holds the group "Big" with N snippets of one file
// each (an abbreviation and about 200 bytes of content), an empty group
// "Other" and a group "Side". The store is a real one in a scratch folder,
// so every change notice includes its flush to disk. Writes that add
// snippets are undone by later operations, so the library stays near N.
//
// One CSV line per operation and size:
//   operation,snippets,runs,p50_ms,p99_ms,min_ms
// (the minimum shows the cost with the least interference from whatever
// else the machine runs).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/backup.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "db/file.hpp"
#include "db/groups.hpp"
#include "db/library_reads.hpp"
#include "db/search.hpp"
#include "db/snippets.hpp"
#include "db/trigger.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {
namespace {

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "library_bench: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

template <class R>
auto check(R&& result, std::string_view what) {
  if (!result) fail(fmt::format("{}: {}", what, result.error().to_string()));
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return std::move(*result);
  }
}

void expect(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

std::filesystem::path scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mq-library-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
  return pattern;
}

const std::string kBig = "group_id_big";
const std::string kOther = "group_id_other";
const std::string kSide = "group_id_side";

// Record keys as the library makes them (random version 4 UUIDs), here
// drawn from a fixed sequence so every run builds the same library.
std::string uuid(int i, std::uint64_t stream) {
  auto mix = [](std::uint64_t x) {  // splitmix64
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  const std::uint64_t hi = mix(static_cast<std::uint64_t>(i) * 2 + stream * 0x100000000ULL);
  const std::uint64_t lo = mix(static_cast<std::uint64_t>(i) * 2 + 1 + stream * 0x100000000ULL);
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xfff,
                     0x8000 | ((lo >> 48) & 0x3fff), lo & 0xffffffffffffULL);
}
std::string snippet_key(int i) { return "snippet_id_" + uuid(i, 1); }
std::string file_key(int i) { return "file_id_" + uuid(i, 2); }

records::Group make_group(std::string key, std::string title) {
  records::Group g = new_root_group("");
  g.key = std::move(key);
  g.super_key = keys::root_group("local");
  g.title = std::move(title);
  return g;
}

// A handle over a scratch store holding the library described above.
class Library {
 public:
  explicit Library(int snippets) : size_(snippets) {
    auto store = vellum::Db::open(dir_ / "store");
    if (!store) fail(store.error().to_string());
    db_ = std::make_shared<Database>(std::move(store).value(),
                                     std::make_shared<platform::DataProtection>(dir_ / "secret.key"));
    check(db_->save_config(default_config()), "save settings");
    check(create_root_group(*db_), "root");
    fill();
  }
  ~Library() {
    db_.reset();  // closes the store first
    std::filesystem::remove_all(dir_);
  }

  // Closes the store, so that another process can open it.
  void close() { db_.reset(); }
  std::filesystem::path store_folder() const { return dir_ / "store"; }

  // (Re)writes the group Big with its snippets and files, and links the
  // three groups under the root; rebuilds the trigger list.
  void fill() {
    records::Group big = make_group(kBig, "Big");
    for (int i = 0; i < size_; ++i) {
      records::File f;
      f.key = file_key(i);
      f.super_key = snippet_key(i);
      f.filename = fmt::format("reply{}.txt", i);
      f.content = fmt::format(
          "Dear customer,\nthank you for your message about order {}. We have looked into it and will get back "
          "to you within two working days.\nKind regards,\nThe support team",
          i);
      f.env = "plain";
      f.abbr = fmt::format("r{}", i);
      f.valid = records::kFileLive;
      records::Snippet s;
      s.key = snippet_key(i);
      s.super_key = kBig;
      s.description = fmt::format("Reply {} about topic{}", i, i % 100);
      s.files = {f.key};
      s.created_at = s.updated_at = "2024-01-01T00:00:00.123456700+00:00";
      check(db_->put_raw(f.key, records::write_json(f)), "file");
      check(db_->put_raw(s.key, records::write_json(s)), "snippet");
      big.children.push_back(s.key);
    }
    check(db_->put_raw(kBig, records::write_json(big)), "group");
    check(db_->put_raw(kOther, records::write_json(make_group(kOther, "Other"))), "group");
    check(db_->put_raw(kSide, records::write_json(make_group(kSide, "Side"))), "group");
    records::Group root = *check(get_root_group(*db_), "root");
    root.children = {kBig, kOther, kSide};
    check(db_->put_raw(root.key, records::write_json(root)), "root");
    check(reset_triggers(*db_), "triggers");
  }

  Database& db() { return *db_; }
  int size() const { return size_; }

 private:
  int size_;
  std::filesystem::path dir_ = scratch_dir();
  std::shared_ptr<Database> db_;
};

struct Options {
  std::vector<int> sizes = {1000, 10000, 50000};
  int runs = 30;
  bool smoke = false;
  bool first_listing = false;
  std::set<std::string> only;
  // In a child of --first-listing: the store to open and list, its size, and
  // whether the start-up's trigger rebuild comes first.
  std::optional<std::filesystem::path> list_once;
  int list_once_size = 0;
  bool after_start = false;
};

// Runs `op` (which returns the milliseconds of the part it times) and prints
// its percentiles.
void report(const Options& options, std::string_view name, int snippets, int runs,
            const std::function<double(int run)>& op) {
  if (!options.only.empty() && !options.only.contains(std::string(name))) return;
  if (runs == 0) {
    // Deletions work on what the creating operations added: none when those were left out.
    std::fprintf(stderr, "%.*s: nothing to time at %d snippets\n", static_cast<int>(name.size()), name.data(),
                 snippets);
    return;
  }
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) ms.push_back(op(run));
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("%.*s,%d,%d,%.3f,%.3f,%.3f\n", static_cast<int>(name.size()), name.data(), snippets, runs, at(0.50),
              at(0.99), ms.front());
  std::fflush(stdout);
}

// The milliseconds `body` takes, and what it returns.
template <class Body>
auto timed(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  auto result = body();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return std::pair(ms, std::move(result));
}

const char* const kRawSnippet =
    R"({"public":false,"description":"new reply","files":[{"filename":"new.txt","content":"Thanks!","env":"plain",)"
    R"("abbr":"thx"}]})";

void run_size(const Options& options, int n) {
  Library lib(n);
  Database& db = lib.db();
  const int runs = options.runs;
  // Snippets the runs pick, spread over the group.
  auto pick = [&](int run) { return (run * 7919 + 13) % n; };

  // Reads.
  report(options, "get_snippets", n, runs, [&](int) {
    auto [ms, all] = timed([&] { return get_snippets(db); });
    expect(check(std::move(all), "get_snippets").size() == static_cast<std::size_t>(n), "get_snippets count");
    return ms;
  });
  report(options, "search_snippets", n, runs, [&](int run) {
    auto [ms, found] = timed([&] { return db.search_snippets(fmt::format("topic{}", run % 100), std::nullopt); });
    check(std::move(found), "search_snippets");
    return ms;
  });
  report(options, "search_snippets_ignore_case", n, runs, [&](int) {
    records::SearchFilter filter;
    filter.ignore_case = true;
    auto [ms, found] = timed([&] { return db.search_snippets("ORDER 4", filter); });
    check(std::move(found), "search_snippets");
    return ms;
  });
  report(options, "search_files", n, runs, [&](int run) {
    auto [ms, found] = timed([&] { return db.search_files(fmt::format("R{}", run)); });
    check(std::move(found), "search_files");
    return ms;
  });
  report(options, "reset_triggers", n, runs, [&](int) {
    auto [ms, list] = timed([&] { return reset_triggers(db); });
    expect(check(std::move(list), "reset_triggers")->size() == static_cast<std::size_t>(n), "trigger count");
    return ms;
  });

  // Single-snippet writes, each with its change notice and trigger rebuild.
  std::vector<std::string> added;
  report(options, "create_snippet", n, runs, [&](int) {
    auto [ms, created] = timed([&] { return db.create_snippet(kRawSnippet, kBig); });
    added.push_back(check(std::move(created), "create_snippet").key);
    return ms;
  });
  report(options, "copy_snippet", n, runs, [&](int run) {
    auto [ms, copied] = timed([&] { return db.copy_snippet(snippet_key(pick(run))); });
    added.push_back(check(std::move(copied), "copy_snippet")->key);
    return ms;
  });
  report(options, "delete_snippet", n, static_cast<int>(added.size()), [&](int run) {
    auto [ms, deleted] = timed([&] { return db.delete_snippet(added[run]); });
    check(std::move(deleted), "delete_snippet");
    return ms;
  });
  report(options, "move_snippet", n, runs, [&](int run) {
    // Out of Big on even runs, back on odd ones.
    const std::string key = snippet_key(pick(run / 2));
    auto [ms, moved] = timed([&] { return db.move_snippet(key, run % 2 == 0 ? kOther : kBig); });
    expect(check(std::move(moved), "move_snippet").has_value(), "moved");
    return ms;
  });
  std::vector<std::pair<int, std::string>> new_files;  // the snippet's number, the new file
  report(options, "create_file", n, runs, [&](int run) {
    records::FileInput input;
    input.filename = "extra.txt";
    input.content = "P.S. see you soon";
    input.env = "plain";
    input.abbr = fmt::format("ps{}", run);
    const std::string key = snippet_key(pick(run));
    auto [ms, created] = timed([&] { return db.create_file(key, input); });
    new_files.emplace_back(pick(run), check(std::move(created), "create_file").key);
    return ms;
  });
  report(options, "update_file", n, runs, [&](int run) {
    records::File file = check(db.get_file(file_key(pick(run))), "get_file").value();
    file.content += " (updated)";
    auto [ms, updated] = timed([&] { return db.update_file(file.key, file); });
    check(std::move(updated), "update_file");
    return ms;
  });
  report(options, "reorder_snippet_files", n, static_cast<int>(new_files.size()), [&](int run) {
    const auto& [snippet, extra] = new_files[run];
    auto [ms, reordered] = timed([&] {
      return db.reorder_snippet_files(snippet_key(snippet), {extra, file_key(snippet)});
    });
    check(std::move(reordered), "reorder_snippet_files");
    return ms;
  });
  report(options, "delete_file_from_snippet", n, static_cast<int>(new_files.size()), [&](int run) {
    const auto& [snippet, extra] = new_files[run];
    auto [ms, deleted] = timed([&] { return db.delete_file_from_snippet(snippet_key(snippet), extra); });
    check(std::move(deleted), "delete_file_from_snippet");
    return ms;
  });
  report(options, "update_group_prefix", n, runs, [&](int run) {
    auto [ms, updated] = timed([&] { return db.update_group_prefix(kBig, run % 2 == 0 ? ";" : ""); });
    check(std::move(updated), "update_group_prefix");
    return ms;
  });
  // A change notice (the flush) without a trigger rebuild.
  report(options, "update_group_description", n, runs, [&](int run) {
    auto [ms, updated] = timed([&] { return db.update_group_description(kSide, fmt::format("Side {}", run)); });
    check(std::move(updated), "update_group_description");
    return ms;
  });
  report(options, "update_group_title", n, runs, [&](int run) {
    auto [ms, updated] = timed([&] { return db.update_group_title(kBig, fmt::format("Big {}", run)); });
    check(std::move(updated), "update_group_title");
    return ms;
  });
  report(options, "reorder_group_children", n, runs, [&](int) {
    std::vector<std::string> children = check(db.get_group(kBig), "get_group").value().children;
    std::rotate(children.begin(), children.begin() + 1, children.end());
    auto [ms, reordered] = timed([&] { return db.reorder_group_children(kBig, std::move(children)); });
    check(std::move(reordered), "reorder_group_children");
    return ms;
  });
  report(options, "move_group", n, runs, [&](int run) {
    auto [ms, moved] = timed([&] { return db.move_group(kSide, run % 2 == 0 ? kOther : keys::root_group("local")); });
    check(std::move(moved), "move_group");
    return ms;
  });

  // The backup, then a whole group.
  std::string document;
  report(options, "export_backup", n, runs, [&](int) {
    auto [ms, text] = timed([&] { return db.export_backup(); });
    document = check(std::move(text), "export_backup");
    return ms;
  });
  const int heavy_runs = std::max(1, std::min(runs, 5));
  report(options, "import_backup", n, heavy_runs, [&](int) {
    auto [ms, imported] = timed([&] { return db.import_backup(document); });
    check(std::move(imported), "import_backup");
    expect(get_triggers(db)->size() >= static_cast<std::size_t>(n), "triggers after import");
    return ms;
  });
  report(options, "delete_group", n, heavy_runs, [&](int run) {
    if (run > 0) lib.fill();
    auto [ms, deleted] = timed([&] { return db.delete_group(kBig); });
    check(std::move(deleted), "delete_group");
    expect(!check(db.get_group(kBig), "get_group").has_value(), "group deleted");
    return ms;
  });
}

// The processor time of every thread of this process so far, which a
// loaded machine's waits for a processor do not count.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The child's side of --first-listing: opens the store, lists it once and
// prints the milliseconds of that call.
int list_once(const std::filesystem::path& folder, int expected, bool after_start) {
  auto store = vellum::Db::open(folder);
  if (!store) fail(store.error().to_string());
  Database db(std::move(store).value(), std::make_shared<platform::DataProtection>(folder.parent_path() / "secret.key"));
  if (after_start) check(reset_triggers(db), "triggers");
  const double cpu_before = process_cpu_ms();
  auto [ms, all] = timed([&] { return get_snippets(db); });
  const double cpu_ms = process_cpu_ms() - cpu_before;
  expect(check(std::move(all), "get_snippets").size() == static_cast<std::size_t>(expected), "get_snippets count");
  std::printf("%.3f %.3f\n", ms, cpu_ms);
  return 0;
}

struct FirstListing {
  double ms, cpu_ms;
};

// The milliseconds one fresh process takes for its first get_snippets, on
// the clock and in processor time.
FirstListing first_listing_in_child(const std::filesystem::path& folder, int size, bool after_start) {
  const std::string command =
      fmt::format("'{}' --list-once '{}' {}{}", std::filesystem::read_symlink("/proc/self/exe").string(),
                  folder.string(), size, after_start ? " --after-start" : "");
  std::FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) fail("cannot start the listing process");
  FirstListing took{-1, -1};
  const int read = std::fscanf(child, "%lf %lf", &took.ms, &took.cpu_ms);
  if (::pclose(child) != 0 || read != 2) fail("the listing process failed");
  return took;
}

void run_first_listing(const Options& options, int n) {
  Library lib(n);
  lib.close();
  for (bool after_start : {false, true}) {
    std::vector<FirstListing> runs;
    for (int run = 0; run < options.runs; ++run) {
      runs.push_back(first_listing_in_child(lib.store_folder(), n, after_start));
    }
    const std::string name = after_start ? "get_snippets_first_call_after_start" : "get_snippets_first_call";
    report(options, name, n, options.runs, [&](int run) { return runs[run].ms; });
    report(options, name + "_cpu", n, options.runs, [&](int run) { return runs[run].cpu_ms; });
  }
}

Options parse(int argc, char** argv) {
  Options options;
  auto list = [](std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      if (comma > start) items.emplace_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    return items;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--smoke") {
      options.smoke = true;
      options.sizes = {40};
      options.runs = 2;
    } else if (arg == "--first-listing") {
      options.first_listing = true;
      options.sizes = {10000};
      options.runs = 10;
    } else if (arg == "--list-once" && i + 2 < argc) {
      options.list_once = argv[++i];
      options.list_once_size = std::stoi(argv[++i]);
    } else if (arg == "--after-start") {
      options.after_start = true;
    } else if (arg == "--sizes" && has_value) {
      options.sizes.clear();
      for (const std::string& size : list(argv[++i])) options.sizes.push_back(std::stoi(size));
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--only" && has_value) {
      for (std::string& name : list(argv[++i])) options.only.insert(std::move(name));
    } else {
      fail(fmt::format("unknown argument {}; usage: library_bench [--smoke|--first-listing] [--sizes a,b] [--runs n] [--only x,y]",
                       arg));
    }
  }
  return options;
}

}  // namespace
}  // namespace mq::db

int main(int argc, char** argv) {
  const mq::db::Options options = mq::db::parse(argc, argv);
  if (options.list_once) return mq::db::list_once(*options.list_once, options.list_once_size, options.after_start);
  std::printf("operation,snippets,runs,p50_ms,p99_ms,min_ms\n");
  for (int n : options.sizes) {
    if (options.first_listing) {
      mq::db::run_first_listing(options, n);
    } else {
      mq::db::run_size(options, n);
    }
  }
  return 0;
}
