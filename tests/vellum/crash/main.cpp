// vellum_crash: the store's crash and fault suite.
//
//   vellum_crash [--mode all|kill|power|corrupt|io|model] [--cycles N]
//                [--seconds S] [--seed N] [--threads N] [--dir PATH]
//                [--log LEVEL] [-v]
//   vellum_crash --inspect DIR [--threads N] [--log LEVEL]
//   vellum_crash --map DIR [--page PID]
//
// --cycles and --seconds bound each mode (whichever comes first); --dir is
// the scratch folder (default: a new folder under the system's temporary
// folder, removed at the end unless something failed: the power cuts keep
// the image of a failing cut there, before and after, for --inspect).
// --log shows the store's log lines at LEVEL (error ... trace) on stderr. The last line is always
// "cycles N, lost L, violations V"; the exit status is 0 only when L and V
// are 0.
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crash/modes.hpp"
#include "crash/tools.hpp"

namespace vellum::crash {
namespace {

[[noreturn]] void usage(const std::string& problem) {
  fmt::print(stderr,
             "{}\nusage: vellum_crash [--mode all|kill|power|corrupt|io|model] [--cycles N] [--seconds S] "
             "[--seed N] [--threads N] [--dir PATH] [--log LEVEL] [-v]\n"
             "       vellum_crash --inspect DIR [--threads N] [--log LEVEL]\n"
             "       vellum_crash --map DIR [--page PID]\n",
             problem);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") usage("vellum_crash: the store's crash and fault suite");
    if (i + 1 >= argc) usage("missing value after " + arg);
    const std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--mode") {
      if (value != "all" && value != "kill" && value != "power" && value != "corrupt" && value != "io" &&
          value != "model") {
        usage("unknown mode " + value);
      }
      o.mode = value;
    } else if (arg == "--cycles") {
      o.cycles = std::strtoull(value.c_str(), &end, 10);
    } else if (arg == "--seconds") {
      o.seconds = std::strtod(value.c_str(), &end);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value.c_str(), &end, 10);
    } else if (arg == "--threads") {
      o.threads = std::atoi(value.c_str());
      if (o.threads < 1 || o.threads > 32) usage("bad thread count " + value);
      continue;
    } else if (arg == "--dir") {
      o.dir = value;
      continue;
    } else if (arg == "--inspect") {
      o.inspect = value;
      continue;
    } else if (arg == "--map") {
      o.map = value;
      continue;
    } else if (arg == "--page") {
      o.page = std::strtoull(value.c_str(), &end, 10);
    } else if (arg == "--log") {
      if (!log_to_stderr(value)) usage("unknown log level " + value);
      continue;
    } else {
      usage("unknown option " + arg);
    }
    if (end != nullptr && *end != '\0') usage("bad number " + value);
  }
  return o;
}

}  // namespace
}  // namespace vellum::crash

int main(int argc, char** argv) {
  using namespace vellum::crash;
  if (argc > 1 && std::strcmp(argv[1], "--kill-child") == 0) return run_kill_child(argc, argv);

  Options o = parse(argc, argv);
  if (!o.inspect.empty()) return inspect(o.inspect, o.threads);
  if (!o.map.empty()) return map_log(o.map, small_store(nullptr).segment_size, o.page);
  const bool own_dir = o.dir.empty();
  if (own_dir) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellum-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) usage("cannot make a scratch folder");
    o.dir = pattern;
  }
  std::filesystem::create_directories(o.dir);

  Tally tally;
  Watchdog watchdog(tally);
  auto run = [&](const char* mode, auto&& part) {
    if (o.mode != "all" && o.mode != mode) return;
    const uint64_t before = tally.cycles();
    part(o, tally, watchdog);
    fmt::print("{}: {} cycles\n", mode, tally.cycles() - before);
  };
  try {
    run("kill", run_kill_loops);
    run("power", run_power_cuts);
    run("corrupt", run_corruption_tables);
    run("io", run_io_faults);
    run("model", run_model);
  } catch (const std::exception& e) {
    tally.violation("suite", e.what());
  }
  if (own_dir && tally.clean()) std::filesystem::remove_all(o.dir);
  fmt::print("{}\n", tally.summary());
  return tally.clean() ? 0 : 1;
}
