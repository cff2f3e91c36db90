// shell_bench: the application shell's two costs a user feels.
//
//   - a command's round trip: a page calls a small command and awaits its
//     answer, N times in a row (p50 and p99, measured in the page);
//   - the start: from starting the process to the main window's first frame
//     (the page's second animation frame after load), over R starts.
//
// It starts its own Xvfb and runs the shell's fixture program with
// --bench N. Run from a plain build:  build/bench/shell_bench [--smoke]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/x11_display.hpp"

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

struct Run {
  double start_ms = 0;
  std::vector<double> round_trips_ms;
};

Run run_once(mq::testing::X11Display& display, int rounds) {
  const long long started = monotonic_ns();
  const std::string out = display.output_of({MQ_SHELL_FIXTURE_APP, "--bench", std::to_string(rounds)});
  Run run;
  std::istringstream lines(out);
  std::string word;
  while (lines >> word) {
    if (word == "first-frame") {
      long long at = 0;
      lines >> at;
      run.start_ms = static_cast<double>(at - started) / 1e6;
    } else if (word == "round-trip-ms") {
      std::string rest;
      std::getline(lines, rest);
      std::istringstream samples(rest);
      for (double v; samples >> v;) run.round_trips_ms.push_back(v);
    }
  }
  if (run.round_trips_ms.size() != static_cast<std::size_t>(rounds)) {
    std::fprintf(stderr, "shell_bench: the fixture program gave %zu of %d samples\n", run.round_trips_ms.size(),
                 rounds);
    std::exit(1);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int rounds = smoke ? 50 : 5000;
  const int starts = smoke ? 1 : 7;

  const auto home = std::filesystem::temp_directory_path() / ("mq-shell-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);

  mq::testing::X11Display display;
  std::vector<double> start_ms;
  std::vector<double> round_trips;
  for (int i = 0; i < starts; ++i) {
    Run run = run_once(display, rounds);
    start_ms.push_back(run.start_ms);
    if (i == 0) round_trips = std::move(run.round_trips_ms);
  }
  std::filesystem::remove_all(home);

  std::printf("command round trip: p50 %.3f ms, p99 %.3f ms over %d calls\n", percentile(round_trips, 0.5),
              percentile(round_trips, 0.99), rounds);
  std::printf("process start to first frame: median %.0f ms, min %.0f ms, max %.0f ms over %d starts\n",
              percentile(start_ms, 0.5), *std::min_element(start_ms.begin(), start_ms.end()),
              *std::max_element(start_ms.begin(), start_ms.end()), starts);
  return 0;
}
